/*
 * Text helpers for file names, paths and peer addresses. read_utf8 is the base of most of them:
 * the validity check, the file name filters and the white space trimming all walk the text by the
 * step length it returns, which is at least one byte even for invalid input. Path splitting uses
 * the validity check on each component. parse_peer_address trims its input and tries an address
 * with a port, then a bare address that gets the default port, both through AddressReader, whose
 * readings put the position back when they fail.
 */
#include "shell/utils.h"

#include <clocale>
#include <cwctype>
#include <functional>
#include <locale.h>

namespace shell {

// Decodes the character starting at `position`, which must be inside the text. When there is no
// code point, the length tells how many bytes form the invalid piece, so a caller can add it and
// go on.
Utf8Step read_utf8(std::string_view text, size_t position)
{
    // char may be signed, so bytes from 0x80 up are converted before they are compared or shifted.
    auto byte = [&](size_t index) { return static_cast<uint8_t>(text[index]); };
    uint8_t lead = byte(position);
    if (lead < 0x80)
        return { lead, 1 };

    size_t continuation_count = 0;
    // Only the second byte can have a narrower range than 0x80 to 0xBF; the lead byte decides it,
    // and this is what shuts out overlong forms, surrogates and values that are too large.
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    char32_t value = 0;
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which have a
    // one-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_count = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_count = 2;
        value = lead & 0x0F;
        // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, which fits in two
        // bytes.
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED)
            second_high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_count = 3;
        value = lead & 0x07;
        // Likewise, 0xF0 followed by a byte below 0x90 would give a value under U+10000.
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F; // nothing above U+10FFFF
    } else {
        return { std::nullopt, 1 };
    }

    for (size_t index = 1; index <= continuation_count; ++index) {
        // The text ends inside a sequence: the bytes matched so far are the invalid piece, so a
        // final E2 82 gives length 2.
        if (position + index >= text.size())
            return { std::nullopt, index };
        uint8_t next = byte(position + index);
        uint8_t low = index == 1 ? second_low : 0x80;
        uint8_t high = index == 1 ? second_high : 0xBF;
        // The offending byte is not counted and gets read again as a possible start: in E2 41 the
        // length is 1 and the next step yields "A".
        if (next < low || next > high)
            return { std::nullopt, index };
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return { value, continuation_count + 1 };
}

// The number of bytes follows from the size of the value: 0xE9 is below 0x800 and becomes C3 A9.
// Surrogates and values above U+10FFFF are not checked for, so the caller has to pass a scalar
// value.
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
        auto step = read_utf8(text, position);
        if (!step.code_point)
            return false;
        position += step.length;
    }
    return true;
}

bool is_unicode_alphanumeric(char32_t code_point)
{
    // The classification tables of the C.UTF-8 locale, independent of the
    // process's own locale.
    static locale_t unicode_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // If the locale cannot be created, only ASCII letters and digits are accepted, so accented
    // letters are then filtered out by the sanitizers.
    if (!unicode_locale)
        return code_point < 0x80 && std::iswalnum(static_cast<wint_t>(code_point));
    return iswalnum_l(static_cast<wint_t>(code_point), unicode_locale);
}

namespace {

// Calls `keep` for each scalar value; an invalid sequence counts as one
// rejected character per byte.
std::string filter_characters(std::string_view text, const std::function<bool(char32_t)>& keep, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        auto step = read_utf8(text, position);
        // Kept characters are copied as their original bytes, without being encoded again.
        if (step.code_point && keep(*step.code_point)) {
            out.append(text.substr(position, step.length));
        } else {
            // A valid but unwanted character gives one replacement whatever its byte length, so
            // "€" becomes a single "_" in a stem, while a truncated E2 82 becomes two.
            size_t rejected = step.code_point ? 1 : step.length;
            for (size_t count = 0; count < rejected; ++count)
                out.append(replacement);
        }
        position += step.length;
    }
    return out;
}

} // namespace

// Dots and slashes are replaced too, so "a/b.c" becomes "a_b_c". An empty stem stays empty.
std::string sanitize_file_stem(std::string_view stem)
{
    return filter_characters(
        stem,
        [](char32_t code_point) {
            return code_point == ' ' || code_point == '-' || code_point == '_' || is_unicode_alphanumeric(code_point);
        },
        "_");
}

// Unwanted characters vanish instead of being replaced: "tar.gz" becomes "targz", and an extension
// of punctuation alone becomes empty.
std::string sanitize_file_ext(std::string_view extension)
{
    return filter_characters(extension, is_unicode_alphanumeric, "");
}

// Repeated and trailing slashes produce no empty components, so "/a//b/" gives "/", "a" and "b".
// The components "." and ".." are returned as they stand, without being resolved.
std::vector<std::string> path_components(std::string_view path)
{
    std::vector<std::string> components;
    size_t position = 0;
    if (!path.empty() && path.front() == '/') {
        components.emplace_back("/");
        // For a path made of slashes alone this is npos, which the loop condition catches, leaving
        // just "/".
        position = path.find_first_not_of('/');
    }
    while (position != std::string_view::npos && position < path.size()) {
        size_t end = path.find('/', position);
        std::string_view component = path.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        // The list ends before the first component that is not valid UTF-8; the components already
        // collected are still returned.
        if (!is_valid_utf8(component))
            break;
        components.emplace_back(component);
        position = end == std::string_view::npos ? end : path.find_first_not_of('/', end);
    }
    return components;
}

namespace {

// A reader of the address grammar over the trimmed text; every reading
// either succeeds or leaves the position where it was.
class AddressReader {
public:
    explicit AddressReader(std::string_view text)
        : m_text(text)
    {
    }

    bool at_end() const { return m_position == m_text.size(); }

    // `reading` must return something that tests false on failure, such as an optional. Calls can
    // be nested: each level restores the position it started from, so an outer failure also undoes
    // inner readings that succeeded.
    template<class Reading> auto atomically(Reading reading) -> decltype(reading())
    {
        size_t saved = m_position;
        auto result = reading();
        if (!result)
            m_position = saved;
        return result;
    }

    bool read_char(char expected)
    {
        if (m_position < m_text.size() && m_text[m_position] == expected) {
            ++m_position;
            return true;
        }
        return false;
    }

    // Digits of `radix`; at most `max_digits` of them when given; a value
    // above `max_value` fails, and so does a leading zero unless allowed.
    std::optional<uint64_t> read_number(unsigned radix, std::optional<size_t> max_digits, bool allow_zero_prefix, uint64_t max_value)
    {
        return atomically([&]() -> std::optional<uint64_t> {
            bool leading_zero = m_position < m_text.size() && m_text[m_position] == '0';
            uint64_t value = 0;
            size_t digit_count = 0;
            while (m_position < m_text.size()) {
                auto digit = digit_value(m_text[m_position], radix);
                if (!digit)
                    break;
                ++m_position;
                ++digit_count;
                // One digit too many fails the whole number instead of ending it, so "1234" is
                // refused with a limit of 3 and not read as 123.
                if (max_digits && digit_count > *max_digits)
                    return std::nullopt;
                // Cannot overflow: `value` is at most `max_value` before the step, which the
                // callers keep within 32 bits, and the radix is at most 16.
                value = value * radix + *digit;
                if (value > max_value)
                    return std::nullopt;
            }
            // "0" itself is accepted in either mode; "01" is refused as an octet but allowed in a
            // port.
            if (digit_count == 0 || (!allow_zero_prefix && leading_zero && digit_count > 1))
                return std::nullopt;
            return value;
        });
    }

    std::optional<std::array<uint8_t, 4>> read_ipv4()
    {
        return atomically([&]() -> std::optional<std::array<uint8_t, 4>> {
            std::array<uint8_t, 4> octets {};
            for (size_t index = 0; index < 4; ++index) {
                if (index > 0 && !read_char('.'))
                    return std::nullopt;
                auto octet = read_number(10, 3, false, 255);
                if (!octet)
                    return std::nullopt;
                octets[index] = static_cast<uint8_t>(*octet);
            }
            return octets;
        });
    }

    std::optional<std::array<uint8_t, 16>> read_ipv6()
    {
        return atomically([&]() -> std::optional<std::array<uint8_t, 16>> {
            std::array<uint16_t, 8> head {};
            auto [head_size, head_ends_in_ipv4] = read_groups(head.data(), 8);
            // With eight groups read the address is complete, and a "::" after them is left unread
            // for the caller to trip over.
            if (head_size < 8) {
                // A dotted part ends the address, so it cannot come before "::".
                if (head_ends_in_ipv4 || !read_char(':') || !read_char(':'))
                    return std::nullopt;
                // "::" stands for at least one zero group.
                std::array<uint16_t, 7> tail {};
                // One group is set aside for the "::". In "fe80::1" the head has 1 group, so the
                // tail may have up to 6.
                size_t tail_limit = 8 - (head_size + 1);
                auto [tail_size, tail_ends_in_ipv4] = read_groups(tail.data(), tail_limit);
                (void)tail_ends_in_ipv4;
                // The tail is aligned to the end: for "fe80::1" its single group lands in head[7].
                // The groups between keep the zeros they were initialised with.
                for (size_t index = 0; index < tail_size; ++index)
                    head[8 - tail_size + index] = tail[index];
            }
            std::array<uint8_t, 16> bytes {};
            for (size_t index = 0; index < 8; ++index) {
                // High byte first, which is network order: group 0xFE80 becomes the bytes FE and
                // 80.
                bytes[2 * index] = static_cast<uint8_t>(head[index] >> 8);
                bytes[2 * index + 1] = static_cast<uint8_t>(head[index] & 0xFF);
            }
            return bytes;
        });
    }

    std::optional<uint16_t> read_port()
    {
        // The number of digits is unlimited and leading zeros are allowed, so "00080" is port 80.
        // Port 0 is accepted; 65536 fails.
        auto port = read_number(10, std::nullopt, true, 65535);
        if (!port)
            return std::nullopt;
        return static_cast<uint16_t>(*port);
    }

    std::optional<uint32_t> read_scope()
    {
        auto scope = read_number(10, std::nullopt, true, UINT32_MAX);
        if (!scope)
            return std::nullopt;
        return static_cast<uint32_t>(*scope);
    }

private:
    static std::optional<unsigned> digit_value(char character, unsigned radix)
    {
        unsigned value;
        if (character >= '0' && character <= '9')
            value = static_cast<unsigned>(character - '0');
        else if (character >= 'a' && character <= 'f')
            value = static_cast<unsigned>(character - 'a' + 10);
        else if (character >= 'A' && character <= 'F')
            value = static_cast<unsigned>(character - 'A' + 10);
        else
            return std::nullopt;
        // In decimal the letters have values from 10 up and are refused here, which ends the
        // number.
        if (value >= radix)
            return std::nullopt;
        return value;
    }

    // Up to `limit` groups separated by ":"; a dotted IPv4 address may take
    // the place of the last two. Answers how many groups were read and
    // whether a dotted address ended them.
    std::pair<size_t, bool> read_groups(uint16_t* groups, size_t limit)
    {
        for (size_t index = 0; index < limit; ++index) {
            if (index + 1 < limit) {
                auto ipv4 = atomically([&]() -> std::optional<std::array<uint8_t, 4>> {
                    if (index > 0 && !read_char(':'))
                        return std::nullopt;
                    return read_ipv4();
                });
                if (ipv4) {
                    groups[index] = static_cast<uint16_t>(((*ipv4)[0] << 8) | (*ipv4)[1]);
                    groups[index + 1] = static_cast<uint16_t>(((*ipv4)[2] << 8) | (*ipv4)[3]);
                    return { index + 2, true };
                }
            }
            // The separator and the group are read as one unit. At the "::" of "1::2" the first
            // colon matches but no digit follows, so both colons are given back for read_ipv6 to
            // find.
            auto group = atomically([&]() -> std::optional<uint64_t> {
                if (index > 0 && !read_char(':'))
                    return std::nullopt;
                return read_number(16, 4, true, 0xFFFF);
            });
            if (!group)
                return { index, false };
            groups[index] = static_cast<uint16_t>(*group);
        }
        return { limit, false };
    }

    std::string_view m_text;
    size_t m_position = 0;
};

// Fills the first four bytes only; the remaining fields keep the defaults of SocketAddress.
SocketAddress ipv4_address(const std::array<uint8_t, 4>& octets, uint16_t port)
{
    SocketAddress address;
    std::copy(octets.begin(), octets.end(), address.bytes.begin());
    address.port = port;
    return address;
}

SocketAddress ipv6_address(const std::array<uint8_t, 16>& bytes, uint16_t port, uint32_t scope_id)
{
    SocketAddress address;
    address.v6 = true;
    address.bytes = bytes;
    address.port = port;
    address.scope_id = scope_id;
    return address;
}

// "a.b.c.d:port" or "[v6%scope]:port", the whole text.
std::optional<SocketAddress> read_socket_address(std::string_view text)
{
    {
        // The IPv4 attempt has its own reader, since a successful octet reading with a bad port
        // would leave the position in the middle of the text.
        AddressReader reader(text);
        auto octets = reader.read_ipv4();
        if (octets && reader.read_char(':')) {
            auto port = reader.read_port();
            if (port && reader.at_end())
                return ipv4_address(*octets, *port);
        }
    }
    AddressReader reader(text);
    if (!reader.read_char('['))
        return std::nullopt;
    auto bytes = reader.read_ipv6();
    if (!bytes)
        return std::nullopt;
    uint32_t scope_id = 0;
    // The scope must be a decimal number: "[fe80::1%2]:80" gives scope 2 and port 80, while an
    // interface name such as "%eth0" is refused.
    if (reader.read_char('%')) {
        auto scope = reader.read_scope();
        if (!scope)
            return std::nullopt;
        scope_id = *scope;
    }
    if (!reader.read_char(']') || !reader.read_char(':'))
        return std::nullopt;
    auto port = reader.read_port();
    if (!port || !reader.at_end())
        return std::nullopt;
    return ipv6_address(*bytes, *port, scope_id);
}

std::optional<SocketAddress> read_bare_address(std::string_view text)
{
    {
        AddressReader reader(text);
        auto octets = reader.read_ipv4();
        if (octets && reader.at_end())
            return ipv4_address(*octets, DEFAULT_PEER_PORT);
    }
    // Without brackets a trailing number belongs to the address: "::1:80" is an address whose last
    // group is 0x80, with the default port. A scope is not read here, so "fe80::1%2" fails the end
    // check.
    AddressReader reader(text);
    auto bytes = reader.read_ipv6();
    if (bytes && reader.at_end())
        return ipv6_address(*bytes, DEFAULT_PEER_PORT, 0);
    return std::nullopt;
}

bool is_white_space(char32_t code_point)
{
    // The range from 0x2000 stops at 0x200A, so the zero-width space U+200B counts as text and is
    // not trimmed.
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 || code_point == 0xA0
        || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 || code_point == 0x2029
        || code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
}

} // namespace

// Finds both ends in one forward pass. The result points into the caller's text and must not
// outlive it.
std::string_view trim_white_space(std::string_view text)
{
    size_t start = std::string_view::npos;
    size_t end = 0;
    for (size_t position = 0; position < text.size();) {
        auto step = read_utf8(text, position);
        // Invalid bytes count as text, so they are kept at the edges as well.
        if (!step.code_point || !is_white_space(*step.code_point)) {
            if (start == std::string_view::npos)
                start = position;
            // Moves on with each character that is not white space, so inner spaces stay: "  a b "
            // has start 2 and end 5, which leaves "a b".
            end = position + step.length;
        }
        position += step.length;
    }
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, end - start);
}

std::optional<DiscoveredDevice> parse_peer_address(std::string_view text)
{
    std::string_view trimmed = trim_white_space(text);
    // No text fits both forms, as one needs a port and the other has no place for it, so trying
    // this one first does not change the result.
    auto address = read_socket_address(trimmed);
    if (!address)
        address = read_bare_address(trimmed);
    if (!address)
        return std::nullopt;
    // The entry carries the trimmed text as it was typed, not a normalised form of the address;
    // the two optional fields stay empty because the text says nothing about them.
    return DiscoveredDevice { std::string(trimmed), std::nullopt, std::nullopt, *address };
}

} // namespace shell
