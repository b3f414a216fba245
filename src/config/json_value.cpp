#include "config/json_value.h"

namespace config {

tl::expected<host::Json, std::string> parse_json_value(std::string_view text)
{
    try {
        // Strict: the whole text must be consumed, comments are not JSON.
        return host::Json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const host::Json::exception& failure) {
        return tl::unexpected(std::string(failure.what()));
    }
}

} // namespace config
