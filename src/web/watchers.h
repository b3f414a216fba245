#pragma once

#include "host/clock.h"
#include "host/json.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tl/expected.hpp>
#include <utility>

namespace web {

// A watcher's running generation: starting or stopping it advances the
// counter, which ends the thread of the old generation.
struct WatcherGeneration {
    mutable std::mutex lock;
    std::condition_variable changed;
    uint64_t generation = 0;
    // Watcher threads alive, and waits begun: what tests wait on.
    size_t threads = 0;
    uint64_t waits = 0;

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

// Runs `body` on a detached thread, counted in `state->threads` while it lives.
template<class Body> void spawn_watcher(std::shared_ptr<WatcherGeneration> state, Body body)
{
    {
        std::lock_guard guard(state->lock);
        ++state->threads;
    }
    std::thread([state = std::move(state), body = std::move(body)]() mutable {
        body();
        {
            std::lock_guard guard(state->lock);
            --state->threads;
        }
        state->changed.notify_all();
    }).detach();
}

struct NewsWatchState : WatcherGeneration { };
struct SiteMonState : WatcherGeneration { };

// What a watcher thread needs of the application, so that tests can run one
// on a manual clock with their own events.
struct WatchEnvironment {
    std::shared_ptr<const host::Clock> clock;
    std::function<bool()> exit_sealed;
    // To every window (the site monitor) or to one label (the news watcher);
    // an event that cannot be delivered gives the reason.
    using Delivery = tl::expected<void, std::string>;
    std::function<Delivery(const std::string& event, const host::Json& payload)> emit;
    std::function<Delivery(const std::string& label, const std::string& event, const host::Json& payload)> emit_to;
    std::function<void(const std::string& tag, const std::string& title, const std::string& body)> notify;
    std::function<uint8_t()> locale;
    // The longest single wait: how late a sealed exit is noticed.
    std::chrono::milliseconds slice { 60'000 };
};

// True when `duration` passed on the environment's clock while `generation`
// stayed current and the exit was not sealed; false as soon as either changed.
bool watcher_wait(WatcherGeneration& state, uint64_t generation, std::chrono::milliseconds duration, const WatchEnvironment& environment);
bool watcher_stopped(const WatcherGeneration& state, uint64_t generation, const WatchEnvironment& environment);

} // namespace web
