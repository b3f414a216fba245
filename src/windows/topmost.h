#pragma once

#include <cstdint>
#include <string>

namespace host {
class App;
}

namespace windows {

inline constexpr uint64_t TOPMOST_HEARTBEAT_MS = 900;

// Keeps the window `label` above every other window until it is
// unregistered or gone; any thread.
void topmost_register(host::App& app, const std::string& label);
void topmost_unregister(const std::string& label);
// Whether a heartbeat is running.
bool topmost_heartbeat_running();

} // namespace windows
