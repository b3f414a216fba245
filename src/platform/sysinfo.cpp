// One file: the system readings share the same /proc and /sys readers and
// parsers.

#include "platform/sysinfo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <string_view>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Kernel files report no size: read until the end, one system call a page.
std::optional<std::string> read_text(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    text.resize(4096);
    size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() * 2);
        ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

std::string trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> read_line(const fs::path& path)
{
    auto text = read_text(path);
    if (!text)
        return std::nullopt;
    return trimmed(*text);
}

template<class Number> std::optional<Number> parse_number(std::string_view text, int base = 10)
{
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

template<class Number> std::optional<Number> read_number(const fs::path& path)
{
    auto line = read_line(path);
    if (!line)
        return std::nullopt;
    return parse_number<Number>(*line);
}

std::vector<std::string_view> split_blanks(std::string_view line)
{
    std::vector<std::string_view> words;
    words.reserve(24);
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// "\040" and the other octal escapes of mountinfo.
std::string unescape_mount(std::string_view text)
{
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 3 < text.size()) {
            auto code = parse_number<unsigned>(text.substr(at + 1, 3), 8);
            if (code && *code < 256) {
                out += static_cast<char>(*code);
                at += 3;
                continue;
            }
        }
        out += text[at];
    }
    return out;
}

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

std::vector<fs::path> sorted_entries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string vendor_name(std::string_view vendor)
{
    if (vendor == "0x1002")
        return "AMD";
    if (vendor == "0x8086")
        return "Intel";
    if (vendor == "0x10de")
        return "NVIDIA";
    return {};
}

// A link or a device node, its links followed as far as they lead.
fs::path resolved(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// "\x20" and friends in the names of udev's links.
std::string read_hex_escapes(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            unsigned value = 0;
            auto [end, failure] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
            if (failure == std::errc() && end == text.data() + i + 4) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The device each label of <dev>/disk/by-label leads to, with its label.
std::vector<std::pair<fs::path, std::string>> disk_labels(const fs::path& dev)
{
    std::vector<std::pair<fs::path, std::string>> labels;
    for (const auto& link : sorted_entries(dev / "disk" / "by-label"))
        labels.emplace_back(resolved(link), read_hex_escapes(link.filename().string()));
    return labels;
}

// `path` is `root` or lies under it, by whole components.
bool path_within(std::string_view path, std::string_view root)
{
    if (root == "/")
        return true;
    if (path.substr(0, root.size()) != root)
        return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

// The kernel keeps at most 15 bytes of a process's name.
constexpr size_t KERNEL_NAME_BYTES = 15;

// The whole name of a process whose kernel name may have been cut: the file
// name of its executable, else of its command line's first word, when that
// starts with the cut name.
std::string whole_process_name(const fs::path& folder, std::string name)
{
    if (name.size() != KERNEL_NAME_BYTES)
        return name;
    auto completes = [&](std::string candidate) {
        return candidate.size() > name.size() && candidate.starts_with(name) ? std::optional(std::move(candidate)) : std::nullopt;
    };
    std::error_code error;
    auto executable = fs::read_symlink(folder / "exe", error).filename().string();
    if (!error) {
        constexpr std::string_view DELETED = " (deleted)";
        if (executable.ends_with(DELETED))
            executable.resize(executable.size() - DELETED.size());
        if (auto whole = completes(executable))
            return *whole;
    }
    if (auto arguments = read_text(folder / "cmdline")) {
        auto first = fs::path(arguments->substr(0, arguments->find('\0'))).filename().string();
        // Programs that rewrite their command line join it with blanks.
        if (auto whole = completes(first.substr(0, first.find(' '))))
            return *whole;
        if (auto whole = completes(first))
            return *whole;
    }
    return name;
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

namespace {

// The fields of one line of mountinfo that the mount readers use.
struct MountLine {
    std::string device;
    std::string root;
    std::string mount;
    std::string fs_type;
    std::string source;
};

std::vector<MountLine> mount_lines(std::string_view text)
{
    std::vector<MountLine> parsed;
    for (auto line : lines_of(text)) {
        auto words = split_blanks(line);
        auto separator = std::find(words.begin(), words.end(), std::string_view("-"));
        if (words.size() < 6 || separator == words.end() || separator + 2 >= words.end())
            continue;
        parsed.push_back({ std::string(words[2]), unescape_mount(words[3]), unescape_mount(words[4]), std::string(*(separator + 1)),
            unescape_mount(*(separator + 2)) });
    }
    return parsed;
}

// A file system of a block device; network shares, memory file systems and
// squashfs images are none.
bool is_disk_mount(const MountLine& line)
{
    return line.source.rfind("/dev/", 0) == 0 && line.fs_type != "squashfs";
}

} // namespace

std::optional<std::vector<MountEntry>> read_mounts(const SystemRoots& roots, std::string* error)
{
    auto text = read_text(roots.proc / "self" / "mountinfo");
    if (!text) {
        if (error)
            *error = "no se puede leer " + (roots.proc / "self" / "mountinfo").string();
        return std::nullopt;
    }
    auto labels = disk_labels(roots.dev);
    std::vector<MountEntry> mounts;
    std::map<std::string, std::vector<std::string>> roots_of_device;
    for (auto& line : mount_lines(*text)) {
        if (!is_disk_mount(line))
            continue;
        MountEntry entry;
        entry.mount = std::move(line.mount);
        entry.fs_type = std::move(line.fs_type);
        entry.source = std::move(line.source);
        const std::string& root = line.root;
        // A folder of a volume already listed, mounted again elsewhere.
        auto& listed = roots_of_device[line.device];
        bool inside_listed = std::any_of(listed.begin(), listed.end(), [&](const std::string& other) { return path_within(root, other); });
        if (root != "/" && inside_listed)
            continue;
        listed.push_back(root);
        auto block = roots.sys / "dev" / "block" / line.device;
        auto removable = read_number<int>(block / "removable");
        if (!removable)
            removable = read_number<int>(block / ".." / "removable");
        entry.removable = removable.value_or(0) == 1;
        auto node = resolved(roots.dev / entry.source.substr(5));
        for (const auto& [target, label] : labels) {
            if (target == node) {
                entry.label = label;
                break;
            }
        }
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<std::string> read_other_mount_points(const SystemRoots& roots)
{
    std::vector<std::string> points;
    auto text = read_text(roots.proc / "self" / "mountinfo");
    if (!text)
        return points;
    for (auto& line : mount_lines(*text)) {
        if (!is_disk_mount(line))
            points.push_back(std::move(line.mount));
    }
    return points;
}

std::optional<VolumeSpace> volume_space(const std::string& mount)
{
    struct statvfs figures { };
    if (::statvfs(mount.c_str(), &figures) != 0)
        return std::nullopt;
    return VolumeSpace { static_cast<uint64_t>(figures.f_blocks) * figures.f_frsize,
        static_cast<uint64_t>(figures.f_bavail) * figures.f_frsize };
}

std::optional<PowerReading> read_power(const SystemRoots& roots)
{
    std::optional<fs::path> battery;
    std::optional<bool> mains_online;
    for (const auto& supply : sorted_entries(roots.sys / "class" / "power_supply")) {
        auto type = read_line(supply / "type").value_or("");
        if (type == "Battery") {
            if (read_line(supply / "scope").value_or("") == "Device" || battery)
                continue;
            battery = supply;
        } else if (type == "Mains" || type == "USB") {
            auto online = read_number<int>(supply / "online");
            if (online)
                mains_online = mains_online.value_or(false) || *online == 1;
        }
    }
    if (!battery)
        return std::nullopt;
    auto status = read_line(*battery / "status").value_or("Unknown");
    PowerReading reading;
    if (auto capacity = read_number<int64_t>(*battery / "capacity"); capacity && *capacity >= 0)
        reading.percent = std::min<double>(static_cast<double>(*capacity), 100);
    auto energy_now = read_number<uint64_t>(*battery / "energy_now");
    auto power_now = read_number<uint64_t>(*battery / "power_now");
    auto full = read_number<uint64_t>(*battery / "energy_full");
    if (!energy_now) {
        energy_now = read_number<uint64_t>(*battery / "charge_now");
        power_now = read_number<uint64_t>(*battery / "current_now");
        full = read_number<uint64_t>(*battery / "charge_full");
    }
    if (!reading.percent && energy_now && full && *full > 0)
        reading.percent = std::min(static_cast<double>(*energy_now) / static_cast<double>(*full) * 100.0, 100.0);
    if (!reading.percent)
        return std::nullopt;
    reading.charging = status == "Charging";
    reading.plugged = mains_online.value_or(status == "Charging" || status == "Full" || status == "Not charging");
    if (status == "Discharging" && energy_now && power_now && *power_now > 0)
        reading.minutes = static_cast<uint32_t>(std::min<uint64_t>(*energy_now * 60 / *power_now, UINT32_MAX - 1));
    return reading;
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

std::vector<DrmCard> read_drm_cards(const SystemRoots& roots)
{
    std::vector<DrmCard> cards;
    for (const auto& card : sorted_entries(roots.sys / "class" / "drm")) {
        auto name = card.filename().string();
        if (name.size() < 5 || name.substr(0, 4) != "card" || !all_digits(name.substr(4)))
            continue;
        auto device = card / "device";
        std::error_code error;
        if (!fs::is_directory(device, error))
            continue;
        DrmCard found;
        auto driver = fs::read_symlink(device / "driver", error).filename().string();
        found.driver = driver;
        found.pdev = fs::read_symlink(device, error).filename().string();
        auto vendor = vendor_name(read_line(device / "vendor").value_or(""));
        found.name = vendor.empty() ? "GPU" : vendor + " GPU";
        if (!driver.empty())
            found.name += " (" + driver + ")";
        if (auto busy = read_number<uint32_t>(device / "gpu_busy_percent"))
            found.busy = std::min<double>(*busy, 100);
        found.vram_total = read_number<uint64_t>(device / "mem_info_vram_total");
        found.vram_used = read_number<uint64_t>(device / "mem_info_vram_used");
        for (const auto& monitor : sorted_entries(device / "hwmon")) {
            if (auto milli = read_number<int64_t>(monitor / "temp1_input")) {
                found.temp_c = static_cast<double>(*milli) / 1000.0;
                break;
            }
        }
        cards.push_back(std::move(found));
    }
    return cards;
}

namespace {

// "<number>" or "<number> <unit>" of a memory line in bytes.
std::optional<uint64_t> fdinfo_bytes(std::string_view value)
{
    auto words = split_blanks(value);
    if (words.empty() || words.size() > 2)
        return std::nullopt;
    auto number = parse_number<uint64_t>(words[0]);
    if (!number)
        return std::nullopt;
    uint64_t scale = 1;
    if (words.size() == 2) {
        if (words[1] == "KiB")
            scale = 1024;
        else if (words[1] == "MiB")
            scale = 1024 * 1024;
        else if (words[1] == "GiB")
            scale = 1024ull * 1024 * 1024;
        else
            return std::nullopt;
    }
    if (*number > UINT64_MAX / scale)
        return std::nullopt;
    return *number * scale;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<DrmClient> parse_drm_fdinfo(std::string_view text, uint32_t pid)
{
    DrmClient client;
    client.pid = pid;
    bool has_id = false;
    uint64_t resident = 0;
    uint64_t total = 0;
    bool has_resident = false;
    bool has_total = false;
    for (auto line : lines_of(text)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos || !starts_with(line, "drm-"))
            continue;
        auto key = line.substr(0, colon);
        auto value = trimmed(line.substr(colon + 1));
        auto words = split_blanks(value);
        if (key == "drm-driver") {
            client.driver = value;
        } else if (key == "drm-pdev") {
            client.pdev = value;
        } else if (key == "drm-client-id") {
            auto id = parse_number<uint64_t>(value);
            has_id = id.has_value();
            client.client_id = id.value_or(0);
        } else if (starts_with(key, "drm-engine-capacity-")) {
            auto capacity = parse_number<uint32_t>(value);
            if (!capacity || *capacity == 0)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(20))].capacity = *capacity;
        } else if (starts_with(key, "drm-engine-")) {
            auto busy = words.size() == 2 && words[1] == "ns" ? parse_number<uint64_t>(words[0]) : std::nullopt;
            if (!busy)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(11))].busy = *busy;
        } else if (starts_with(key, "drm-total-cycles-")) {
            auto cycles = parse_number<uint64_t>(value);
            if (!cycles)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(17))].total_cycles = *cycles;
        } else if (starts_with(key, "drm-cycles-")) {
            auto cycles = parse_number<uint64_t>(value);
            if (!cycles)
                client.malformed = true;
            else
                client.engines[std::string(key.substr(11))].busy = *cycles;
        } else if (starts_with(key, "drm-resident-") || starts_with(key, "drm-total-")) {
            auto bytes = fdinfo_bytes(value);
            if (!bytes) {
                client.malformed = true;
                continue;
            }
            auto& sum = starts_with(key, "drm-resident-") ? resident : total;
            sum += *bytes;
            (starts_with(key, "drm-resident-") ? has_resident : has_total) = true;
        }
    }
    if (client.driver.empty() || !has_id)
        return std::nullopt;
    if (has_resident)
        client.memory = resident;
    else if (has_total)
        client.memory = total;
    return client;
}

std::vector<DrmClient> read_drm_clients(const SystemRoots& roots)
{
    std::vector<DrmClient> clients;
    std::set<std::tuple<std::string, std::string, uint64_t>> seen;
    std::vector<std::pair<uint32_t, fs::path>> processes;
    std::error_code error;
    for (fs::directory_iterator it(roots.proc, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (auto pid = parse_number<uint32_t>(name))
            processes.emplace_back(*pid, it->path());
    }
    std::sort(processes.begin(), processes.end());
    for (const auto& [pid, folder] : processes) {
        // A readlink per descriptor finds the DRM files; only theirs are read.
        std::vector<uint32_t> descriptors;
        std::error_code listing;
        for (fs::directory_iterator it(folder / "fd", listing), end; !listing && it != end; it.increment(listing)) {
            auto fd = parse_number<uint32_t>(it->path().filename().string());
            std::error_code link_error;
            if (fd && starts_with(fs::read_symlink(it->path(), link_error).native(), "/dev/dri/"))
                descriptors.push_back(*fd);
        }
        std::sort(descriptors.begin(), descriptors.end());
        for (auto fd : descriptors) {
            auto text = read_text(folder / "fdinfo" / std::to_string(fd));
            if (!text)
                continue;
            auto client = parse_drm_fdinfo(*text, pid);
            if (client && seen.emplace(client->driver, client->pdev, client->client_id).second)
                clients.push_back(std::move(*client));
        }
    }
    return clients;
}

std::optional<std::string> read_process_name(const SystemRoots& roots, uint32_t pid)
{
    auto folder = roots.proc / std::to_string(pid);
    auto line = read_line(folder / "comm");
    if (!line || line->empty())
        return std::nullopt;
    return whole_process_name(folder, std::move(*line));
}

std::optional<std::vector<ProcessEntry>> read_processes(const SystemRoots& roots)
{
    std::error_code error;
    fs::directory_iterator it(roots.proc, error);
    if (error)
        return std::nullopt;
    uint64_t page = page_size_bytes();
    std::vector<ProcessEntry> processes;
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        auto pid_text = it->path().filename().string();
        if (!all_digits(pid_text))
            continue;
        auto text = read_text(it->path() / "stat");
        if (!text)
            continue;
        auto open = text->find('(');
        auto close = text->rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        auto words = split_blanks(std::string_view(*text).substr(close + 1));
        if (words.size() < 22)
            continue;
        auto pid = parse_number<uint32_t>(pid_text);
        auto ppid = parse_number<uint32_t>(words[1]);
        auto user = parse_number<uint64_t>(words[11]);
        auto system = parse_number<uint64_t>(words[12]);
        auto rss = parse_number<int64_t>(trimmed(words[21]));
        if (!pid || !ppid || !user || !system || !rss)
            continue;
        processes.push_back({ *pid, *ppid, whole_process_name(it->path(), text->substr(open + 1, close - open - 1)), *user + *system,
            *rss > 0 ? static_cast<uint64_t>(*rss) * page : 0 });
    }
    return processes;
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
