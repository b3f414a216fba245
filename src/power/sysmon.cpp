// The system monitor's rules of plain values: readings turned into disks, batteries, graphics cards, processors, apps and tray figures.
#include "power/sysmon.h"

#include "host/log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <numeric>

namespace power {

namespace {

constexpr uint64_t GPU_APP_MEMORY_FLOOR = 67'108'864;
constexpr size_t APP_LIST_MAX = 12;
constexpr uint64_t INTEGRATED_BELOW = 1'073'741'824;

std::string trim(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    return std::string(text.substr(first, last - first + 1));
}

bool ends_with_exe(std::string_view text)
{
    if (text.size() < 4)
        return false;
    auto tail = text.substr(text.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}
} // namespace

double shortest(float value)
{
    if (!std::isfinite(value))
        return static_cast<double>(value);
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc())
        return static_cast<double>(value);
    *end = '\0';
    return std::strtod(text, nullptr);
}

void push_history(HistoryRing& ring, float value, Instant now, size_t max)
{
    size_t copies = 1;
    if (ring.last_push) {
        auto elapsed = now - *ring.last_push;
        if (elapsed > std::chrono::milliseconds(10'500))
            ring.values.clear();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        auto slots = std::llround(static_cast<double>(std::max<int64_t>(ms, 0)) / 1500.0);
        copies = static_cast<size_t>(std::clamp<long long>(slots, 1, 3));
    }
    ring.values.insert(ring.values.end(), copies, value);
    if (ring.values.size() > max)
        ring.values.erase(ring.values.begin(), ring.values.end() - static_cast<std::ptrdiff_t>(max));
    ring.last_push = now;
}

uint32_t saturating_round(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    double rounded = std::round(value);
    if (rounded >= 4294967295.0)
        return METRIC_NONE;
    return static_cast<uint32_t>(rounded);
}

std::string disk_display_name(std::string_view label, std::string_view mount)
{
    std::string short_mount(mount);
    while (!short_mount.empty() && (short_mount.back() == '/' || short_mount.back() == '\\'))
        short_mount.pop_back();
    // The root of a Unix tree is all separators; its name stays "/".
    if (short_mount.empty())
        short_mount = std::string(mount.empty() ? "" : mount.substr(0, 1));
    auto trimmed_label = trim(label);
    if (trimmed_label.empty())
        return short_mount;
    return trimmed_label + " (" + short_mount + ")";
}

std::vector<DiskInfo> disks_from_mounts(const std::vector<platform::MountEntry>& mounts, const platform::VolumeSpaceReader& space)
{
    std::vector<DiskInfo> disks;
    for (const auto& mount : mounts) {
        auto figures = space(mount.mount);
        if (!figures || figures->total == 0)
            continue;
        DiskInfo disk { disk_display_name(mount.label, mount.mount), mount.mount, figures->total, figures->available, mount.removable };
        bool repeated = std::any_of(disks.begin(), disks.end(), [&](const DiskInfo& listed) {
            return listed.total == disk.total && listed.available == disk.available && listed.name == disk.name;
        });
        if (!repeated)
            disks.push_back(std::move(disk));
    }
    return disks;
}

std::vector<DiskInfo> list_disks(const platform::SystemRoots& roots, const platform::VolumeSpaceReader& space)
{
    std::string error;
    auto mounts = platform::read_mounts(roots, &error);
    if (!mounts) {
        host::log_warn(SYSMON_TARGET, "sysmon: no pude listar los discos: " + error);
        return {};
    }
    return disks_from_mounts(*mounts, space);
}

std::optional<BatteryInfo> battery_from(const std::optional<platform::PowerReading>& reading)
{
    if (!reading || !reading->percent || !std::isfinite(*reading->percent))
        return std::nullopt;
    BatteryInfo battery;
    battery.percent = static_cast<uint8_t>(std::clamp(std::round(*reading->percent), 0.0, 100.0));
    battery.plugged = reading->plugged;
    battery.charging = reading->charging;
    battery.minutes = reading->minutes;
    return battery;
}

std::optional<BatteryInfo> read_battery(const platform::SystemRoots& roots)
{
    return battery_from(platform::read_power(roots));
}

std::optional<size_t> primary_gpu(const std::vector<GpuInfo>& gpus)
{
    std::optional<size_t> chosen;
    for (size_t at = 0; at < gpus.size(); ++at) {
        if (gpus[at].unified)
            continue;
        if (!chosen || gpus[at].mem_total.value_or(0) > gpus[*chosen].mem_total.value_or(0))
            chosen = at;
    }
    if (!chosen && !gpus.empty())
        chosen = 0;
    return chosen;
}

std::optional<std::pair<uint64_t, uint64_t>> primary_gpu_vram(const std::vector<GpuInfo>& gpus)
{
    auto primary = primary_gpu(gpus);
    if (!primary)
        return std::nullopt;
    const auto& gpu = gpus[*primary];
    if (gpu.unified || !gpu.mem_used || !gpu.mem_total || *gpu.mem_total == 0)
        return std::nullopt;
    return std::pair { *gpu.mem_used, *gpu.mem_total };
}

std::optional<double> primary_gpu_temp(const std::vector<GpuInfo>& gpus)
{
    auto primary = primary_gpu(gpus);
    if (!primary)
        return std::nullopt;
    if (gpus[*primary].temp_c)
        return gpus[*primary].temp_c;
    std::optional<double> hottest;
    for (const auto& gpu : gpus) {
        if (gpu.temp_c && !std::isnan(*gpu.temp_c) && (!hottest || *gpu.temp_c > *hottest))
            hottest = gpu.temp_c;
    }
    return hottest;
}

std::vector<GpuInfo> gpus_from_cards(const std::vector<platform::DrmCard>& cards)
{
    std::vector<GpuInfo> gpus;
    for (const auto& card : cards) {
        GpuInfo gpu;
        gpu.name = card.name.empty() ? "GPU" : card.name;
        if (card.busy)
            gpu.util = std::clamp(*card.busy, 0.0, 100.0);
        if (card.vram_total && *card.vram_total > 0) {
            gpu.mem_total = card.vram_total;
            gpu.mem_used = std::min(card.vram_used.value_or(0), *card.vram_total);
        }
        gpu.integrated = gpu.mem_total.value_or(0) < INTEGRATED_BELOW;
        if (card.temp_c && *card.temp_c > 0 && *card.temp_c < 150) {
            gpu.temp_c = card.temp_c;
            gpu.temp_of = "gpu";
        }
        gpus.push_back(std::move(gpu));
    }
    return gpus;
}

std::vector<GpuInfo> sample_gpus(const platform::SystemRoots& roots)
{
    return gpus_from_cards(platform::read_drm_cards(roots));
}

CpuReadings read_cpu_readings(const platform::SystemRoots& roots, bool with_classes)
{
    CpuReadings readings;
    if (with_classes)
        readings.core_classes = platform::read_core_classes(roots);
    readings.frequency_mhz = platform::read_mean_frequency_mhz(roots);
    readings.performance_limit = platform::read_performance_limit(roots);
    return readings;
}

CpuDetail sample_cpu_detail(
    CpuDetailState& state, std::span<const float> usages, const CpuReadings& readings, const std::function<void(const std::string&)>& log)
{
    size_t count = usages.size();
    if (!state.map_computed) {
        state.map_computed = true;
        const auto& classes = readings.core_classes;
        if (classes.size() >= 2 && count > 0 && classes.size() >= count) {
            auto [low, high] = std::minmax_element(classes.begin(), classes.end());
            if (*low != *high) {
                std::vector<bool> kind(count);
                for (size_t cpu = 0; cpu < count; ++cpu)
                    kind[cpu] = classes[cpu] == *high;
                bool some_fast = std::find(kind.begin(), kind.end(), true) != kind.end();
                bool some_slow = std::find(kind.begin(), kind.end(), false) != kind.end();
                if (some_fast && some_slow)
                    state.map = std::move(kind);
            }
        }
    }
    CpuDetail detail;
    if (state.map) {
        const auto& map = *state.map;
        detail.perf_cores = static_cast<uint32_t>(std::count(map.begin(), map.end(), true));
        detail.eff_cores = static_cast<uint32_t>(map.size()) - detail.perf_cores;
        if (map.size() == count && count > 0) {
            double fast = 0, slow = 0;
            size_t fast_count = 0, slow_count = 0;
            for (size_t cpu = 0; cpu < count; ++cpu) {
                if (map[cpu]) {
                    fast += usages[cpu];
                    ++fast_count;
                } else {
                    slow += usages[cpu];
                    ++slow_count;
                }
            }
            if (fast_count > 0 && slow_count > 0) {
                detail.perf = std::clamp(fast / static_cast<double>(fast_count), 0.0, 100.0);
                detail.eff = std::clamp(slow / static_cast<double>(slow_count), 0.0, 100.0);
            }
        }
    }
    if (readings.frequency_mhz && *readings.frequency_mhz > 0)
        detail.mhz = saturating_round(*readings.frequency_mhz);
    if (readings.performance_limit)
        detail.limited = *readings.performance_limit > 0 && *readings.performance_limit < 95;
    if (state.calls < 255)
        ++state.calls;
    if (state.calls == 2 && log) {
        std::string frequency = detail.mhz ? fmt::format("{} MHz", *detail.mhz) : "n/d";
        std::string limit = detail.limited ? (*detail.limited ? "sí" : "no") : "n/d";
        log(fmt::format("cpu: {} núcleos ({} rendimiento / {} eficiencia), frecuencia {}, límite {} (cpufreq: frecuencia {}, límite {})",
            count, detail.perf_cores, detail.eff_cores, frequency, limit, readings.frequency_mhz ? "ok" : "sin contador",
            readings.performance_limit ? "ok" : "sin contador"));
    }
    return detail;
}

std::string process_display_name(std::string_view name)
{
    auto trimmed = trim(name);
    if (ends_with_exe(trimmed))
        trimmed.resize(trimmed.size() - 4);
    return trimmed;
}

std::vector<ProcUsage> sample_process_usage(
    ProcessUsageState& state, const std::vector<platform::ProcessEntry>& table, size_t cores, Instant now, uint64_t ticks_per_second)
{
    double processors = static_cast<double>(cores == 0 ? 1 : cores);
    double elapsed_ticks = 0;
    if (state.at)
        elapsed_ticks = std::chrono::duration<double>(now - *state.at).count() * static_cast<double>(ticks_per_second);
    std::map<uint32_t, uint64_t> ticks;
    std::vector<ProcUsage> usages;
    usages.reserve(table.size());
    for (const auto& process : table) {
        ProcUsage usage { process_display_name(process.name), std::nullopt };
        auto before = state.ticks.find(process.pid);
        if (before != state.ticks.end() && elapsed_ticks > 0 && process.cpu_ticks >= before->second)
            usage.cpu = static_cast<double>(process.cpu_ticks - before->second) / elapsed_ticks * 100.0 / processors;
        ticks[process.pid] = process.cpu_ticks;
        usages.push_back(std::move(usage));
    }
    state.ticks = std::move(ticks);
    state.at = now;
    return usages;
}

std::vector<AppUsage> merge_app_usage(const std::vector<ProcUsage>& processes, const std::optional<std::vector<AppGpuUsage>>& app_gpu)
{
    std::vector<AppUsage> apps;
    std::map<std::string, size_t, std::less<>> index;
    for (const auto& process : processes) {
        std::optional<double> share;
        if (process.cpu)
            share = std::max(*process.cpu, 0.0);
        auto found = index.find(process.name);
        if (found == index.end()) {
            index.emplace(process.name, apps.size());
            apps.push_back({ process.name, 1, share, std::nullopt, std::nullopt });
            continue;
        }
        auto& app = apps[found->second];
        ++app.procs;
        if (share)
            app.cpu = app.cpu.value_or(0) + *share;
    }
    if (app_gpu) {
        for (const auto& gpu : *app_gpu) {
            auto found = index.find(gpu.name);
            if (found != index.end()) {
                apps[found->second].gpu = gpu.gpu;
                apps[found->second].gpu_mem = gpu.gpu_mem;
            } else {
                index.emplace(gpu.name, apps.size());
                apps.push_back({ gpu.name, gpu.procs, std::nullopt, gpu.gpu, gpu.gpu_mem });
            }
        }
    }
    for (auto& app : apps) {
        if (app.cpu)
            app.cpu = std::clamp(*app.cpu, 0.0, 100.0);
    }
    std::erase_if(apps, [](const AppUsage& app) {
        bool busy_cpu = app.cpu && *app.cpu >= 0.5;
        bool busy_gpu = app.gpu && *app.gpu >= 0.5;
        bool gpu_memory = app.gpu_mem && *app.gpu_mem >= GPU_APP_MEMORY_FLOOR;
        return !(busy_cpu || busy_gpu || gpu_memory);
    });
    std::stable_sort(apps.begin(), apps.end(), [](const AppUsage& left, const AppUsage& right) {
        double left_load = left.cpu.value_or(0) + left.gpu.value_or(0);
        double right_load = right.cpu.value_or(0) + right.gpu.value_or(0);
        if (left_load != right_load)
            return left_load > right_load;
        return left.gpu_mem.value_or(0) > right.gpu_mem.value_or(0);
    });
    if (apps.size() > APP_LIST_MAX)
        apps.resize(APP_LIST_MAX);
    return apps;
}

uint64_t byte_rate(uint64_t bytes, uint64_t elapsed_ms)
{
    uint64_t ms = elapsed_ms == 0 ? 1 : elapsed_ms;
    uint64_t scaled = bytes > UINT64_MAX / 1000 ? UINT64_MAX : bytes * 1000;
    return scaled / ms;
}

std::pair<uint64_t, uint64_t> net_byte_deltas(
    const std::vector<platform::NetCounters>& before, const std::vector<platform::NetCounters>& after)
{
    uint64_t received = 0;
    uint64_t sent = 0;
    for (const auto& now : after) {
        auto previous
            = std::find_if(before.begin(), before.end(), [&](const platform::NetCounters& each) { return each.name == now.name; });
        if (previous == before.end())
            continue;
        if (now.received >= previous->received)
            received += now.received - previous->received;
        if (now.sent >= previous->sent)
            sent += now.sent - previous->sent;
    }
    return { received, sent };
}

namespace {

// A figure the pass read replaces the shown one; after three passes in a row
// without it the figure shows none.
void hold_through_misses(uint32_t& shown, uint8_t& misses, const std::optional<double>& reading)
{
    if (reading) {
        shown = saturating_round(*reading);
        misses = 0;
        return;
    }
    misses = static_cast<uint8_t>(std::min(misses + 1, 255));
    if (misses >= 3)
        shown = METRIC_NONE;
}

} // namespace

void update_tray_figures(TrayFigureState& state, const PassFigures& pass)
{
    auto& values = state.values;
    values.cpu = saturating_round(pass.cpu);
    values.mem
        = pass.mem_total == 0 ? 0 : saturating_round(static_cast<double>(pass.mem_used) / static_cast<double>(pass.mem_total) * 100.0);
    values.vram = pass.vram ? saturating_round(static_cast<double>(pass.vram->first) / static_cast<double>(pass.vram->second) * 100.0)
                            : METRIC_NONE;
    hold_through_misses(values.gpu, state.gpu_misses, pass.gpu_util);
    hold_through_misses(values.gpu_temp, state.temp_misses, pass.gpu_temp);
}

uint64_t family_memory(const std::vector<platform::ProcessEntry>& table, uint32_t self_pid)
{
    std::map<uint32_t, const platform::ProcessEntry*> by_pid;
    for (const auto& process : table)
        by_pid[process.pid] = &process;
    uint64_t sum = 0;
    for (const auto& process : table) {
        const platform::ProcessEntry* at = &process;
        for (int step = 0; step <= 64 && at; ++step) {
            if (at->pid == self_pid) {
                sum += process.rss_bytes;
                break;
            }
            if (at->ppid == 0)
                break;
            auto parent = by_pid.find(at->ppid);
            at = parent == by_pid.end() ? nullptr : parent->second;
        }
    }
    return sum;
}

} // namespace power
