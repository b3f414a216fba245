#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace web {

// A watcher's running generation: starting or stopping it advances the
// counter, which ends the thread of the old generation.
struct WatcherGeneration {
    mutable std::mutex lock;
    std::condition_variable changed;
    uint64_t generation = 0;

    uint64_t next()
    {
        uint64_t value;
        {
            std::lock_guard guard(lock);
            value = ++generation;
        }
        changed.notify_all();
        return value;
    }
};

struct NewsWatchState : WatcherGeneration { };
struct SiteMonState : WatcherGeneration { };

} // namespace web
