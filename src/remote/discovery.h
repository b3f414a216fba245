#pragma once

#include "remote/device_store.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

inline constexpr std::string_view COMPANION_SERVICE_TYPE = "_companion-link._tcp.local.";
inline constexpr uint16_t MDNS_PORT = 5353;

// A service the browser resolved: its full name, SRV port, IPv4 addresses
// and TXT properties (key, and the value when it has one).
struct ResolvedService {
    std::string full_name;
    uint16_t port = 0;
    std::vector<std::array<uint8_t, 4>> ipv4;
    std::vector<std::pair<std::string, std::optional<std::string>>> txt;
};

// The TXT property by key, keys compared without regard to ASCII case; an
// empty text for a key without a value or with a value that is not UTF-8.
std::optional<std::string> txt_property(const ResolvedService& service, std::string_view key);

// The TVs among the resolved services, in the order they came (a later
// resolution of a name replaces the earlier one in place), then sorted by name.
Devices companion_devices_from(const std::vector<ResolvedService>& services);

// The mDNS answers of one packet, merged into what was gathered so far.
class MdnsGatherer {
public:
    explicit MdnsGatherer(std::string service_type);
    // False for a packet that is not a well-formed DNS message.
    bool add_packet(std::span<const uint8_t> packet);
    // Every instance of the type with its SRV, TXT and an address known.
    std::vector<ResolvedService> resolved() const;

private:
    struct Srv {
        std::string target;
        uint16_t port = 0;
    };
    std::string m_type;
    std::vector<std::string> m_instances;
    std::vector<std::pair<std::string, Srv>> m_srv;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::optional<std::string>>>>> m_txt;
    std::vector<std::pair<std::string, std::array<uint8_t, 4>>> m_addresses;
};

// The query for PTR records of a service type ("_x._tcp.local.").
std::vector<uint8_t> mdns_query(std::string_view service_type);

// Our own querier on UDP 5353: asks for the type's PTR records now and again
// and gathers what answers until the duration ends.
tl::expected<std::vector<ResolvedService>, std::string> mdns_browse(std::string_view service_type, std::chrono::nanoseconds duration);

// The TVs of the companion-link service; errors begin "mDNS: ".
tl::expected<Devices, std::string> browse_companion_devices(std::chrono::nanoseconds duration);

} // namespace remote
