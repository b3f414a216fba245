// The spellings of a scanned path: its lookup key, its display text, joining and naming its parts, and matching exclusions.
#include "base/utf8.h"
#include "files/dir_usage.h"

#include <cstring>
#include <fmt/format.h>
#include <optional>

namespace files {

std::string path_key(std::string_view path)
{
    // Paths the walk builds are already in key form: copied whole, a deep
    // tree costs one pass over each path instead of one per component.
    auto holds = [&](std::string_view needle) { return ::memmem(path.data(), path.size(), needle.data(), needle.size()) != nullptr; };
    bool trailing = path.size() > 1 && (path.back() == '/' || path.ends_with("/."));
    if (!trailing && !holds("//") && !holds("/./"))
        return std::string(path);
    bool absolute = !path.empty() && path.front() == '/';
    std::string key(absolute ? 1 : 0, '/');
    key.reserve(path.size());
    size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto component = path.substr(start, end - start);
        bool keep = !component.empty() && (component != "." || (first && !absolute));
        if (keep) {
            if (!key.empty() && key.back() != '/')
                key.push_back('/');
            key.append(component);
        }
        if (!component.empty())
            first = false;
        start = end + 1;
    }
    return key;
}

std::string display_text(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t position = 0;
    while (position < bytes.size()) {
        auto step = base::read_utf8(bytes, position);
        if (step.code_point) {
            text.append(bytes.substr(position, step.length));
        } else {
            for (size_t i = 0; i < step.length; ++i)
                text += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[position + i]));
        }
        position += step.length;
    }
    return text;
}

std::string last_component(std::string_view path)
{
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return std::string(path);
    auto trimmed = path.substr(0, end + 1);
    auto slash = trimmed.rfind('/');
    auto name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (name == "." || name == "..")
        return std::string(path);
    return std::string(name);
}

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

bool is_excluded(std::string_view path, const std::vector<std::string>& exclusions)
{
    auto name = display_text(last_component(path));
    // The whole path is written out only for an exclusion that is a path.
    std::optional<std::string> full;
    for (const auto& exclusion : exclusions) {
        bool is_path = exclusion.find('/') != std::string::npos;
        if (is_path && !full)
            full = display_text(path);
        if (is_path ? exclusion == *full : exclusion == name)
            return true;
    }
    return false;
}

} // namespace files
