// The re-check: a page is asked to check again once the delay it was given has passed.
#include "host/app.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"

#include <algorithm>

namespace updater {

using namespace updater_detail;

void schedule_update_recheck(host::App& app, uint64_t delay_ms)
{
    auto& state = updater_state(app);
    uint64_t generation = ++state.recheck_generation;
    state.wake_all();
    uint64_t now = app.clock().now_ms();
    uint64_t delay = std::clamp(delay_ms, RECHECK_MIN_MS, RECHECK_MAX_MS);
    state.set_recheck_step(delay);
    uint64_t deadline = saturating_add(now, delay);
    state.start_thread([&app, deadline, generation](std::stop_token stop) {
        auto& shared = updater_state(app);
        if (!shared.sleep_until(app.clock(), deadline, stop, [&] { return shared.recheck_generation.load() != generation; }))
            return;
        if (shared.recheck_generation.load() != generation)
            return;
        if (app.window("main"))
            app.events().emit("update-recheck", nullptr);
    });
}

} // namespace updater
