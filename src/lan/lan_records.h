/*
 * Plain records, each pairing its members with a constexpr table that binds a text key to a member
 * pointer, so that code walking the table can handle a record without naming its members.
 */
#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lan {

// This machine's network addresses, as the LAN page lists them.

struct NetAddress {
    std::string iface;
    std::string ip;
    uint8_t family = 0;
    uint8_t prefix = 0;
    std::string kind;
    bool operator==(const NetAddress&) const = default;

    // The keys are written apart from the members, so a member added above without a line here
    // stays out of the table.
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

} // namespace lan
