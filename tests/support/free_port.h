#pragma once

#include "platform/net_sockets.h"

#include <cstdint>

namespace test_support {

// A port free for both UDP and TCP on every address (the LAN service takes
// the same number for both); 0 when none was found.
inline uint16_t port_free_for_udp_and_tcp()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto probe = platform::UdpSocket::bind(platform::ipv4_address(0, 0));
        if (probe && platform::TcpListener::bind(platform::ipv4_address(0, probe->local_port())))
            return probe->local_port();
    }
    return 0;
}

} // namespace test_support
