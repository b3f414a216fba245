// The processor, memory and network readings of /proc and /sys, and the host's interfaces and name.
#include "platform/sysinfo.h"

#include "platform/sysinfo_readers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <tuple>

namespace platform {

namespace fs = std::filesystem;
using namespace sysinfo_detail;

namespace {

// "0-3,8,10-11" as processor numbers.
std::vector<uint32_t> parse_cpu_list(std::string_view text)
{
    std::vector<uint32_t> cpus;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto item = trimmed(text.substr(start, end - start));
        auto dash = item.find('-');
        auto first = parse_number<uint32_t>(std::string_view(item).substr(0, dash));
        auto last = dash == std::string::npos ? first : parse_number<uint32_t>(std::string_view(item).substr(dash + 1));
        if (first && last && *first <= *last && *last - *first < 4096) {
            for (uint32_t cpu = *first; cpu <= *last; ++cpu)
                cpus.push_back(cpu);
        }
        start = end + 1;
    }
    return cpus;
}

} // namespace

SystemRoots system_roots()
{
    SystemRoots roots;
    if (const char* proc = std::getenv("TROVANE_PROC_ROOT"); proc && *proc)
        roots.proc = proc;
    if (const char* sys = std::getenv("TROVANE_SYS_ROOT"); sys && *sys)
        roots.sys = sys;
    if (const char* dev = std::getenv("TROVANE_DEV_ROOT"); dev && *dev)
        roots.dev = dev;
    return roots;
}

std::optional<std::vector<std::optional<CpuTimes>>> read_cpu_times(const SystemRoots& roots)
{
    auto text = read_text(roots.proc / "stat");
    if (!text)
        return std::nullopt;
    std::vector<std::optional<CpuTimes>> cpus;
    for (auto line : lines_of(*text)) {
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9')
            continue;
        auto words = split_blanks(line);
        // user nice system idle iowait irq softirq steal; guest time is inside user and nice.
        std::vector<uint64_t> counters;
        bool sound = true;
        for (size_t at = 1; at < words.size() && counters.size() < 8; ++at) {
            auto value = parse_number<uint64_t>(words[at]);
            if (!value) {
                sound = false;
                break;
            }
            counters.push_back(*value);
        }
        if (!sound || counters.size() < 4) {
            cpus.emplace_back();
            continue;
        }
        uint64_t total = 0;
        for (auto value : counters)
            total += value;
        uint64_t idle = counters[3] + (counters.size() > 4 ? counters[4] : 0);
        cpus.push_back(CpuTimes { total - idle, total });
    }
    return cpus;
}

std::optional<float> cpu_usage_between(const std::optional<CpuTimes>& before, const std::optional<CpuTimes>& after)
{
    if (!before || !after || after->total <= before->total || after->busy < before->busy)
        return std::nullopt;
    double busy = static_cast<double>(after->busy - before->busy);
    double total = static_cast<double>(after->total - before->total);
    return static_cast<float>(std::clamp(busy / total * 100.0, 0.0, 100.0));
}

std::optional<MemoryFigures> read_memory(const SystemRoots& roots)
{
    auto text = read_text(roots.proc / "meminfo");
    if (!text)
        return std::nullopt;
    MemoryFigures figures;
    for (auto line : lines_of(*text)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto key = line.substr(0, colon);
        std::optional<uint64_t>* figure = key == "MemTotal" ? &figures.total
            : key == "MemAvailable"                         ? &figures.available
            : key == "SwapTotal"                            ? &figures.swap_total
            : key == "SwapFree"                             ? &figures.swap_free
                                                            : nullptr;
        if (!figure)
            continue;
        auto words = split_blanks(line.substr(colon + 1));
        if (words.empty())
            continue;
        auto kib = parse_number<uint64_t>(words[0]);
        if (!kib || *kib > UINT64_MAX / 1024)
            continue;
        *figure = words.size() > 1 && words[1] == "kB" ? *kib * 1024 : *kib;
    }
    return figures;
}

std::optional<std::vector<NetCounters>> read_net_counters(const SystemRoots& roots)
{
    auto text = read_text(roots.proc / "net" / "dev");
    if (!text)
        return std::nullopt;
    std::vector<NetCounters> counters;
    for (auto line : lines_of(*text)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = trimmed(line.substr(0, colon));
        auto words = split_blanks(line.substr(colon + 1));
        if (name.empty() || name == "lo" || words.size() < 9)
            continue;
        auto received = parse_number<uint64_t>(words[0]);
        auto sent = parse_number<uint64_t>(words[8]);
        if (received && sent)
            counters.push_back({ name, *received, *sent });
    }
    return counters;
}

std::vector<uint32_t> read_core_classes(const SystemRoots& roots)
{
    auto cpu_folder = roots.sys / "devices" / "system" / "cpu";
    std::vector<std::pair<uint32_t, uint32_t>> classes;
    // Hybrid Intel processors: one folder per core kind, each with its cpulist.
    for (const auto& kind : sorted_entries(cpu_folder / "types")) {
        auto list = read_line(kind / "cpulist");
        if (!list)
            continue;
        auto name = kind.filename().string();
        uint32_t kind_class = name.find("atom") != std::string::npos ? 0 : 1;
        for (auto cpu : parse_cpu_list(*list))
            classes.emplace_back(cpu, kind_class);
    }
    if (classes.empty()) {
        for (const auto& entry : sorted_entries(cpu_folder)) {
            auto name = entry.filename().string();
            if (name.size() < 4 || name.substr(0, 3) != "cpu" || !all_digits(name.substr(3)))
                continue;
            if (auto capacity = read_number<uint32_t>(entry / "cpu_capacity"))
                classes.emplace_back(*parse_number<uint32_t>(name.substr(3)), *capacity);
        }
    }
    if (classes.empty())
        return {};
    uint32_t count = 0;
    for (auto [cpu, kind] : classes)
        count = std::max(count, cpu + 1);
    // A processor no list names stays unknown, which makes the whole map unknown.
    std::vector<uint32_t> by_cpu(count, UINT32_MAX);
    for (auto [cpu, kind] : classes)
        by_cpu[cpu] = kind;
    if (std::find(by_cpu.begin(), by_cpu.end(), UINT32_MAX) != by_cpu.end())
        return {};
    return by_cpu;
}

std::optional<double> read_mean_frequency_mhz(const SystemRoots& roots)
{
    double sum = 0;
    size_t count = 0;
    for (const auto& policy : sorted_entries(roots.sys / "devices" / "system" / "cpu" / "cpufreq")) {
        if (auto khz = read_number<uint64_t>(policy / "scaling_cur_freq"); khz && *khz > 0) {
            sum += static_cast<double>(*khz) / 1000.0;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

std::optional<double> read_performance_limit(const SystemRoots& roots)
{
    double sum = 0;
    size_t count = 0;
    for (const auto& policy : sorted_entries(roots.sys / "devices" / "system" / "cpu" / "cpufreq")) {
        auto allowed = read_number<uint64_t>(policy / "scaling_max_freq");
        auto hardware = read_number<uint64_t>(policy / "cpuinfo_max_freq");
        if (allowed && hardware && *hardware > 0) {
            sum += static_cast<double>(*allowed) / static_cast<double>(*hardware) * 100.0;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

uint64_t clock_ticks_per_second()
{
    long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<uint64_t>(ticks) : 100;
}

uint64_t page_size_bytes()
{
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

std::vector<InterfaceAddress> list_interface_addresses()
{
    std::vector<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (auto* each = list; each; each = each->ifa_next) {
        if (!each->ifa_addr || !each->ifa_name)
            continue;
        // Up with a carrier, and not the loopback device (which has no hardware address).
        if (!(each->ifa_flags & IFF_UP) || !(each->ifa_flags & IFF_RUNNING) || (each->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        InterfaceAddress address;
        address.iface = each->ifa_name;
        if (each->ifa_addr->sa_family == AF_INET) {
            auto* ip = reinterpret_cast<const sockaddr_in*>(each->ifa_addr);
            if (!::inet_ntop(AF_INET, &ip->sin_addr, text, sizeof text))
                continue;
            address.family = 4;
            if (each->ifa_netmask)
                address.prefix
                    = static_cast<uint8_t>(__builtin_popcount(reinterpret_cast<const sockaddr_in*>(each->ifa_netmask)->sin_addr.s_addr));
        } else if (each->ifa_addr->sa_family == AF_INET6) {
            auto* ip = reinterpret_cast<const sockaddr_in6*>(each->ifa_addr);
            if (!::inet_ntop(AF_INET6, &ip->sin6_addr, text, sizeof text))
                continue;
            address.family = 6;
            if (each->ifa_netmask) {
                const auto& mask = reinterpret_cast<const sockaddr_in6*>(each->ifa_netmask)->sin6_addr;
                int bits = 0;
                for (auto byte : mask.s6_addr)
                    bits += __builtin_popcount(byte);
                address.prefix = static_cast<uint8_t>(bits);
            }
        } else {
            continue;
        }
        address.ip = text;
        addresses.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return addresses;
}

std::optional<std::string> host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    auto text = trimmed(name);
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace platform
