#include "base/try.h"
#include "commands/command.h"
#include "desktop/apps.h"

namespace cmd {

void register_launcher_commands(CommandTable& table)
{
    table.add("app_status", RunMode::Async, [](Call& call) -> JsonResult {
        auto app = TRY(call.required<desktop::AppRef>("app"));
        return base::to_json(desktop::app_status_run(app, desktop::app_icon_cache()));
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
