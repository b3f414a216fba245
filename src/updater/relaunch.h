#pragma once

#include <functional>
#include <string_view>

namespace host {
class App;
}

namespace updater {

// The marker, in the configuration folder, that makes the next start quiet
// (no popover); it holds the epoch milliseconds of when it was left.
inline constexpr std::string_view QUIET_MARKER_FILE = ".quiet-next-start";

enum class QuietStart { No, Yes };

// Closes the secondary windows, leaves the quiet marker when asked to, then
// restarts the program as relaunch_app does.
void relaunch_after_update(host::App& app, QuietStart quiet);
// The same with the final restart step given; tests pass one that does not
// re-execute the process.
void relaunch_after_update(host::App& app, QuietStart quiet, const std::function<void(host::App&)>& restart);

} // namespace updater
