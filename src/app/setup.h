#pragma once

#include "shell/system_checks.h"
#include "windows/tray.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace shell {

inline constexpr std::string_view SETUP_TARGET = "desktop_lib";
inline constexpr std::string_view UPDATER_TARGET = "desktop_lib::updater";
inline constexpr uint64_t QUIET_MARKER_VALIDITY_MS = 120'000;

// The set-up hook: runs once on the event loop when it is ready. Answers an
// error only when the global-shortcut service, the tray menu or the tray icon
// cannot be built; the host then ends the process.
tl::expected<void, std::string> setup_app(host::App& app);

// The steps' own rules, as plain functions.

// The boolean under "data" → `key` of a store file; nothing when the file,
// its JSON, the object "data", the key or a boolean value is missing.
std::optional<bool> read_store_flag(const std::filesystem::path& file, std::string_view key);

// The marker's text: unsigned decimal epoch milliseconds, white space around
// it ignored; anything else counts as 0. Valid when greater than 0, not in
// the future and at most 120,000 ms old.
bool quiet_marker_valid(std::string_view text, uint64_t now_ms);
// Reads and deletes ".quiet-next-start" in the configuration folder, logging
// what it found; nothing when there is no marker to read.
std::optional<bool> take_quiet_marker(const std::filesystem::path& config_folder, uint64_t now_ms);

// "--autostart" or "--quiet" as a whole argument.
bool quiet_start_requested(const std::vector<std::string>& args);
// A crash report of the previous run always shows the popover.
bool should_show_popover(bool crash_report_left, bool quiet_argument, bool quiet_marker);

// "acceptedVersion" under "data" of "legal.json" is present and not null.
bool terms_accepted(const std::filesystem::path& config_folder);

// The tray icon of a build: the development image, not marked as a template, for a ".dev" identifier.
windows::TrayIconOptions tray_icon_options(std::string_view identifier);

// One attempt of the hotkey registration: popover, library and note shortcuts.
using RegisterHotkeys = std::function<tl::expected<void, std::string>(const std::string&, const std::string&, const std::string&)>;
// The configured shortcuts, then the default popover shortcut with the
// configured others, then the default alone; stops at the first success and
// logs each failure. Answers the number of attempts made.
int register_hotkeys_with_fallbacks(const windows::ConfiguredHotkeys& configured, const RegisterHotkeys& register_hotkeys);

} // namespace shell
