#include "platform/folders.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// An unset and an empty variable both count as absent.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// A folder named by the environment counts only when absolute, as the XDG
// rules say: a relative one would lead into the working folder.
std::optional<std::filesystem::path> absolute_folder(const char* variable)
{
    auto value = environment(variable);
    if (!value || !std::filesystem::path(*value).is_absolute())
        return std::nullopt;
    return std::filesystem::path(*value);
}

// The home folder of this user's entry in the password database.
std::optional<std::filesystem::path> password_database_home()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no suggestion, hence the fixed starting size.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles and the lookup is repeated. From
    // 16384 it grows to at most 1048576 bytes, after which a last ERANGE ends the loop with found
    // still null.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir)
        return std::nullopt;
    // pw_dir points into the buffer, so it is copied into a path before the buffer is freed on
    // return.
    std::filesystem::path home(found->pw_dir);
    if (!home.is_absolute())
        return std::nullopt;
    return home;
}

// Home is looked up only when the variable gives no absolute path, so a usable variable works
// without HOME.
std::optional<std::filesystem::path> xdg_base(const char* variable, const std::filesystem::path& fallback_under_home)
{
    if (auto path = absolute_folder(variable))
        return path;
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return *home / fallback_under_home;
}

std::optional<std::filesystem::path> app_dir(
    const char* windows_variable, const std::optional<std::filesystem::path>& xdg_home, std::string_view id)
{
    // The id must be a relative name: joining an absolute path with / would drop the folder on the
    // left.
    if (auto value = absolute_folder(windows_variable))
        return *value / id;
    if (!xdg_home)
        return std::nullopt;
    return *xdg_home / id;
}

} // namespace

std::optional<std::filesystem::path> roaming_app_dir(std::string_view id)
{
    return app_dir("APPDATA", xdg_config_home(), id);
}

std::optional<std::filesystem::path> local_app_dir(std::string_view id)
{
    return app_dir("LOCALAPPDATA", xdg_data_home(), id);
}

std::optional<std::filesystem::path> xdg_config_home()
{
    return xdg_base("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> xdg_data_home()
{
    return xdg_base("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> home_dir()
{
    auto home = environment("HOME");
    if (!home)
        return std::nullopt;
    if (std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home);
    return password_database_home();
}

void drop_relative_folder_variables()
{
    for (const char* name :
        { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "APPDATA", "LOCALAPPDATA" }) {
        const char* value = std::getenv(name);
        // An empty value is not absolute either, so it is unset along with the relative ones.
        if (value && !std::filesystem::path(value).is_absolute())
            ::unsetenv(name);
    }
    const char* home = std::getenv("HOME");
    // An empty HOME stays as it is, since home_dir already counts it as absent.
    if (!home || !*home || std::filesystem::path(home).is_absolute())
        return;
    if (auto found = password_database_home())
        ::setenv("HOME", found->c_str(), 1);
    else
        ::unsetenv("HOME");
}

// Reads the text line by line and skips each line that does not fit the form. A later valid line
// replaces an earlier one. With home /home/u, the line XDG_DOWNLOAD_DIR="$HOME/Data/In" leaves
// "/Data/In" as the value, loses its leading slash and gives /home/u/Data/In.
std::optional<std::filesystem::path> download_dir_from_user_dirs(std::string_view file_text, const std::filesystem::path& home)
{
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
    std::optional<std::filesystem::path> found;
    size_t line_start = 0;
    while (line_start < file_text.size()) {
        size_t line_end = file_text.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = file_text.size();
        std::string_view line = file_text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;

        size_t at = line.find_first_not_of(" \t");
        if (at == std::string_view::npos || line[at] == '#' || line.substr(at, key.size()) != key)
            continue;
        // The key was compared only as a prefix. A longer name such as XDG_DOWNLOAD_DIR_OLD is
        // turned away here, because the next character is "_" and not "=".
        at = line.find_first_not_of(" \t", at + key.size());
        if (at == std::string_view::npos || line[at] != '=')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string_view::npos || line[at] != '"')
            continue;
        ++at;

        std::string value;
        bool relative_to_home = false;
        constexpr std::string_view home_prefix = "$HOME";
        if (line.substr(at, home_prefix.size()) == home_prefix) {
            at += home_prefix.size();
            relative_to_home = true;
        } else if (at >= line.size() || line[at] != '/') {
            // Only "$HOME/…" and absolute paths are allowed in this file.
            continue;
        }
        bool closed = false;
        for (; at < line.size(); ++at) {
            char character = line[at];
            if (character == '"') {
                closed = true;
                break;
            }
            // A backslash makes the next character literal, so an escaped quote becomes part of
            // the value and does not end it.
            if (character == '\\' && at + 1 < line.size())
                character = line[++at];
            value += character;
        }
        // Without a closing quote the value may be cut off, so the line is ignored.
        if (!closed)
            continue;
        if (relative_to_home) {
            // Refuses names that merely begin with $HOME, such as "$HOMEWORK/x".
            if (!value.empty() && value.front() != '/')
                continue;
            // The leading slashes must go, because home / "/Data" would give "/Data". When nothing
            // remains, as for "$HOME/", the answer is home itself.
            std::string_view rest(value);
            while (!rest.empty() && rest.front() == '/')
                rest.remove_prefix(1);
            found = rest.empty() ? home : home / rest;
        } else {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

std::optional<std::filesystem::path> downloads_dir()
{
    // Home is needed up front, both to expand $HOME and for the fallback, so without it even an
    // absolute entry in the file is not looked at.
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    if (auto config = xdg_config_home()) {
        // A missing or unreadable file is no error here; it leads to the default below, as does a
        // file without a valid entry.
        if (auto text = read_file_bytes(*config / "user-dirs.dirs")) {
            if (auto found = download_dir_from_user_dirs(*text, *home))
                return found;
        }
    }
    return *home / "Downloads";
}

} // namespace platform
