/*
 * Puts the base JSON reader behind the configuration's own small interface; the member lookup
 * hands back a pointer into the caller's value, which must outlive it.
 */
#include "config/json_value.h"

#include "base/json_text.h"

namespace config {

tl::expected<host::Json, std::string> parse_json_value(std::string_view text)
{
    return base::read_json(text);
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
