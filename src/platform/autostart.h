#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// The start at log-in as an XDG autostart entry, "<name>.desktop" in
// autostart_dir(); the same file autostart_disabled_by_os reads.

// The entry's text: Exec is `executable` followed by `arguments`.
// Fails for texts that cannot stand in an entry.
tl::expected<std::string, std::string> autostart_entry(
    std::string_view name, const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// "<name>.desktop" in the autostart folder; nothing without HOME or XDG_CONFIG_HOME.
std::optional<std::filesystem::path> autostart_entry_path(std::string_view name);

// Writes the entry (atomically), replacing one the user turned off.
tl::expected<void, std::string> enable_autostart(
    std::string_view name, const std::filesystem::path& executable, const std::vector<std::string>& arguments);
// Removes the entry; no entry is no error.
tl::expected<void, std::string> disable_autostart(std::string_view name);
// The entry exists and is not turned off (Hidden=true, X-GNOME-Autostart-enabled=false).
bool autostart_enabled(std::string_view name);

} // namespace platform
