#pragma once

#include "host/json.h"

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace config {

// Exactly one JSON value, with JSON white space (blank, tab, CR, LF) allowed
// around it. An empty or blank text, trailing characters (a second value
// included) and syntax errors give the reader's description; most callers
// take any error as "absent".
tl::expected<host::Json, std::string> parse_json_value(std::string_view text);

} // namespace config
