// The re-check: a page is asked to check again once the delay it was given has passed.
#include "host/app.h"
#include "host/log.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"

#include <algorithm>
#include <fmt/format.h>

namespace updater {

using namespace updater_detail;

void schedule_update_recheck(host::App& app, uint64_t delay_ms)
{
    auto& state = updater_state(app);
    uint64_t generation = ++state.recheck_generation;
    state.wake_all();
    uint64_t now = app.clock().now_ms();
    uint64_t delay = std::clamp(delay_ms, RECHECK_MIN_MS, RECHECK_MAX_MS);
    uint64_t deadline = saturating_add(now, delay);
    // The state owns the thread and joins it before it goes, so the thread
    // holds it directly: looking it up again could miss it at tear-down.
    state.start_thread([&app, &shared = state, deadline, generation](std::stop_token stop) {
        if (!shared.sleep_until(app.clock(), deadline, stop, [&] { return shared.recheck_generation.load() != generation; }))
            return;
        if (shared.recheck_generation.load() != generation)
            return;
        if (app.window("main"))
            app.events().emit("update-recheck", nullptr);
    });
}

void schedule_after_check(host::App& app, const CheckOutcome& outcome)
{
    auto& state = updater_state(app);
    CheckEnd end = std::holds_alternative<CheckFailed>(outcome) ? CheckEnd::Failed
        : std::holds_alternative<NoUpdate>(outcome)             ? CheckEnd::UpToDate
                                                                : CheckEnd::Offered;
    std::optional<uint64_t> delay = state.check_ended(end, app.clock().now_ms());
    if (!delay) {
        // While an update is offered nothing is re-checked: a pending schedule retires.
        ++state.recheck_generation;
        state.wake_all();
        return;
    }
    host::log_info(UPDATER_LOG_TARGET,
        fmt::format("próximo chequeo en {}s (estado {})", *delay / 1000, end == CheckEnd::Failed ? "error" : "uptodate"));
    schedule_update_recheck(app, *delay);
}

host::Json update_check_schedule(host::App& app)
{
    auto& state = updater_state(app);
    return host::Json {
        { "failures", state.consecutive_failures() },
        { "dueInMs", state.backoff_left_ms(app.clock().now_ms()) },
    };
}

} // namespace updater
