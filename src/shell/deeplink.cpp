#include "shell/deeplink.h"

#include "base/build_flags.h"
#include "base/utf8.h"
#include "files/ics.h"
#include "platform/desktop_entry.h"
#include "shell/instance_claim.h"
#include "windows/popover.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>

namespace shell {

void register_deep_link_states(host::AppBuilder& builder)
{
    builder.manage(std::make_shared<DeepLinkChannel>(), "DeepLinkChannel");
    builder.manage(std::make_shared<InstanceSlot>(), "InstanceSlot");
}

std::shared_ptr<DeepLinkChannel> deep_links(host::App& app)
{
    return app.state().get<DeepLinkChannel>();
}

void attach_deep_links(host::App& app)
{
    auto channel = deep_links(app);
    if (!channel)
        return;
    channel->set_scheme(std::string(app_scheme()));
    channel->set_hooks({
        [&app] { return app.clock().monotonic(); },
        [&app] { windows::show_popover(app); },
        [&app](const std::string& link) -> tl::expected<void, std::string> {
            if (!app.events().has_page_listener("main", std::string(DEEP_LINK_EVENT)))
                return tl::unexpected(std::string(NO_PAGE_LISTENING));
            app.events().emit(std::string(DEEP_LINK_EVENT), host::Json(link));
            return {};
        },
        nullptr,
    });
}

std::vector<std::string> configured_schemes(const host::AppContext& context)
{
    std::vector<std::string> schemes;
    if (auto settings = context.plugins.find("deep-link"); settings != context.plugins.end()) {
        const auto& value = settings->second;
        if (value.is_object() && value.contains("desktop") && value["desktop"].is_object() && value["desktop"].contains("schemes")
            && value["desktop"]["schemes"].is_array()) {
            for (auto& scheme : value["desktop"]["schemes"]) {
                if (scheme.is_string())
                    schemes.push_back(scheme.get<std::string>());
            }
        }
    }
    // A development build answers to its own scheme, which the built-in
    // configuration does not list.
    if (std::find(schemes.begin(), schemes.end(), app_scheme()) == schemes.end())
        schemes.emplace_back(app_scheme());
    return schemes;
}

std::optional<std::string> link_from_command_line(const std::vector<std::string>& args, const std::vector<std::string>& schemes)
{
    if (args.size() != 2)
        return std::nullopt;
    auto scheme = url_scheme(args[1]);
    if (!scheme || std::find(schemes.begin(), schemes.end(), *scheme) == schemes.end())
        return std::nullopt;
    return url_serialization(args[1]);
}

void deep_link_service_handle_cli(host::App& app, const std::vector<std::string>& args)
{
    if (auto link = link_from_command_line(args, configured_schemes(app.context())))
        app.events().emit(std::string(NEW_URL_EVENT), host::Json::array({ *link }));
}

void handle_deep_link(host::App& app, const std::string& link)
{
    if (auto channel = deep_links(app))
        channel->handle(link);
}

bool on_second_instance(host::App& app, const std::vector<std::string>& args, const std::filesystem::path& cwd)
{
    auto log_line = [](host::LogLevel level, const std::string& message) { host::log(level, DEEP_LINK_TARGET, message); };
    if (auto ics = files::ics_arg_from_argv(args, cwd)) {
        auto name = ics->filename().string();
        if (name.empty() || !base::is_valid_utf8(name))
            name = "archivo.ics";
        log_line(
            host::LogLevel::Info, fmt::format("deeplink: la segunda instancia traía un .ics («{}») — es del otro canal, no de éste", name));
        return false;
    }
    auto channel = deep_links(app);
    std::string scheme = channel ? channel->scheme() : std::string(RELEASE_SCHEME);
    size_t count = args.empty() ? 0 : args.size() - 1;
    bool is_link = false;
    if (count == 0) {
        log_line(host::LogLevel::Info, "deeplink: segunda instancia sin argumentos — no había link, sólo el popover");
    } else if (count == 1 && is_app_scheme(args[1], scheme)) {
        log_line(host::LogLevel::Info, fmt::format("deeplink: segunda instancia con {} → al plugin", link_for_log(args[1])));
        is_link = true;
    } else if (count == 1) {
        log_line(host::LogLevel::Warn,
            fmt::format("deeplink: segunda instancia con un argumento que no es un link `{}://` — no se despacha nada ({})", scheme,
                link_for_log(args[1])));
    } else {
        log_line(host::LogLevel::Warn,
            fmt::format(
                "deeplink: segunda instancia con {} argumentos — el plugin acepta UNO solo, así que descarta el link entero y no se "
                "despacha nada; el candidato era {}",
                count, link_for_log(args[1])));
    }
    deep_link_service_handle_cli(app, args);
    return is_link;
}

void second_instance_callback(host::App& app, const std::vector<std::string>& args, const std::string& cwd)
{
    bool is_link = on_second_instance(app, args, cwd);
    if (auto ics = files::ics_arg_from_argv(args, cwd))
        files::ics_opened_from_os(app, *ics);
    // A link shows the popover only once it is accepted.
    if (auto channel = deep_links(app); channel && !is_link)
        channel->show_popover();
}

void register_deep_link_handler(host::App& app)
{
    std::vector<std::string> start_links;
    if (auto link = link_from_command_line(app.args(), configured_schemes(app.context())))
        start_links.push_back(*link);

    app.events().listen_native(std::string(NEW_URL_EVENT), [&app](const std::string&, const host::Json& payload) {
        if (!payload.is_array())
            return;
        std::vector<std::string> links;
        for (auto& item : payload) {
            auto link = item.is_string() ? url_serialization(item.get<std::string>()) : std::nullopt;
            if (!link)
                return;
            links.push_back(*link);
        }
        for (auto& link : links)
            handle_deep_link(app, link);
    });

    for (auto& link : start_links) {
        host::log_info(DEEP_LINK_TARGET, fmt::format("deeplink: la app la lanzó {} (arranque en frío)", redact_link(link)));
        handle_deep_link(app, link);
    }
}

void single_instance_on_build(host::App& app)
{
    claim_single_instance(app, second_instance_callback);
}

namespace {

// Writes (and flushes) the scheme's entry, the default in mimeapps.list and
// the calendar files' entry; unchanged files are left alone.
void register_desktop_scheme(const std::string& identifier, const std::string& product_name, const std::string& scheme)
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        host::log_warn(
            DEEP_LINK_TARGET, fmt::format("deeplink: no sé dónde está el programa ({}); el esquema no queda registrado", error.message()));
        return;
    }
    auto written = platform::register_scheme_handler(identifier, product_name, executable, scheme);
    if (!written)
        host::log_warn(DEEP_LINK_TARGET, fmt::format("deeplink: no pude registrar el esquema `{}://` ({})", scheme, written.error()));
    else if (*written)
        host::log_info(DEEP_LINK_TARGET, fmt::format("deeplink: esquema `{}://` registrado en el escritorio", scheme));
    // Calendar files opened from the file manager come in as a path (%f).
    auto calendar = platform::install_calendar_file_handler(identifier + "-ics", product_name, executable);
    if (!calendar)
        host::log_warn(files::ICS_TARGET, fmt::format("ics: no pude ofrecerme para los .ics en el escritorio ({})", calendar.error()));
}

} // namespace

void deep_link_on_build(host::App& app)
{
    attach_deep_links(app);
    // The desktop's registration writes and flushes three files: off the
    // loop, once the first call is answered, so that no answer waits for it.
    const auto& identity = app.context().identity;
    app.after_first_answer([identifier = identity.identifier, product_name = identity.product_name, scheme = std::string(app_scheme())] {
        register_desktop_scheme(identifier, product_name, scheme);
    });
}

void deep_links_on_page_load(host::App& app, const std::string& label)
{
    if (auto channel = deep_links(app); channel && label == "main")
        channel->page_reloaded();
}

} // namespace shell
