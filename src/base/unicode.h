#pragma once

#include <string>
#include <string_view>

namespace base {

// The text trimmed of Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);
// Letters and digits of any script.
bool is_unicode_alphanumeric(char32_t code_point);
// Every scalar value lowered by the C.UTF-8 tables; invalid bytes are kept.
std::string unicode_lowercase(std::string_view text);

} // namespace base
