#include "platform/folders.h"

#include "platform/files.h"

#include <cstdlib>
#include <string>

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

// XDG base folders must be absolute; a relative value is ignored, as the XDG rules say.
std::optional<std::filesystem::path> xdg_base(const char* variable, const std::filesystem::path& fallback_under_home)
{
    if (auto value = environment(variable)) {
        std::filesystem::path path(*value);
        if (path.is_absolute())
            return path;
    }
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return *home / fallback_under_home;
}

std::optional<std::filesystem::path> app_dir(
    const char* windows_variable, const std::optional<std::filesystem::path>& xdg_home, std::string_view id)
{
    if (auto value = environment(windows_variable))
        return std::filesystem::path(*value) / id;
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
    return std::filesystem::path(*home);
}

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
            if (character == '\\' && at + 1 < line.size())
                character = line[++at];
            value += character;
        }
        if (!closed)
            continue;
        if (relative_to_home) {
            if (!value.empty() && value.front() != '/')
                continue;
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
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    if (auto config = xdg_config_home()) {
        if (auto text = read_file_bytes(*config / "user-dirs.dirs")) {
            if (auto found = download_dir_from_user_dirs(*text, *home))
                return found;
        }
    }
    return *home / "Downloads";
}

} // namespace platform
