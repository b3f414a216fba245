/*
 * Starts, cancels and reports timers. All three commands work on the TimerState the app holds, and
 * each fetches it before reading any argument, so a missing state is the error a page sees first.
 */
#include "alerts/timer.h"
#include "base/try.h"
#include "commands/command.h"

namespace cmd {

void register_timer_commands(CommandTable& table)
{
    table.add("cancel_timer", RunMode::Inline, [](Call& call) -> JsonResult {
        auto& app = call.app();
        auto state = TRY(call.state<alerts::TimerState>());
        // A call without an id passes an empty optional on, and cancel_timer decides what that
        // covers.
        auto id = TRY(call.optional<uint64_t>("id"));
        alerts::cancel_timer(app, *state, id);
        return nullptr;
    });

    table.add("start_timer", RunMode::Sync, [](Call& call) -> JsonResult {
        auto& app = call.app();
        auto state = TRY(call.state<alerts::TimerState>());
        alerts::TimerStart start;
        start.ms = TRY(call.required<uint64_t>("ms"));
        start.label = TRY(call.required<std::string>("label"));
        start.notify = TRY(call.required<bool>("notify"));
        start.mute_reason = TRY(call.optional<std::string>("muteReason"));
        return value_or_error(alerts::start_timer(app, *state, std::move(start)));
    });

    table.add("timer_state", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<alerts::TimerState>());
        return base::to_json(alerts::timer_state(*state));
    });
}

} // namespace cmd
