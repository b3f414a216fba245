#include "base/try.h"
#include "commands/command.h"
#include "power/keepawake.h"
#include "power/keepawake_session.h"

namespace cmd {

void register_keepawake_commands(CommandTable& table)
{
    table.add("keep_awake_on", RunMode::Async, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<power::KeepAwake>());
        auto owner = TRY(call.required<std::string>("owner"));
        auto seconds = TRY(call.optional<uint64_t>("seconds"));
        auto screens = TRY(call.optional<uint64_t>("screensIdleMin"));
        auto opts = TRY(call.optional<power::HoldOpts>("opts"));
        return null_or_error(power::keep_awake_on(*state, owner, seconds, screens, std::move(opts)));
    });

    table.add("keep_awake_off", RunMode::Async, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<power::KeepAwake>());
        auto owner = TRY(call.required<std::string>("owner"));
        return null_or_error(power::keep_awake_off(*state, owner));
    });

    table.add("keep_awake_status", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<power::KeepAwake>());
        auto owner = TRY(call.required<std::string>("owner"));
        auto status = TRY(power::keep_awake_status(*state, owner));
        return base::to_json(status);
    });

    table.add("keep_awake_boot", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<power::KeepAwake>());
        return base::to_json(power::keep_awake_boot(*state));
    });

    table.add("keep_awake_screens_off_now", RunMode::Async, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<power::KeepAwake>());
        auto lock = TRY(call.optional<bool>("lock"));
        return null_or_error(power::keep_awake_screens_off_now(*state, lock.value_or(false)));
    });
}

} // namespace cmd
