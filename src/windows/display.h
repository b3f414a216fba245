#pragma once

#include <cstdint>
#include <string_view>

namespace host {
class App;
}

namespace windows {

// A burst of display changes is re-synced once, this long after its first change.
inline constexpr uint64_t DISPLAY_RESYNC_DELAY_MS = 400;

// Follows the host's display changes for the rest of the run; once per application.
void watch_display_changes(host::App& app);
// One display change: schedules the re-sync unless one is pending.
void on_display_change(host::App& app, std::string_view reason);

} // namespace windows
