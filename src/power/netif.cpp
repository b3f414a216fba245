#include "power/netif.h"

#include "host/log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <fmt/format.h>
#include <netinet/in.h>
#include <tuple>

namespace power {

namespace {

constexpr std::array<std::string_view, 27> VIRTUAL_MARKERS = { "utun", "awdl", "llw", "bridge", "vmnet", "anpi", "gif", "stf", "tun", "tap",
    "docker", "veth", "virbr", "br-", "wg", "zt", "vethernet", "virtualbox", "vmware", "hyper-v", "teredo", "isatap", "tailscale",
    "wireguard", "zerotier", "loopback", "pseudo-interface" };
constexpr std::array<std::string_view, 13> PHYSICAL_MARKERS
    = { "wi-fi", "wifi", "ethernet", "wlan", "wlp", "enp", "eno", "eth", "en0", "en1", "en2", "en3", "en4" };

int kind_rank(std::string_view kind)
{
    if (kind == "private")
        return 0;
    if (kind == "cgnat")
        return 1;
    if (kind == "uniqueLocal")
        return 2;
    if (kind == "public")
        return 3;
    return 4;
}

} // namespace

std::optional<std::string> address_kind(std::string_view ip, uint8_t family)
{
    std::string text(ip);
    if (family == 4) {
        in_addr address {};
        if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
            return std::nullopt;
        uint32_t value = ntohl(address.s_addr);
        uint8_t first = static_cast<uint8_t>(value >> 24);
        uint8_t second = static_cast<uint8_t>(value >> 16);
        if (first == 127)
            return std::nullopt;
        if (first == 169 && second == 254)
            return "linkLocal";
        if (first == 10)
            return "private";
        if (first == 100 && second >= 64 && second <= 127)
            return "cgnat";
        if (first == 172 && second >= 16 && second <= 31)
            return "private";
        if (first == 192 && second == 168)
            return "private";
        return "public";
    }
    in6_addr address {};
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1)
        return std::nullopt;
    const auto* bytes = address.s6_addr;
    bool loopback = std::all_of(bytes, bytes + 15, [](uint8_t byte) { return byte == 0; }) && bytes[15] == 1;
    if (loopback)
        return std::nullopt;
    uint16_t head = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    if ((head & 0xffc0) == 0xfe80)
        return "linkLocal";
    if (bytes[0] == 0xfc || bytes[0] == 0xfd)
        return "uniqueLocal";
    return "public";
}

int interface_class(std::string_view iface)
{
    std::string lowered(iface);
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    auto contains = [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; };
    if (std::any_of(VIRTUAL_MARKERS.begin(), VIRTUAL_MARKERS.end(), contains))
        return 2;
    if (std::any_of(PHYSICAL_MARKERS.begin(), PHYSICAL_MARKERS.end(), contains))
        return 0;
    return 1;
}

std::vector<NetAddress> order_addresses(const std::vector<platform::InterfaceAddress>& listed)
{
    std::vector<NetAddress> addrs;
    for (const auto& each : listed) {
        if (auto kind = address_kind(each.ip, each.family))
            addrs.push_back({ each.iface, each.ip, each.family, each.prefix, *kind });
    }
    std::stable_sort(addrs.begin(), addrs.end(), [](const NetAddress& left, const NetAddress& right) {
        auto key = [](const NetAddress& address) {
            return std::tuple(
                kind_rank(address.kind), interface_class(address.iface), address.family == 4 ? 0 : 1, std::string_view(address.ip));
        };
        return key(left) < key(right);
    });
    return addrs;
}

std::string netif_log_line(const std::vector<NetAddress>& addrs)
{
    std::string best = addrs.empty() ? "ninguna" : fmt::format("{} en {} ({})", addrs.front().ip, addrs.front().iface, addrs.front().kind);
    return fmt::format("netif: {} dirección(es) local(es), mejor = {}", addrs.size(), best);
}

HostAddresses local_ips()
{
    HostAddresses result;
    result.hostname = platform::host_name();
    result.addrs = order_addresses(platform::list_interface_addresses());
    host::log_info("desktop_lib::netif", netif_log_line(result.addrs));
    return result;
}

} // namespace power
