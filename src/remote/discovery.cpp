/*
 * Finds companion-link devices on the local network over multicast DNS and turns the answers into
 * a device list. browse_companion_devices calls mdns_browse, which blocks for about the given
 * duration while it sends the packet built by mdns_query and hands each received datagram to an
 * MdnsGatherer. The gatherer keeps PTR, SRV, TXT and A records in separate lists, because they may
 * come in different packets and in any order, and resolved joins them by name once listening ends.
 * companion_devices_from then picks the services with a matching model and shapes them into
 * devices. Packet fields are read through DnsReader, which checks bounds before it reads.
 */
#include "remote/discovery.h"

#include "base/utf8.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace remote {

namespace {

constexpr uint16_t TYPE_A = 1;
constexpr uint16_t TYPE_PTR = 12;
constexpr uint16_t TYPE_TXT = 16;
constexpr uint16_t TYPE_SRV = 33;

// Folds only A to Z, without the locale, as DNS names are compared; other bytes must match
// exactly. The size test comes first because std::equal reads as many characters from b as a has.
bool ascii_equal_folded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// DnsReader::name returns names with a final dot, so the service type needs one too or no PTR name
// would equal it.
std::string with_dot(std::string name)
{
    if (name.empty() || name.back() != '.')
        name += '.';
    return name;
}

// A reader of one DNS message, with name compression.
class DnsReader {
public:
    explicit DnsReader(std::span<const uint8_t> packet)
        : m_packet(packet)
    {
    }

    // Reads big-endian, so bytes 01 2C give 300. On failure neither `at` nor `out` changes.
    bool u16(size_t& at, uint16_t& out) const
    {
        if (at + 2 > m_packet.size())
            return false;
        out = static_cast<uint16_t>(m_packet[at] << 8 | m_packet[at + 1]);
        at += 2;
        return true;
    }

    // The dotted name at `at`, ending in "."; `at` moves past it.
    bool name(size_t& at, std::string& out) const
    {
        out.clear();
        size_t position = at;
        bool jumped = false;
        int jumps = 0;
        while (true) {
            if (position >= m_packet.size())
                return false;
            uint8_t length = m_packet[position];
            if ((length & 0xC0) == 0xC0) {
                // The jump limit ends pointer loops: a pointer that targets itself fails on its
                // 33rd jump instead of spinning for good.
                if (position + 1 >= m_packet.size() || ++jumps > 32)
                    return false;
                // The low 14 bits are an offset from the start of the message, so C0 0C continues
                // at byte 12, just after the header.
                size_t target = static_cast<size_t>((length & 0x3F) << 8 | m_packet[position + 1]);
                // The field itself ends right after its first pointer. Later jumps read elsewhere
                // in the packet and must not move `at` again.
                if (!jumped)
                    at = position + 2;
                jumped = true;
                position = target;
                continue;
            }
            // Top bits 01 or 10 mark neither a label nor a pointer. Past this test a length is at
            // most 63.
            if (length & 0xC0)
                return false;
            ++position;
            if (length == 0)
                break;
            // The size of `out` is tested before appending, so a name can pass 1024 by one label
            // at most.
            if (position + length > m_packet.size() || out.size() > 1024)
                return false;
            out.append(reinterpret_cast<const char*>(m_packet.data() + position), length);
            out += '.';
            position += length;
        }
        if (out.empty())
            out = ".";
        if (!jumped)
            at = position;
        return true;
    }

    std::span<const uint8_t> bytes() const { return m_packet; }

private:
    std::span<const uint8_t> m_packet;
};

// The pointer leads into the list itself, so it holds only until the list next grows.
template<class Value> Value* find_entry(std::vector<std::pair<std::string, Value>>& list, std::string_view key)
{
    for (auto& [name, value] : list) {
        if (ascii_equal_folded(name, key))
            return &value;
    }
    return nullptr;
}

template<class Value> const Value* find_entry(const std::vector<std::pair<std::string, Value>>& list, std::string_view key)
{
    for (const auto& [name, value] : list) {
        if (ascii_equal_folded(name, key))
            return &value;
    }
    return nullptr;
}

} // namespace

std::optional<std::string> txt_property(const ResolvedService& service, std::string_view key)
{
    for (const auto& [name, value] : service.txt) {
        if (!ascii_equal_folded(name, key))
            continue;
        // The first matching key decides: if it has no usable value the result is an empty text,
        // and a later duplicate is not tried.
        if (!value || !base::is_valid_utf8(*value))
            return std::string();
        return *value;
    }
    return std::nullopt;
}

Devices companion_devices_from(const std::vector<ResolvedService>& services)
{
    Devices found;
    for (const auto& service : services) {
        auto model = txt_property(service, "rpMd");
        if (!model || model->size() < 7 || !model->starts_with("AppleTV"))
            continue;
        if (service.ipv4.empty())
            continue;
        auto smallest = *std::min_element(service.ipv4.begin(), service.ipv4.end());
        std::string name = service.full_name;
        if (name.size() >= COMPANION_SERVICE_TYPE.size() && name.ends_with(COMPANION_SERVICE_TYPE)) {
            name.resize(name.size() - COMPANION_SERVICE_TYPE.size());
            // Cutting the type from "Salon._companion-link._tcp.local." leaves "Salon.", and this
            // loop drops the separating dot.
            while (!name.empty() && name.back() == '.')
                name.pop_back();
        }
        DiscoveredDevice tv;
        tv.name = std::move(name);
        tv.id = txt_property(service, "rpMRtID");
        tv.model = std::move(model);
        std::copy(smallest.begin(), smallest.end(), tv.address.bytes.begin());
        tv.address.port = service.port;
        auto same = std::find_if(found.begin(), found.end(), [&](const DiscoveredDevice& entry) { return entry.name == tv.name; });
        if (same != found.end())
            *same = std::move(tv);
        else
            found.push_back(std::move(tv));
    }
    std::stable_sort(found.begin(), found.end(), [](const DiscoveredDevice& a, const DiscoveredDevice& b) { return a.name < b.name; });
    return found;
}

MdnsGatherer::MdnsGatherer(std::string service_type)
    : m_type(with_dot(std::move(service_type)))
{
}

// Records are merged as they are read, so when a later one is cut short and this returns false,
// the earlier ones stay gathered.
bool MdnsGatherer::add_packet(std::span<const uint8_t> packet)
{
    DnsReader reader(packet);
    size_t at = 0;
    uint16_t id = 0, flags = 0, questions = 0, answers = 0, authorities = 0, additionals = 0;
    if (!reader.u16(at, id) || !reader.u16(at, flags) || !reader.u16(at, questions) || !reader.u16(at, answers)
        || !reader.u16(at, authorities) || !reader.u16(at, additionals))
        return false;
    // Multicast loopback is on in mdns_browse, so our own queries can arrive here too. They have
    // this bit clear and are passed over without counting as malformed.
    if (!(flags & 0x8000))
        return true; // a query, not an answer
    std::string name;
    // Questions carry nothing to gather, but their names vary in length, so they must be read
    // through to find where the records start.
    for (uint16_t index = 0; index < questions; ++index) {
        uint16_t type = 0, klass = 0;
        if (!reader.name(at, name) || !reader.u16(at, type) || !reader.u16(at, klass))
            return false;
    }
    // The three sections share one record layout and are walked as one run. Their sum can exceed
    // 65535, hence the wider type for it and for the index.
    size_t records = static_cast<size_t>(answers) + authorities + additionals;
    for (size_t index = 0; index < records; ++index) {
        uint16_t type = 0, klass = 0, ttl_high = 0, ttl_low = 0, length = 0;
        if (!reader.name(at, name) || !reader.u16(at, type) || !reader.u16(at, klass) || !reader.u16(at, ttl_high)
            || !reader.u16(at, ttl_low) || !reader.u16(at, length))
            return false;
        if (at + length > packet.size())
            return false;
        size_t data = at;
        size_t end = at + length;
        // The next record starts where the stated length says, whatever this one's type and
        // however much of its data is read below.
        at = end;
        // Only PTR records are matched against the type. SRV, TXT and A records are kept for any
        // name, since they may precede the PTR or SRV that gives them meaning; resolved does the
        // matching.
        if (type == TYPE_PTR && ascii_equal_folded(name, m_type)) {
            std::string instance;
            size_t position = data;
            if (!reader.name(position, instance))
                return false;
            if (std::none_of(
                    m_instances.begin(), m_instances.end(), [&](const std::string& known) { return ascii_equal_folded(known, instance); }))
                m_instances.push_back(instance);
        } else if (type == TYPE_SRV) {
            size_t position = data;
            uint16_t priority = 0, weight = 0, port = 0;
            std::string target;
            if (!reader.u16(position, priority) || !reader.u16(position, weight) || !reader.u16(position, port)
                || !reader.name(position, target))
                return false;
            if (auto* known = find_entry(m_srv, name))
                *known = { target, port };
            else
                m_srv.emplace_back(name, Srv { target, port });
        } else if (type == TYPE_TXT) {
            std::vector<std::pair<std::string, std::optional<std::string>>> properties;
            size_t position = data;
            while (position < end) {
                size_t size = packet[position++];
                // Each text has its own length byte and must end inside this record, not merely
                // inside the packet.
                if (position + size > end)
                    return false;
                std::string entry(reinterpret_cast<const char*>(packet.data() + position), size);
                position += size;
                if (entry.empty())
                    continue;
                // The first '=' splits, so "a=b=c" gives key "a" and value "b=c". "a" alone has no
                // value, while "a=" has an empty one.
                auto equals = entry.find('=');
                if (equals == std::string::npos)
                    properties.emplace_back(entry, std::nullopt);
                else
                    properties.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
            }
            // A newer TXT record replaces the whole property list, so keys it no longer names
            // disappear.
            if (auto* known = find_entry(m_txt, name))
                *known = std::move(properties);
            else
                m_txt.emplace_back(name, std::move(properties));
        } else if (type == TYPE_A && length == 4) {
            // A host may have several addresses, so these add up instead of replacing each other;
            // a repeated answer is dropped.
            std::array<uint8_t, 4> address {};
            std::copy(packet.begin() + static_cast<ptrdiff_t>(data), packet.begin() + static_cast<ptrdiff_t>(end), address.begin());
            bool known = std::any_of(m_addresses.begin(), m_addresses.end(),
                [&](const auto& entry) { return ascii_equal_folded(entry.first, name) && entry.second == address; });
            if (!known)
                m_addresses.emplace_back(name, address);
        }
    }
    return true;
}

// Follows instance to SRV and TXT by the instance name, then SRV target to addresses by host name.
// An instance still lacking a piece is left out but stays gathered, so a call after further
// packets may include it.
std::vector<ResolvedService> MdnsGatherer::resolved() const
{
    std::vector<ResolvedService> services;
    for (const auto& instance : m_instances) {
        const Srv* srv = find_entry(m_srv, instance);
        const auto* txt = find_entry(m_txt, instance);
        if (!srv || !txt)
            continue;
        ResolvedService service;
        service.full_name = instance;
        service.port = srv->port;
        service.txt = *txt;
        for (const auto& [host, address] : m_addresses) {
            if (ascii_equal_folded(host, srv->target))
                service.ipv4.push_back(address);
        }
        if (!service.ipv4.empty())
            services.push_back(std::move(service));
    }
    return services;
}

std::vector<uint8_t> mdns_query(std::string_view service_type)
{
    // A 12-byte header whose only nonzero field is the question count, 1.
    std::vector<uint8_t> packet = { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 };
    std::string_view rest = service_type;
    while (!rest.empty()) {
        auto dot = rest.find('.');
        auto label = rest.substr(0, dot);
        // A zero length byte would end the name early, so empty labels are skipped.
        // "_x._tcp.local." becomes 02 _x 04 _tcp 05 local, and the final 00 is added after the
        // loop.
        if (!label.empty()) {
            packet.push_back(static_cast<uint8_t>(label.size()));
            packet.insert(packet.end(), label.begin(), label.end());
        }
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    packet.push_back(0);
    // Type PTR and class 1 (internet), both big-endian.
    packet.insert(packet.end(), { 0, TYPE_PTR, 0, 1 });
    return packet;
}

tl::expected<std::vector<ResolvedService>, std::string> mdns_browse(std::string_view service_type, std::chrono::nanoseconds duration)
{
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return tl::unexpected(std::string(std::strerror(errno)));
    // Closes the socket on every return below. The error texts are built before this destructor
    // runs, so close cannot disturb errno first.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { sock };
    // Both options must be set before bind, so that the port can be shared with another mDNS
    // responder on this machine.
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(MDNS_PORT);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return tl::unexpected(std::string(std::strerror(errno)));
    ip_mreq group {};
    ::inet_pton(AF_INET, "224.0.0.251", &group.imr_multiaddr);
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) != 0)
        return tl::unexpected(std::string("no se pudo unir al grupo mDNS: ") + std::strerror(errno));
    unsigned char ttl = 255;
    ::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    unsigned char loop = 1;
    ::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));

    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(MDNS_PORT);
    destination.sin_addr = group.imr_multiaddr;
    auto query = mdns_query(service_type);
    MdnsGatherer gatherer { std::string(service_type) };
    using Clock = std::chrono::steady_clock;
    // With a zero or negative duration the loop ends before any query is sent, and the result is
    // an empty list, not an error.
    auto deadline = Clock::now() + duration;
    auto next_query = Clock::now();
    auto interval = std::chrono::milliseconds(250);
    while (true) {
        auto now = Clock::now();
        if (now >= deadline)
            break;
        if (now >= next_query) {
            // A failed send (no route for multicast) leaves the answers so far.
            (void)::sendto(sock, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&destination), sizeof(destination));
            // The gap doubles up to two seconds, so queries go out at about 0, 250, 750, 1750 and
            // 3750 ms.
            next_query = now + interval;
            interval = std::min(interval * 2, std::chrono::milliseconds(2000));
        }
        auto wait = std::min(deadline, next_query) - now;
        // The cast rounds down, so a wait of 0.4 ms would become a timeout of 0 and the loop would
        // spin; the extra millisecond prevents that. The value stays small enough for int because
        // next_query is at most two seconds away.
        auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1;
        pollfd entry { sock, POLLIN, 0 };
        int ready = ::poll(&entry, 1, static_cast<int>(wait_ms));
        // After a timeout or an interrupted poll, the loop top decides whether to query again or
        // stop.
        if (ready <= 0)
            continue;
        std::array<uint8_t, 9000> buffer {};
        ssize_t got = ::recv(sock, buffer.data(), buffer.size(), 0);
        // A malformed packet does not end the browse; the result is ignored and listening goes on.
        if (got > 0)
            (void)gatherer.add_packet(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    }
    return gatherer.resolved();
}

tl::expected<Devices, std::string> browse_companion_devices(std::chrono::nanoseconds duration)
{
    auto services = mdns_browse(COMPANION_SERVICE_TYPE, duration);
    if (!services)
        return tl::unexpected("mDNS: " + services.error());
    return companion_devices_from(*services);
}

} // namespace remote
