#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// $XDG_DATA_HOME/applications, else ~/.local/share/applications.
std::optional<std::filesystem::path> applications_dir();
// No control character: a line break in a value would start a key of its own.
bool fits_one_line(std::string_view text);
// Where installed applications' entries are, most important first:
// applications_dir(), then the "applications" folder of each of
// $XDG_DATA_DIRS (/usr/local/share:/usr/share when unset).
std::vector<std::filesystem::path> application_folders();
// The keys of an entry's [Desktop Entry] group and their values (the first
// of a key given twice); other groups are left out.
std::map<std::string, std::string, std::less<>> desktop_entry_values(std::string_view entry_text);
// The program an Exec value starts: its first word, quotes and escapes taken off.
std::optional<std::string> desktop_exec_program(std::string_view exec);
// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::optional<std::filesystem::path> autostart_dir();

// One Exec argument, quoted and escaped as desktop entries want it.
std::string desktop_exec_argument(std::string_view argument);
// The same, left unquoted (only "%" doubled) when it holds no reserved
// character: simple launchers (xdg-open without a desktop) split Exec on
// blanks and do not take quotes off.
std::string desktop_exec_word(std::string_view argument);

// The entry that makes the desktop hand links of `scheme` to `executable`
// (Exec=<executable> %u, the path as desktop_exec_word writes it). Fails for a path that cannot stand in an entry.
tl::expected<std::string, std::string> scheme_handler_entry(
    std::string_view name, const std::filesystem::path& executable, std::string_view scheme);

// The entry that offers `executable` for calendar files (Exec=<executable>
// %f, MimeType text/calendar). Fails like scheme_handler_entry.
tl::expected<std::string, std::string> calendar_file_entry(std::string_view name, const std::filesystem::path& executable);

// The calendar-file entry in the applications folder, "<file_stem>.desktop",
// brought up to date; answers whether it wrote.
tl::expected<bool, std::string> install_calendar_file_handler(
    std::string_view file_stem, std::string_view name, const std::filesystem::path& executable);

// Writes `content` atomically unless the file already holds exactly it;
// answers whether it wrote.
tl::expected<bool, std::string> write_entry_if_changed(const std::filesystem::path& file, std::string_view content);

// The entry in the applications folder, "<file_stem>.desktop", brought up to date.
tl::expected<bool, std::string> install_scheme_handler(
    std::string_view file_stem, std::string_view name, const std::filesystem::path& executable, std::string_view scheme);

// The text of a mimeapps.list with `desktop_id` as the default application
// of `mime_type` in [Default Applications]; every other line is kept.
std::string mimeapps_with_default(std::string_view text, std::string_view mime_type, std::string_view desktop_id);

// Makes "<file_stem>.desktop" the default application of links of `scheme`
// in $XDG_CONFIG_HOME/mimeapps.list (as `xdg-mime default` does); answers
// whether it wrote.
tl::expected<bool, std::string> set_default_scheme_handler(std::string_view file_stem, std::string_view scheme);

// install_scheme_handler, then set_default_scheme_handler: links of the
// scheme that the desktop opens (xdg-open) reach `executable`.
tl::expected<bool, std::string> register_scheme_handler(
    std::string_view file_stem, std::string_view name, const std::filesystem::path& executable, std::string_view scheme);

// Whether an autostart entry's text says the user turned it off: Hidden=true
// or X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool autostart_entry_disabled(std::string_view entry_text);
// The same for "<name>.desktop" in the autostart folder; false when there is none.
bool autostart_disabled_by_os(std::string_view name);

} // namespace platform
