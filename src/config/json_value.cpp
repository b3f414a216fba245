#include "config/json_value.h"

namespace config {

tl::expected<host::Json, std::string> parse_json_value(std::string_view text)
{
    // The parser takes a NUL for the end of the text; JSON never holds one.
    if (text.find('\0') != std::string_view::npos)
        return tl::unexpected(std::string("a NUL byte is not JSON"));
    try {
        // Strict: the whole text must be consumed, comments are not JSON.
        return host::Json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const host::Json::exception& failure) {
        return tl::unexpected(std::string(failure.what()));
    }
}

bool is_json_blank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

const host::Json* json_member(const host::Json& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

} // namespace config
