/*
 * Filters file stems and extensions through one shared UTF-8 walk, with the caller choosing which
 * characters stay and what replaces the others, and splits paths at slashes without touching the
 * file system.
 */
#include "base/file_names.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <functional>

namespace base {

namespace {

// Calls `keep` for each scalar value; an invalid sequence counts as one
// rejected character per byte.
std::string filter_characters(std::string_view text, const std::function<bool(char32_t)>& keep, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        auto step = read_utf8(text, position);
        if (step.code_point && keep(*step.code_point)) {
            out.append(text.substr(position, step.length));
        } else {
            // A valid but unwanted character gives one replacement whatever its width: "a€"
            // becomes the stem "a_", though the sign takes three bytes.
            size_t rejected = step.code_point ? 1 : step.length;
            for (size_t count = 0; count < rejected; ++count)
                out.append(replacement);
        }
        position += step.length;
    }
    return out;
}

} // namespace

std::string sanitize_file_stem(std::string_view stem)
{
    return filter_characters(
        stem,
        [](char32_t code_point) {
            return code_point == ' ' || code_point == '-' || code_point == '_' || is_unicode_alphanumeric(code_point);
        },
        "_");
}

std::string sanitize_file_ext(std::string_view extension)
{
    // Dots are dropped too, so ".tar.gz" gives "targz".
    return filter_characters(extension, is_unicode_alphanumeric, "");
}

std::vector<std::string> path_components(std::string_view path)
{
    std::vector<std::string> components;
    size_t position = 0;
    if (!path.empty() && path.front() == '/') {
        components.emplace_back("/");
        position = path.find_first_not_of('/');
    }
    // A path of slashes only arrives here with npos and yields just "/".
    while (position != std::string_view::npos && position < path.size()) {
        size_t end = path.find('/', position);
        std::string_view component = path.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        if (!is_valid_utf8(component))
            break;
        components.emplace_back(component);
        // Skips the whole run of slashes, so "/a//b/" gives "/", "a", "b"; after the trailing
        // slash npos ends the loop.
        position = end == std::string_view::npos ? end : path.find_first_not_of('/', end);
    }
    return components;
}

} // namespace base
