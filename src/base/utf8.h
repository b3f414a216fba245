#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// One step of UTF-8 decoding: a scalar value, or nothing for an invalid
// sequence, whose length is then that of its maximal subpart (at least 1).
struct Utf8Step {
    std::optional<char32_t> code_point;
    size_t length = 1;
};

Utf8Step read_utf8(std::string_view text, size_t position);
void append_utf8(std::string& out, char32_t code_point);
bool is_valid_utf8(std::string_view text);

// UTF-8 with every invalid sequence (each maximal subpart) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

} // namespace base
