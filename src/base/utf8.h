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
// The same; bytes that are valid UTF-8 already come back as they are, not copied.
std::string decode_utf8_lossy(std::string&& bytes);

// Cutting texts to a length. A character is what read_utf8 steps over: a
// scalar value, or one invalid sequence, so a cut never splits either.

// `position` moved back to the start of the character that holds it; the
// text's end for a position at or past it.
size_t utf8_cut_point(std::string_view text, size_t position);
size_t utf8_character_count(std::string_view text);
// The longest prefix of at most `max_bytes` bytes.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);
// The first and the last `count` characters (the whole text when shorter).
std::string_view utf8_first_characters(std::string_view text, size_t count);
std::string_view utf8_last_characters(std::string_view text, size_t count);

} // namespace base
