#include "base/try.h"
#include "commands/command.h"
#include "platform/opener.h"
#include "widgets/catalog.h"
#include "widgets/plugins.h"

namespace cmd {

namespace {

// The official document, fetched on a task of its own that answers once
// done: nothing the page sees is an error, only null or the built-in copy.
LaterBody official_catalog(bool fall_back_to_builtin)
{
    return [fall_back_to_builtin](Call& call, Answer answer) {
        call.app().runtime().spawn_blocking([fall_back_to_builtin, answer = std::move(answer)] {
            auto document = widgets::fetch_catalog_document(widgets::catalog_url());
            if (document)
                return answer(std::move(*document));
            if (fall_back_to_builtin)
                return answer(widgets::builtin_catalog_json());
            answer(nullptr);
        });
    };
}

Json optional_json(std::optional<Json> value)
{
    return value ? std::move(*value) : Json(nullptr);
}

} // namespace

void register_catalog_commands(CommandTable& table)
{
    table.add_later("fetch_catalog", official_catalog(true));
    table.add_later("fetch_catalog_remote", official_catalog(false));

    table.add("fetch_catalog_bundled", RunMode::Sync, [](Call&) -> JsonResult { return widgets::builtin_catalog_json(); });

    // Downloads wait on the network for up to their time-out: the blocking pool's work.
    table.add("fetch_catalog_url", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto url = TRY(call.required<std::string>("url"));
        return optional_json(widgets::fetch_catalog_url(url));
    });

    table.add("fetch_catalog_media", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto url = TRY(call.required<std::string>("url"));
        auto media = widgets::fetch_catalog_media(url);
        return media ? Json(std::move(*media)) : Json(nullptr);
    });

    // The opener waits a moment for its helper's verdict: the blocking pool's work.
    table.add("open_install_url", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto url = TRY(call.required<std::string>("url"));
        return null_or_error(widgets::check_installer_url(url, *platform::opener()));
    });

    table.add("plugin_install", RunMode::Blocking, [](Call& call) -> JsonResult {
        widgets::CatalogPackage package;
        package.url = TRY(call.required<std::string>("url"));
        package.sha256 = TRY(call.required<std::string>("sha256"));
        package.sig = TRY(call.required<std::string>("sig"));
        package.expected_id = TRY(call.required<std::string>("expectedId"));
        package.expected_version = TRY(call.required<std::string>("expectedVersion"));
        auto installs = TRY(call.state<widgets::PluginInstalls>());
        host::App& app = call.app();
        widgets::PackageInstallContext context {
            [&app] { return widgets::plugins_dir(app); },
            [&app] { return app.clock().now_ms(); },
            installs.get(),
        };
        return value_or_error(widgets::install_catalog_package(package, context));
    });
}

} // namespace cmd
