#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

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

// Trimmed of Unicode white space at both ends.
std::string trim_hotkey(std::string_view text);
// Whether a secondary shortcut is bound in this pass: off when empty, left
// out when an earlier one of the pass has the same text; remembers it in `taken`.
std::optional<std::string> dedupe_hotkey(std::vector<std::string>& taken, std::string_view which, std::string_view text);
// "«<text>» ya está tomado por otro atajo" when the candidate equals one of the others.
std::optional<std::string> check_hotkey_conflict(std::string_view candidate, std::string_view first_other, std::string_view second_other);

enum class HotkeyRole { Popover, Library, Note };
// set_hotkey, set_library_hotkey, set_note_hotkey: the other two from "app.config.json".
tl::expected<void, std::string> set_hotkey_for(host::App& app, HotkeyRole role, const std::string& shortcut);

// The shortcuts last put in effect, each trimmed; one not registered is "".
struct RegisteredHotkeys {
    std::string popover;
    std::string library;
    std::string note;
    bool operator==(const RegisteredHotkeys&) const = default;
};

// The shortcuts the user configured, in the same shape.
using ConfiguredHotkeys = RegisteredHotkeys;

// Called by register_global_hotkeys every time it registers the shortcuts.
void record_registered_hotkeys(std::string_view popover, const std::optional<std::string>& library, const std::optional<std::string>& note);
// Nothing until the first registration.
std::optional<RegisteredHotkeys> registered_hotkeys();

// "hotkey", "libraryHotkey" and "noteHotkey" of "app.config.json", with their defaults.
ConfiguredHotkeys configured_hotkeys(const std::optional<std::filesystem::path>& config_folder);
// The same, from the application's configuration folder.
ConfiguredHotkeys configured_hotkeys(const host::App& app);

} // namespace windows
