#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base {

Utf8Step read_utf8(std::string_view text, size_t position)
{
    auto byte = [&](size_t index) { return static_cast<uint8_t>(text[index]); };
    uint8_t lead = byte(position);
    if (lead < 0x80)
        return { lead, 1 };

    size_t continuation_count = 0;
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_count = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_count = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED)
            second_high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_count = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F; // nothing above U+10FFFF
    } else {
        return { std::nullopt, 1 };
    }

    for (size_t index = 1; index <= continuation_count; ++index) {
        if (position + index >= text.size())
            return { std::nullopt, index };
        uint8_t next = byte(position + index);
        uint8_t low = index == 1 ? second_low : 0x80;
        uint8_t high = index == 1 ? second_high : 0xBF;
        if (next < low || next > high)
            return { std::nullopt, index };
        value = (value << 6) | (next & 0x3F);
    }
    return { value, continuation_count + 1 };
}

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text)
{
    for (size_t position = 0; position < text.size();) {
        // ASCII eight bytes at a time: no byte of the word has its top bit.
        uint64_t word;
        if (text.size() - position >= sizeof word) {
            std::memcpy(&word, text.data() + position, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                position += sizeof word;
                continue;
            }
        }
        auto step = read_utf8(text, position);
        if (!step.code_point)
            return false;
        position += step.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string&& bytes)
{
    if (is_valid_utf8(bytes))
        return std::move(bytes);
    return decode_utf8_lossy(std::string_view(bytes));
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (size_t position = 0; position < bytes.size();) {
        // ASCII runs, most of a response body, are copied whole.
        size_t run = position;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80)
            ++run;
        if (run > position) {
            text.append(bytes.substr(position, run - position));
            position = run;
            continue;
        }
        auto step = read_utf8(bytes, position);
        if (step.code_point)
            text.append(bytes.substr(position, step.length));
        else
            append_utf8(text, 0xFFFD);
        position += step.length;
    }
    return text;
}

size_t utf8_cut_point(std::string_view text, size_t position)
{
    if (position >= text.size())
        return text.size();
    auto is_continuation = [&](size_t index) { return (static_cast<uint8_t>(text[index]) & 0xC0) == 0x80; };
    size_t start = position;
    while (start > 0 && position - start < 3 && is_continuation(start))
        --start;
    // A stray continuation byte is a character of its own.
    if (start < position && start + read_utf8(text, start).length <= position)
        return position;
    return start;
}

size_t utf8_character_count(std::string_view text)
{
    size_t count = 0;
    for (size_t position = 0; position < text.size(); ++count)
        position += read_utf8(text, position).length;
    return count;
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes)
{
    return text.substr(0, utf8_cut_point(text, max_bytes));
}

namespace {

size_t offset_of_character(std::string_view text, size_t count)
{
    size_t position = 0;
    for (size_t index = 0; index < count && position < text.size(); ++index)
        position += read_utf8(text, position).length;
    return position;
}

} // namespace

std::string_view utf8_first_characters(std::string_view text, size_t count)
{
    return text.substr(0, offset_of_character(text, count));
}

std::string_view utf8_last_characters(std::string_view text, size_t count)
{
    size_t total = utf8_character_count(text);
    return total <= count ? text : text.substr(offset_of_character(text, total - count));
}

} // namespace base
