#include "base/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace base {

namespace {

constexpr uint64_t EVERY_BYTE = 0x0101010101010101ULL;
constexpr uint64_t TOP_BITS = 0x8080808080808080ULL;

// Whether one of the eight bytes is below 0x20, a quote or a backslash.
// Borrows may mark bytes past the first hit, never one before it, so the
// answer is exact; bytes of 0x80 and above are never marked.
bool needs_escape(uint64_t word)
{
    uint64_t control = (word - EVERY_BYTE * 0x20) & ~word;
    uint64_t quote = word ^ (EVERY_BYTE * '"');
    uint64_t backslash = word ^ (EVERY_BYTE * '\\');
    quote = (quote - EVERY_BYTE) & ~quote;
    backslash = (backslash - EVERY_BYTE) & ~backslash;
    return ((control | quote | backslash) & TOP_BITS) != 0;
}

// The same, or one of them is 0x80 and above (UTF-8 to check).
bool needs_work(uint64_t word)
{
    return needs_escape(word) || (word & TOP_BITS) != 0;
}

uint64_t word_at(const unsigned char* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong form,
// no surrogate, nothing past U+10FFFF), or 0.
size_t sequence_length(const unsigned char* at, const unsigned char* end)
{
    auto follows
        = [&](size_t index, unsigned char low, unsigned char high) { return at + index < end && at[index] >= low && at[index] <= high; };
    unsigned char lead = at[0];
    if (lead >= 0xc2 && lead <= 0xdf)
        return follows(1, 0x80, 0xbf) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
        unsigned char high = lead == 0xed ? 0x9f : 0xbf;
        return follows(1, low, high) && follows(2, 0x80, 0xbf) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
        return follows(1, low, high) && follows(2, 0x80, 0xbf) && follows(3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

// How many bytes each byte takes in a literal: its escape's length below
// 0x20 and for the quote and the backslash, else 1 (itself).
constexpr std::array<uint8_t, 256> ESCAPED_LENGTH = [] {
    std::array<uint8_t, 256> lengths {};
    for (size_t byte = 0; byte < lengths.size(); ++byte)
        lengths[byte] = byte < 0x20 ? 6 : 1;
    for (unsigned char byte : { '"', '\\', '\b', '\t', '\n', '\f', '\r' })
        lengths[byte] = 2;
    return lengths;
}();

size_t escaped_length(unsigned char byte)
{
    return ESCAPED_LENGTH[byte];
}

char* write_escape(char* to, unsigned char byte)
{
    char letter = 0;
    switch (byte) {
    case '"':
        letter = '"';
        break;
    case '\\':
        letter = '\\';
        break;
    case '\b':
        letter = 'b';
        break;
    case '\t':
        letter = 't';
        break;
    case '\n':
        letter = 'n';
        break;
    case '\f':
        letter = 'f';
        break;
    case '\r':
        letter = 'r';
        break;
    default:
        break;
    }
    *to++ = '\\';
    if (letter != 0) {
        *to++ = letter;
        return to;
    }
    constexpr char HEX[] = "0123456789abcdef";
    *to++ = 'u';
    *to++ = '0';
    *to++ = '0';
    *to++ = HEX[byte >> 4];
    *to++ = HEX[byte & 0xf];
    return to;
}

void append_indent(std::string& out, int indent, int level)
{
    out += '\n';
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(level), ' ');
}

template<typename Number> void append_integer(std::string& out, Number number)
{
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
}

void append_float(std::string& out, double number)
{
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    // The parser's own shortest form, so the text is the one dump gives.
    char digits[64];
    char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

// False for a value this writer leaves to dump (binary, discarded).
bool write_value(std::string& out, const Json& value, int indent, int level, Json::error_handler_t handler)
{
    switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array: {
        bool object = value.is_object();
        if (value.empty()) {
            out += object ? "{}" : "[]";
            return true;
        }
        out += object ? '{' : '[';
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!first)
                out += ',';
            first = false;
            if (indent >= 0)
                append_indent(out, indent, level + 1);
            if (object) {
                append_json_string(out, member.key(), handler);
                out += indent >= 0 ? ": " : ":";
            }
            if (!write_value(out, *member, indent, level + 1, handler))
                return false;
        }
        if (indent >= 0)
            append_indent(out, indent, level);
        out += object ? '}' : ']';
        return true;
    }
    case Json::value_t::string:
        append_json_string(out, value.get_ref<const std::string&>(), handler);
        return true;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case Json::value_t::number_integer:
        append_integer(out, value.get<int64_t>());
        return true;
    case Json::value_t::number_unsigned:
        append_integer(out, value.get<uint64_t>());
        return true;
    case Json::value_t::number_float:
        append_float(out, value.get<double>());
        return true;
    case Json::value_t::null:
        out += "null";
        return true;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        return false;
    }
    return false;
}

} // namespace

void append_json_string(std::string& out, std::string_view text, Json::error_handler_t handler)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    // First the length of the literal, checking the UTF-8 on the way; then
    // the literal, written once into its place: runs are copied whole.
    size_t length = text.size() + 2;
    for (const auto* at = begin; at < end;) {
        if (end - at >= 8) {
            uint64_t word = word_at(at);
            if (!needs_work(word)) {
                at += 8;
                continue;
            }
            if ((word & TOP_BITS) == 0) {
                for (const auto* stop = at + 8; at < stop; ++at)
                    length += escaped_length(*at) - 1;
                continue;
            }
        }
        if (*at < 0x80) {
            length += escaped_length(*at) - 1;
            ++at;
            continue;
        }
        size_t sequence = sequence_length(at, end);
        if (sequence == 0) {
            // dump's own reading of the string: its replacement
            // characters, or its exception.
            out += Json(std::string(text)).dump(-1, ' ', false, handler);
            return;
        }
        at += sequence;
    }
    size_t start = out.size();
    // Room for the rest of a record after a big string too, so neither its
    // closing nor the members after it move the text again.
    if (start + length > out.capacity())
        out.reserve(std::max(start + length + length / 16, 2 * out.capacity()));
    out.resize(start + length);
    char* to = out.data() + start;
    *to++ = '"';
    for (const auto* at = begin; at < end;) {
        if (end - at >= 8 && !needs_escape(word_at(at))) {
            std::memcpy(to, at, 8);
            to += 8;
            at += 8;
            continue;
        }
        for (const auto* stop = std::min(at + 8, end); at < stop; ++at) {
            if (escaped_length(*at) == 1)
                *to++ = static_cast<char>(*at);
            else
                to = write_escape(to, *at);
        }
    }
    *to = '"';
}

std::string write_json(const Json& value, int indent, Json::error_handler_t handler)
{
    std::string out;
    if (!write_value(out, value, indent, 0, handler))
        return value.dump(indent, ' ', false, handler);
    return out;
}

} // namespace base
