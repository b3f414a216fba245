#include "remote/peer_address.h"

#include "base/unicode.h"

#include <algorithm>

namespace remote {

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
                if (max_digits && digit_count > *max_digits)
                    return std::nullopt;
                value = value * radix + *digit;
                if (value > max_value)
                    return std::nullopt;
            }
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
            if (head_size < 8) {
                // A dotted part ends the address, so it cannot come before "::".
                if (head_ends_in_ipv4 || !read_char(':') || !read_char(':'))
                    return std::nullopt;
                // "::" stands for at least one zero group.
                std::array<uint16_t, 7> tail {};
                size_t tail_limit = 8 - (head_size + 1);
                auto [tail_size, tail_ends_in_ipv4] = read_groups(tail.data(), tail_limit);
                (void)tail_ends_in_ipv4;
                for (size_t index = 0; index < tail_size; ++index)
                    head[8 - tail_size + index] = tail[index];
            }
            std::array<uint8_t, 16> bytes {};
            for (size_t index = 0; index < 8; ++index) {
                bytes[2 * index] = static_cast<uint8_t>(head[index] >> 8);
                bytes[2 * index + 1] = static_cast<uint8_t>(head[index] & 0xFF);
            }
            return bytes;
        });
    }

    std::optional<uint16_t> read_port()
    {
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
    AddressReader reader(text);
    auto bytes = reader.read_ipv6();
    if (bytes && reader.at_end())
        return ipv6_address(*bytes, DEFAULT_PEER_PORT, 0);
    return std::nullopt;
}

} // namespace

std::optional<DiscoveredDevice> parse_peer_address(std::string_view text)
{
    std::string_view trimmed = base::trim_white_space(text);
    auto address = read_socket_address(trimmed);
    if (!address)
        address = read_bare_address(trimmed);
    if (!address)
        return std::nullopt;
    return DiscoveredDevice { std::string(trimmed), std::nullopt, std::nullopt, *address };
}

} // namespace remote
