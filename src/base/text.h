#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// ASCII case folding: bytes outside A-Z are left as they are, so UTF-8 text
// passes through unchanged.
constexpr char ascii_lower(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}
std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

// The text without blanks (spaces and tabs) at either end.
std::string_view trim_blanks(std::string_view text);
// The text without the characters of `leading` at its start and those of
// `trailing` at its end.
std::string_view trim_characters(std::string_view text, std::string_view leading, std::string_view trailing);

// The pieces of the text between any of the `separators`, empty ones left out.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators);

// The text with its control characters (C0 and DEL) written as escapes:
// \n, \r, \t, \0, the others as \u{1b}; each character of `also` gets a
// backslash before it.
std::string escape_controls(std::string_view text, std::string_view also = {});

} // namespace base
