#pragma once

#include "host/json.h"

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace config {

// Exactly one JSON value, with JSON white space (blank, tab, CR, LF) allowed
// around it, read by base::read_json: an empty or blank text, trailing
// characters (a second value included), syntax errors and nesting past
// base::MAX_JSON_DEPTH give the reader's description; most callers take any
// error as "absent".
tl::expected<host::Json, std::string> parse_json_value(std::string_view text);

// Whether the text is empty or JSON white space only.
bool is_json_blank(std::string_view text);

// Member `key` of an object; nothing when `value` is no object or lacks it.
const host::Json* json_member(const host::Json& value, std::string_view key);

} // namespace config
