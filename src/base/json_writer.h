#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

namespace base {

// The text Json::dump(indent, ' ', false, handler) gives, and what it throws,
// with each string escaped in bulk: the runs between the bytes that need an
// escape are copied whole, so a long text is written at the speed of a copy.
// `indent` below zero writes the compact form.
std::string write_json(const Json& value, int indent = -1, Json::error_handler_t handler = Json::error_handler_t::replace);

// Appends `text` as a JSON string literal, quotes included, as write_json
// writes strings.
void append_json_string(std::string& out, std::string_view text, Json::error_handler_t handler = Json::error_handler_t::replace);

} // namespace base
