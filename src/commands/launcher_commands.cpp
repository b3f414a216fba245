#include "base/try.h"
#include "commands/command.h"
#include "desktop/apps.h"
#include "files/media.h"

namespace cmd {

void register_launcher_commands(CommandTable& table)
{
    table.add("app_status", RunMode::Async, [](Call& call) -> JsonResult {
        auto app = TRY(call.required<desktop::AppRef>("app"));
        auto status = desktop::app_status_run(app, desktop::app_icon_cache());
        // A media player counts as installed when media_open_with can start it,
        // found as that command finds it (a short name like "VLC" matches no entry here).
        if (!status.installed && files::resolve_player({ app.name, app.bundle_id, app.path }))
            status.installed = true;
        return base::to_json(status);
    });

    table.add("inspect_app", RunMode::Async, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        auto info = desktop::inspect_app_run(path);
        if (!info)
            return host::error(info.error());
        return base::to_json(*info);
    });

    table.add("launch_app", RunMode::Async, [](Call& call) -> JsonResult {
        auto app = TRY(call.required<desktop::AppRef>("app"));
        auto launches = TRY(call.state<desktop::AppLaunches>());
        return null_or_error(desktop::launch_app_run(app, *launches));
    });
}

} // namespace cmd
