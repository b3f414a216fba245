#include "alerts/presentation.h"
#include "base/try.h"
#include "commands/command.h"

namespace cmd {

void register_presentation_commands(CommandTable& table)
{
    table.add("presentation_state", RunMode::Sync,
        [](Call& call) -> JsonResult { return alerts::to_json(alerts::presentation_state(call.app())); });

    table.add("set_presentation_mode", RunMode::Async, [](Call& call) -> JsonResult {
        auto on = TRY(call.required<bool>("on"));
        alerts::set_presentation_manual(call.app(), on);
        return nullptr;
    });

    table.add("set_presentation_auto_detect", RunMode::Async, [](Call& call) -> JsonResult {
        auto on = TRY(call.required<bool>("on"));
        alerts::set_presentation_auto_detect(call.app(), on);
        return nullptr;
    });

    table.add("set_defer_alerts_in_games", RunMode::Async, [](Call& call) -> JsonResult {
        auto on = TRY(call.required<bool>("on"));
        alerts::set_defer_alerts_in_games(call.app(), on);
        return nullptr;
    });
}

} // namespace cmd
