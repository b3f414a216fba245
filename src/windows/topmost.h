#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace host {
class App;
}

namespace windows {

inline constexpr uint64_t TOPMOST_HEARTBEAT_MS = 900;

// The heartbeat is a chain of passes on the clock's timer thread, each
// scheduling the next one 900 ms later. A registration or unregistration
// wakes it: a new generation whose pass runs at once and retires the older
// chain, as an early end of the heartbeat's wait would.
struct TopmostRegistry {
    std::mutex lock;
    std::set<std::string> labels;
    bool running = false;
    uint64_t generation = 0;
    bool paused = false;
};

// Keeps the window `label` above every other window until it is
// unregistered or gone; any thread.
void topmost_register(host::App& app, const std::string& label);
void topmost_unregister(host::App& app, const std::string& label);
// Destroys every widget overlay ("overlay-*") and takes it out of the
// upkeep: the way out of a canvas that needs no page. Answers how many.
size_t close_overlay_windows(host::App& app);

// Whether a heartbeat is running.
bool topmost_heartbeat_running(host::App& app);

} // namespace windows
