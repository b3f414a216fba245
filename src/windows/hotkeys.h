#pragma once

#include <string>
#include <tl/expected.hpp>

namespace host {
class App;
}

namespace windows {

inline constexpr const char* DEFAULT_POPOVER_HOTKEY = "ctrl+alt+super+KeyW";
inline constexpr const char* DEFAULT_LIBRARY_HOTKEY = "ctrl+alt+super+KeyL";
inline constexpr const char* DEFAULT_NOTE_HOTKEY = "ctrl+alt+super+KeyN";

// Registers the host's global-shortcut service; its error ends the start-up.
tl::expected<void, std::string> register_global_shortcuts(host::App& app);

// Replaces every global shortcut of the application by the given ones (an
// empty text means no shortcut) and records what it registered.
tl::expected<void, std::string> register_global_hotkeys(
    host::App& app, const std::string& popover, const std::string& library, const std::string& note);

} // namespace windows
