#include "web/watchers.h"

#include <algorithm>

namespace web {

bool watcher_stopped(const WatcherGeneration& state, uint64_t generation, const WatchEnvironment& environment)
{
    if (environment.exit_sealed && environment.exit_sealed())
        return true;
    std::lock_guard guard(state.lock);
    return state.generation != generation;
}

bool watcher_wait(WatcherGeneration& state, uint64_t generation, std::chrono::milliseconds duration, const WatchEnvironment& environment)
{
    auto deadline = environment.clock->monotonic() + duration;
    if (environment.exit_sealed && environment.exit_sealed())
        return false;
    {
        std::lock_guard guard(state.lock);
        ++state.waits;
    }
    state.changed.notify_all();
    while (true) {
        auto now = environment.clock->monotonic();
        if (now >= deadline)
            return true;
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::unique_lock lock(state.lock);
        if (state.generation != generation)
            return false;
        state.changed.wait_for(lock, std::min(remaining, environment.slice));
        if (state.generation != generation)
            return false;
        lock.unlock();
        if (environment.exit_sealed && environment.exit_sealed())
            return false;
    }
}

} // namespace web
