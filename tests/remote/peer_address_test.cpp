/*
 * Checks how a typed peer address becomes a device record, and which texts are turned down. Two
 * helpers lay out the expected socket address byte by byte, so the parser's answer is compared
 * with a value it had no part in making. One table holds texts that must parse, with the name and
 * address they should give; the other holds texts that must give an empty result. A text without a
 * port is expected to come back with port 49153.
 */
#include "remote/peer_address.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

remote::SocketAddress v4(std::array<uint8_t, 4> octets, uint16_t port)
{
    remote::SocketAddress address;
    std::copy(octets.begin(), octets.end(), address.bytes.begin());
    address.port = port;
    return address;
}

// Splits each group high byte first: 0xfe80 as the first group gives bytes[0] = 0xfe and bytes[1]
// = 0x80. The scope stays 0 for texts that name no zone.
remote::SocketAddress v6(std::array<uint16_t, 8> groups, uint16_t port, uint32_t scope_id = 0)
{
    remote::SocketAddress address;
    address.v6 = true;
    for (size_t index = 0; index < 8; ++index) {
        address.bytes[2 * index] = static_cast<uint8_t>(groups[index] >> 8);
        address.bytes[2 * index + 1] = static_cast<uint8_t>(groups[index] & 0xFF);
    }
    address.port = port;
    address.scope_id = scope_id;
    return address;
}

TEST(PeerAddress, literal_addresses_with_or_without_port)
{
    struct Case {
        std::string text;
        std::string name;
        remote::SocketAddress address;
    };
    const std::vector<Case> cases = {
        { "  \t192.168.1.40 \t", "192.168.1.40", v4({ 192, 168, 1, 40 }, 49153) },
        { "192.168.1.40:7000", "192.168.1.40:7000", v4({ 192, 168, 1, 40 }, 7000) },
        { "0.0.0.0", "0.0.0.0", v4({ 0, 0, 0, 0 }, 49153) },
        { "255.255.255.255:65535", "255.255.255.255:65535", v4({ 255, 255, 255, 255 }, 65535) },
        { "10.0.0.1:00080", "10.0.0.1:00080", v4({ 10, 0, 0, 1 }, 80) },
        { "10.0.0.1:0", "10.0.0.1:0", v4({ 10, 0, 0, 1 }, 0) },
        { "\u3000\u00a010.0.0.1\u2028\u0085", "10.0.0.1", v4({ 10, 0, 0, 1 }, 49153) },
        { "fe80::1", "fe80::1", v6({ 0xfe80, 0, 0, 0, 0, 0, 0, 1 }, 49153) },
        { "[fe80::1%7]:49153", "[fe80::1%7]:49153", v6({ 0xfe80, 0, 0, 0, 0, 0, 0, 1 }, 49153, 7) },
        { "[::1]:0", "[::1]:0", v6({ 0, 0, 0, 0, 0, 0, 0, 1 }, 0) },
        { "[::1%007]:80", "[::1%007]:80", v6({ 0, 0, 0, 0, 0, 0, 0, 1 }, 80, 7) },
        { "[::1%4294967295]:80", "[::1%4294967295]:80", v6({ 0, 0, 0, 0, 0, 0, 0, 1 }, 80, 4294967295u) },
        { "::", "::", v6({ 0, 0, 0, 0, 0, 0, 0, 0 }, 49153) },
        { "::ffff:1.2.3.4", "::ffff:1.2.3.4", v6({ 0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304 }, 49153) },
        { "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", v6({ 1, 2, 3, 4, 5, 6, 7, 8 }, 49153) },
        { "1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::", v6({ 1, 2, 3, 4, 5, 6, 7, 0 }, 49153) },
        { "::2:3:4:5:6:7:8", "::2:3:4:5:6:7:8", v6({ 0, 2, 3, 4, 5, 6, 7, 8 }, 49153) },
        { "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:1.2.3.4", v6({ 1, 2, 3, 4, 5, 6, 0x0102, 0x0304 }, 49153) },
        { "ABCD:ef01::0001", "ABCD:ef01::0001", v6({ 0xabcd, 0xef01, 0, 0, 0, 0, 0, 1 }, 49153) },
        { "[1::2:3]:9", "[1::2:3]:9", v6({ 1, 0, 0, 0, 0, 0, 2, 3 }, 9) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        auto device = remote::parse_peer_address(test.text);
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->name, test.name);
        // An address alone says nothing about who answers there, so id and model must stay empty
        // rather than hold a made-up value.
        EXPECT_EQ(device->id, std::nullopt);
        EXPECT_EQ(device->model, std::nullopt);
        EXPECT_EQ(device->address, test.address);
        EXPECT_EQ(device->address.flowinfo, 0u);
    }
}

TEST(PeerAddress, anything_else_is_no_address)
{
    // Near misses of the accepted forms. A leading zero is refused in an octet though a port may
    // have one, and brackets or a zone need a port after them. "::" has to stand for at least one
    // group: "1:2:3:4:5:6:7::" parses, but eight groups followed by "::" do not.
    const std::vector<std::string> cases = {
        "",
        "   ",
        "\u3000",
        "192.168.001.40",
        "01.2.3.4",
        "192.168.1.40:65536",
        "192.168.1.40:99999999999999999999",
        "televisor.local",
        "localhost:7000",
        "fe80::1%7",
        "[fe80::1]",
        "[fe80::1]:",
        "1.2.3",
        "1.2.3.4.5",
        "256.1.1.1",
        "1.2.3.4:",
        ":80",
        "1.2.3.4:+80",
        "1.2.3.4 :80",
        "1.2.3.4:-1",
        "1:2:3:4:5:6:7:8:9",
        "1::2::3",
        "12345::",
        "1:2:3:4:5:6:7:8::",
        "::1.2.3.4:5",
        ":::",
        "1.2.3.4::",
        "1.2.3.4::5",
        "[1.2.3.4]:80",
        "[::1%]:80",
        "[::1%4294967296]:80",
        "[::1%x]:80",
        "::ffff:1.2.3.04",
        "1:2:3:4:5:6:7:1.2.3.4",
        "1:2:3:4:5:6:7:8:1.2.3.4",
        "1:2:3:4:5:6:7",
        ":1:2:3:4:5:6:7",
        "1:2:3:4:5:6:7:",
        "g::1",
        "[::1] :80",
        "[ ::1]:80",
        "::1.2.3",
        "0x7f.0.0.1",
        "1.2.3.4\xFF",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(remote::parse_peer_address(text), std::nullopt);
    }
}

} // namespace
