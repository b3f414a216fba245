#pragma once

#include "platform/tcp_stream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remote {

// A TV's address is the address its stream connects to.
using SocketAddress = platform::StreamAddress;

// A TV the remote control knows of: found by the scan, or typed as an address.
struct DiscoveredDevice {
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> model;
    SocketAddress address;
    bool operator==(const DiscoveredDevice&) const = default;
};

inline constexpr uint16_t DEFAULT_PEER_PORT = 49153;

// A literal IP address as typed, with or without a port ("1.2.3.4",
// "1.2.3.4:7000", "fe80::1", "[fe80::1%7]:7000"); host names are never
// looked up. The name is the text trimmed of Unicode white space.
std::optional<DiscoveredDevice> parse_peer_address(std::string_view text);

} // namespace remote
