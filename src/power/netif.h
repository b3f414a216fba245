#pragma once

#include "base/record.h"
#include "platform/sysinfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace power {

// One address of one interface.
struct NetAddress {
    std::string iface;
    std::string ip;
    uint8_t family = 4;
    uint8_t prefix = 0;
    std::string kind;
    bool operator==(const NetAddress&) const = default;

    static constexpr base::Fields fields {
        "NetAddress",
        base::field("iface", &NetAddress::iface),
        base::field("ip", &NetAddress::ip),
        base::field("family", &NetAddress::family),
        base::field("prefix", &NetAddress::prefix),
        base::field("kind", &NetAddress::kind),
    };
};

struct HostAddresses {
    std::optional<std::string> hostname;
    std::vector<NetAddress> addrs;
    bool operator==(const HostAddresses&) const = default;

    static constexpr base::Fields fields {
        "HostAddresses",
        base::field("hostname", &HostAddresses::hostname),
        base::field("addrs", &HostAddresses::addrs),
    };
};

// "private", "cgnat", "uniqueLocal", "public" or "linkLocal"; nothing for a
// loopback address or a text that is no address.
std::optional<std::string> address_kind(std::string_view ip, uint8_t family);
// 0 physical, 1 unknown, 2 virtual, from the interface's name.
int interface_class(std::string_view iface);
// Classifies and orders the addresses, best first.
std::vector<NetAddress> order_addresses(const std::vector<platform::InterfaceAddress>& listed);
std::string netif_log_line(const std::vector<NetAddress>& addrs);
// local_ips: the host name and the ordered addresses, read afresh.
HostAddresses local_ips();

} // namespace power
