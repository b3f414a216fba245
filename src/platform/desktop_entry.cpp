#include "platform/desktop_entry.h"

#include "base/text.h"
#include "base/try.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <cstddef>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// Blanks at either end, and the carriage return of a CRLF line.
std::string_view trim_entry_blanks(std::string_view text)
{
    return base::trim_characters(text, " \t", " \t\r");
}

} // namespace

bool fits_one_line(std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> applications_dir()
{
    auto base = xdg_data_home();
    if (!base)
        return std::nullopt;
    return *base / "applications";
}

std::vector<std::filesystem::path> application_folders()
{
    std::vector<std::filesystem::path> folders;
    if (auto own = applications_dir())
        folders.push_back(*own);
    const char* listed = std::getenv("XDG_DATA_DIRS");
    std::string_view data_dirs = listed && *listed ? listed : "/usr/local/share:/usr/share";
    while (!data_dirs.empty()) {
        auto colon = data_dirs.find(':');
        std::filesystem::path folder(data_dirs.substr(0, colon));
        data_dirs.remove_prefix(colon == std::string_view::npos ? data_dirs.size() : colon + 1);
        if (folder.is_absolute())
            folders.push_back(folder / "applications");
    }
    return folders;
}

namespace {

// Calls `visit(key, value)` for each line of the [Desktop Entry] group, in
// order; blanks around both are trimmed, comments and other groups skipped.
template<class Visit> void for_each_main_group_entry(std::string_view entry_text, Visit visit)
{
    bool in_main_group = false;
    while (!entry_text.empty()) {
        auto end = entry_text.find('\n');
        auto line = trim_entry_blanks(entry_text.substr(0, end));
        entry_text.remove_prefix(end == std::string_view::npos ? entry_text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos)
            continue;
        visit(trim_entry_blanks(line.substr(0, equals)), trim_entry_blanks(line.substr(equals + 1)));
    }
}

} // namespace

// A key given twice keeps its first value.
std::map<std::string, std::string, std::less<>> desktop_entry_values(std::string_view entry_text)
{
    std::map<std::string, std::string, std::less<>> values;
    for_each_main_group_entry(entry_text, [&](std::string_view key, std::string_view value) { values.emplace(key, value); });
    return values;
}

std::optional<std::string> desktop_exec_program(std::string_view exec)
{
    exec = trim_entry_blanks(exec);
    std::string program;
    if (exec.starts_with('"')) {
        size_t index = 1;
        for (; index < exec.size() && exec[index] != '"'; ++index) {
            if (exec[index] == '\\' && index + 1 < exec.size())
                ++index;
            program.push_back(exec[index]);
        }
        if (index >= exec.size())
            return std::nullopt;
    } else {
        program = exec.substr(0, exec.find_first_of(" \t"));
    }
    if (program.empty() || program.find('=') != std::string::npos)
        return std::nullopt;
    return program;
}

std::optional<std::filesystem::path> autostart_dir()
{
    auto base = xdg_config_home();
    if (!base)
        return std::nullopt;
    return *base / "autostart";
}

std::string desktop_exec_argument(std::string_view argument)
{
    // Quoting rules of the Exec key first, then the escapes of every string
    // value ("\" doubled), then "%" doubled so it is no field code.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else
            escaped += c;
    }
    return escaped;
}

std::string desktop_exec_word(std::string_view argument)
{
    constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
    if (argument.empty() || argument.find_first_of(reserved) != std::string_view::npos)
        return desktop_exec_argument(argument);
    std::string escaped;
    for (char c : argument) {
        if (c == '%')
            escaped += '%';
        escaped += c;
    }
    return escaped;
}

tl::expected<std::string, std::string> scheme_handler_entry(
    std::string_view name, const std::filesystem::path& executable, std::string_view scheme)
{
    const auto& path = executable.native();
    if (path.empty() || !fits_one_line(path))
        return tl::unexpected("la ruta del programa no cabe en una entrada de escritorio: " + path);
    if (!fits_one_line(name) || !fits_one_line(scheme))
        return tl::unexpected(std::string("nombre o esquema con saltos de línea"));
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + std::string(name) + "\n";
    entry += "Exec=" + desktop_exec_word(path) + " %u\n";
    entry += "Terminal=false\n";
    // Only the link handler: the menu entry, if any, is the package's.
    entry += "NoDisplay=true\n";
    entry += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
    return entry;
}

tl::expected<std::string, std::string> calendar_file_entry(std::string_view name, const std::filesystem::path& executable)
{
    const auto& path = executable.native();
    if (path.empty() || !fits_one_line(path))
        return tl::unexpected("la ruta del programa no cabe en una entrada de escritorio: " + path);
    if (!fits_one_line(name))
        return tl::unexpected(std::string("nombre con saltos de línea"));
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + std::string(name) + "\n";
    entry += "Exec=" + desktop_exec_word(path) + " %f\n";
    entry += "Terminal=false\n";
    entry += "NoDisplay=true\n";
    entry += "MimeType=text/calendar;\n";
    return entry;
}

tl::expected<bool, std::string> install_calendar_file_handler(
    std::string_view file_stem, std::string_view name, const std::filesystem::path& executable)
{
    auto folder = applications_dir();
    if (!folder)
        return tl::unexpected(std::string("no hay carpeta de aplicaciones (sin HOME ni XDG_DATA_HOME)"));
    auto entry = TRY(calendar_file_entry(name, executable));
    return write_entry_if_changed(*folder / (std::string(file_stem) + ".desktop"), entry);
}

tl::expected<bool, std::string> write_entry_if_changed(const std::filesystem::path& file, std::string_view content)
{
    if (auto current = read_file_bytes(file); current && *current == content)
        return false;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return tl::unexpected("no se pudo crear " + file.parent_path().string() + ": " + error.message());
    TRY(write_file_atomic(file, content, FileAccess::Shared));
    return true;
}

tl::expected<bool, std::string> install_scheme_handler(
    std::string_view file_stem, std::string_view name, const std::filesystem::path& executable, std::string_view scheme)
{
    auto folder = applications_dir();
    if (!folder)
        return tl::unexpected(std::string("no hay carpeta de aplicaciones (sin HOME ni XDG_DATA_HOME)"));
    auto entry = TRY(scheme_handler_entry(name, executable, scheme));
    return write_entry_if_changed(*folder / (std::string(file_stem) + ".desktop"), entry);
}

std::string mimeapps_with_default(std::string_view text, std::string_view mime_type, std::string_view desktop_id)
{
    const std::string line = std::string(mime_type) + "=" + std::string(desktop_id) + ";";
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    // Where the group's last entry stands, and whether the key was replaced.
    std::optional<size_t> group_end;
    bool in_group = false;
    bool replaced = false;
    std::vector<std::string> out;
    for (auto current : lines) {
        auto trimmed = trim_entry_blanks(current);
        if (!trimmed.empty() && trimmed.front() == '[') {
            in_group = trimmed == "[Default Applications]";
            if (in_group)
                group_end = out.size();
        } else if (in_group && !trimmed.empty() && trimmed.front() != '#') {
            auto equals = trimmed.find('=');
            if (equals != std::string_view::npos && trim_entry_blanks(trimmed.substr(0, equals)) == mime_type) {
                // One entry for the type: the first becomes ours, repeats go.
                if (!replaced)
                    out.push_back(line);
                replaced = true;
                group_end = out.size() - 1;
                continue;
            }
            group_end = out.size();
        }
        out.emplace_back(current);
    }
    if (!replaced) {
        if (group_end) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(*group_end + 1), line);
        } else {
            if (!out.empty() && !trim_entry_blanks(out.back()).empty())
                out.emplace_back("");
            out.emplace_back("[Default Applications]");
            out.push_back(line);
        }
    }
    std::string result;
    for (auto& each : out)
        result += each + "\n";
    return result;
}

tl::expected<bool, std::string> set_default_scheme_handler(std::string_view file_stem, std::string_view scheme)
{
    auto folder = xdg_config_home();
    if (!folder)
        return tl::unexpected(std::string("no hay carpeta de configuración (sin HOME ni XDG_CONFIG_HOME)"));
    if (!fits_one_line(file_stem) || !fits_one_line(scheme))
        return tl::unexpected(std::string("nombre o esquema con saltos de línea"));
    auto file = *folder / "mimeapps.list";
    std::string current;
    if (auto read = read_file_bytes(file))
        current = std::move(*read);
    else if (std::error_code error; std::filesystem::exists(file, error))
        return tl::unexpected("no se pudo leer " + file.string() + ": " + read.error());
    return write_entry_if_changed(
        file, mimeapps_with_default(current, "x-scheme-handler/" + std::string(scheme), std::string(file_stem) + ".desktop"));
}

tl::expected<bool, std::string> register_scheme_handler(
    std::string_view file_stem, std::string_view name, const std::filesystem::path& executable, std::string_view scheme)
{
    bool entry_written = TRY(install_scheme_handler(file_stem, name, executable, scheme));
    bool default_written = TRY(set_default_scheme_handler(file_stem, scheme));
    return entry_written || default_written;
}

// Any line of the group that turns the entry off does, whatever follows it.
bool autostart_entry_disabled(std::string_view entry_text)
{
    bool disabled = false;
    for_each_main_group_entry(entry_text, [&](std::string_view key, std::string_view value) {
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            disabled = true;
    });
    return disabled;
}

bool autostart_disabled_by_os(std::string_view name)
{
    auto folder = autostart_dir();
    if (!folder)
        return false;
    auto text = read_file_prefix(*folder / (std::string(name) + ".desktop"), 64 * 1024);
    return text && autostart_entry_disabled(*text);
}

} // namespace platform
