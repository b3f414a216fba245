#pragma once

#include <cstdint>
#include <string_view>

namespace base {

// The reason phrase of an HTTP status code ("Not Found"); empty for a code
// without one.
std::string_view http_status_text(uint16_t status);

} // namespace base
