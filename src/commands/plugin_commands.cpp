#include "base/try.h"
#include "commands/command.h"
#include "widgets/plugins.h"

namespace cmd {

namespace {

// Installs and removals hold the one install lock for their whole run.
template<class Work> JsonResult serialised(Call& call, Work work)
{
    auto installs = TRY(call.state<widgets::PluginInstalls>());
    auto held = installs->hold();
    return work();
}

} // namespace

void register_plugin_commands(CommandTable& table)
{
    // Listings read files a folder of the user's may hold anything under:
    // off the loop, like the installs.
    table.add("bundled_plugins_list", RunMode::Blocking, [](Call&) -> JsonResult {
        Json rows = Json::array();
        for (const auto& plugin : widgets::read_bundled_index(widgets::bundled_plugins_root()))
            rows.push_back(widgets::to_json(plugin));
        return rows;
    });

    table.add("plugins_list", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto plugins = widgets::plugins_dir(call.app());
        if (!plugins)
            return Json::array();
        return widgets::list_installed_plugins(*plugins);
    });

    // A package of up to 64 MiB is read, hashed and unpacked: off the loop.
    table.add("plugin_install_bundled", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        return serialised(call, [&]() -> JsonResult {
            auto plugins = TRY(widgets::plugins_dir(call.app()));
            return value_or_error(
                widgets::install_bundled_plugin(plugins, widgets::bundled_plugins_root(), id, call.app().clock().now_ms()));
        });
    });

    table.add("plugin_install_dir", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        return serialised(call, [&]() -> JsonResult {
            auto plugins = TRY(widgets::plugins_dir(call.app()));
            return value_or_error(widgets::install_plugin_dir(plugins, path, call.app().clock().now_ms()));
        });
    });

    table.add("plugin_uninstall", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        return serialised(call, [&]() -> JsonResult {
            if (!widgets::is_valid_plugin_id(id))
                return host::error(widgets::invalid_plugin_id_text(id));
            auto plugins = TRY(widgets::plugins_dir(call.app()));
            return null_or_error(widgets::uninstall_plugin(plugins, id));
        });
    });
}

} // namespace cmd
