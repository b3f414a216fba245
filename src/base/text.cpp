#include "base/text.h"

#include <algorithm>

namespace base {

std::string ascii_lowercase(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
    return lowered;
}

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    return left.size() == right.size()
        && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

std::string_view trim_blanks(std::string_view text)
{
    return trim_characters(text, " \t", " \t");
}

std::string_view trim_characters(std::string_view text, std::string_view leading, std::string_view trailing)
{
    while (!text.empty() && leading.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (!text.empty() && trailing.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

std::string escape_controls(std::string_view text, std::string_view also)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (char raw : text) {
        auto character = static_cast<unsigned char>(raw);
        if (also.find(raw) != std::string_view::npos) {
            escaped += '\\';
            escaped += raw;
            continue;
        }
        switch (character) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\0':
            escaped += "\\0";
            break;
        default:
            if (character >= 0x20 && character != 0x7F) {
                escaped += raw;
                break;
            }
            escaped += "\\u{";
            if (character >= 0x10)
                escaped += digits[character >> 4];
            escaped += digits[character & 0xF];
            escaped += '}';
        }
    }
    return escaped;
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(separators, at);
        if (start == std::string_view::npos)
            break;
        size_t end = std::min(text.find_first_of(separators, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        at = end;
    }
    return pieces;
}

} // namespace base
