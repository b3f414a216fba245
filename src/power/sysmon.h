#pragma once

#include "base/record.h"
#include "platform/nvml.h"
#include "platform/sysinfo.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace host {
class App;
}

namespace power {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::string_view SYSMON_TARGET = "desktop_lib::sysmon";

// One mounted volume.
struct DiskInfo {
    std::string name;
    std::string mount;
    uint64_t total = 0;
    uint64_t available = 0;
    bool removable = false;
    bool operator==(const DiskInfo&) const = default;

    static constexpr base::Fields fields {
        "DiskInfo",
        base::field("name", &DiskInfo::name),
        base::field("mount", &DiskInfo::mount),
        base::field("total", &DiskInfo::total),
        base::field("available", &DiskInfo::available),
        base::field("removable", &DiskInfo::removable),
    };
};

struct BatteryInfo {
    uint8_t percent = 0;
    bool plugged = false;
    bool charging = false;
    std::optional<uint32_t> minutes;
    bool operator==(const BatteryInfo&) const = default;

    static constexpr base::Fields fields {
        "BatteryInfo",
        base::field("percent", &BatteryInfo::percent),
        base::field("plugged", &BatteryInfo::plugged),
        base::field("charging", &BatteryInfo::charging),
        base::field("minutes", &BatteryInfo::minutes),
    };
};

// One graphics adapter.
struct GpuInfo {
    std::string name;
    std::optional<double> util;
    std::optional<uint64_t> mem_used;
    std::optional<uint64_t> mem_total;
    bool unified = false;
    bool integrated = false;
    std::optional<double> temp_c;
    std::optional<std::string> temp_of;
    bool operator==(const GpuInfo&) const = default;

    static constexpr base::Fields fields {
        "GpuInfo",
        base::field("name", &GpuInfo::name),
        base::field("util", &GpuInfo::util),
        base::field("memUsed", &GpuInfo::mem_used),
        base::field("memTotal", &GpuInfo::mem_total),
        base::field("unified", &GpuInfo::unified),
        base::field("integrated", &GpuInfo::integrated),
        base::field("tempC", &GpuInfo::temp_c),
        base::field("tempOf", &GpuInfo::temp_of),
    };
};

// Hybrid-core usage, frequency and throttling.
struct CpuDetail {
    std::optional<double> perf;
    std::optional<double> eff;
    uint32_t perf_cores = 0;
    uint32_t eff_cores = 0;
    std::optional<uint32_t> mhz;
    std::optional<bool> limited;
    bool operator==(const CpuDetail&) const = default;

    static constexpr base::Fields fields {
        "CpuDetail",
        base::field("perf", &CpuDetail::perf),
        base::field("eff", &CpuDetail::eff),
        base::field("perfCores", &CpuDetail::perf_cores),
        base::field("effCores", &CpuDetail::eff_cores),
        base::field("mhz", &CpuDetail::mhz),
        base::field("limited", &CpuDetail::limited),
    };
};

// One application's share of the machine.
struct AppUsage {
    std::string name;
    uint32_t procs = 0;
    std::optional<double> cpu;
    std::optional<double> gpu;
    std::optional<uint64_t> gpu_mem;
    bool operator==(const AppUsage&) const = default;

    static constexpr base::Fields fields {
        "AppUsage",
        base::field("name", &AppUsage::name),
        base::field("procs", &AppUsage::procs),
        base::field("cpu", &AppUsage::cpu),
        base::field("gpu", &AppUsage::gpu),
        base::field("gpuMem", &AppUsage::gpu_mem),
    };
};

// The payload of "sysinfo-sample".
struct SysSample {
    std::vector<double> cpu;
    uint64_t mem_used = 0;
    uint64_t mem_total = 0;
    uint64_t swap_used = 0;
    uint64_t swap_total = 0;
    std::optional<uint64_t> vram_used;
    std::optional<uint64_t> vram_total;
    std::vector<GpuInfo> gpus;
    std::vector<double> gpu_hist;
    std::optional<CpuDetail> cpu_detail;
    std::optional<std::vector<AppUsage>> apps;
    uint64_t net_down = 0;
    uint64_t net_up = 0;
    std::vector<DiskInfo> disks;
    std::optional<BatteryInfo> battery;

    static constexpr base::Fields fields {
        "SysSample",
        base::field("cpu", &SysSample::cpu),
        base::field("memUsed", &SysSample::mem_used),
        base::field("memTotal", &SysSample::mem_total),
        base::field("swapUsed", &SysSample::swap_used),
        base::field("swapTotal", &SysSample::swap_total),
        base::field("vramUsed", &SysSample::vram_used),
        base::field("vramTotal", &SysSample::vram_total),
        base::field("gpus", &SysSample::gpus),
        base::field("gpuHist", &SysSample::gpu_hist),
        base::field("cpuDetail", &SysSample::cpu_detail),
        base::field("apps", &SysSample::apps),
        base::field("netDown", &SysSample::net_down),
        base::field("netUp", &SysSample::net_up),
        base::field("disks", &SysSample::disks),
        base::field("battery", &SysSample::battery),
    };
};

// The answer of sys_snapshot.
struct SysSnapshot {
    double cpu = 0;
    uint64_t cpu_cores = 0;
    uint64_t mem_used = 0;
    uint64_t mem_total = 0;
    uint64_t swap_used = 0;
    uint64_t swap_total = 0;
    std::optional<uint64_t> vram_used;
    std::optional<uint64_t> vram_total;
    std::vector<GpuInfo> gpus;
    CpuDetail cpu_detail;
    std::vector<DiskInfo> disks;
    std::optional<BatteryInfo> battery;

    static constexpr base::Fields fields {
        "SysSnapshot",
        base::field("cpu", &SysSnapshot::cpu),
        base::field("cpuCores", &SysSnapshot::cpu_cores),
        base::field("memUsed", &SysSnapshot::mem_used),
        base::field("memTotal", &SysSnapshot::mem_total),
        base::field("swapUsed", &SysSnapshot::swap_used),
        base::field("swapTotal", &SysSnapshot::swap_total),
        base::field("vramUsed", &SysSnapshot::vram_used),
        base::field("vramTotal", &SysSnapshot::vram_total),
        base::field("gpus", &SysSnapshot::gpus),
        base::field("cpuDetail", &SysSnapshot::cpu_detail),
        base::field("disks", &SysSnapshot::disks),
        base::field("battery", &SysSnapshot::battery),
    };
};

// Rules of the figures, free functions of plain values.

// Bounded history on a 1,500 ms grid: a late push fills the gap with up to
// three copies, a pause over 10.5 s starts it afresh.
struct HistoryRing {
    std::vector<float> values;
    std::optional<Instant> last_push;
};
void push_history(HistoryRing& ring, float value, Instant now, size_t max = 60);

// Rounded half away from zero into 0..4294967295; not-a-number gives 0.
uint32_t saturating_round(double value);
// The float's shortest decimal form as a double, so that JSON shows 12.3, not 12.300000190734863.
double shortest(float value);

// "Label (mount)" or the mount alone; the root keeps its "/".
std::string disk_display_name(std::string_view label, std::string_view mount);
// Volumes of size 0 and the same volume listed twice are left out.
std::vector<DiskInfo> disks_from_mounts(const std::vector<platform::MountEntry>& mounts, const platform::VolumeSpaceReader& space);
// Never fails: an unreadable mount table logs and gives an empty list.
std::vector<DiskInfo> list_disks(const platform::SystemRoots& roots, const platform::VolumeSpaceReader& space = platform::volume_space);

std::optional<BatteryInfo> battery_from(const std::optional<platform::PowerReading>& reading);
std::optional<BatteryInfo> read_battery(const platform::SystemRoots& roots);

// The adapter the memory and utilisation figures follow: the non-unified one
// with the most dedicated memory (the first on ties), else the first.
std::optional<size_t> primary_gpu(const std::vector<GpuInfo>& gpus);
std::optional<std::pair<uint64_t, uint64_t>> primary_gpu_vram(const std::vector<GpuInfo>& gpus);
// The primary's temperature, else the hottest adapter's.
std::optional<double> primary_gpu_temp(const std::vector<GpuInfo>& gpus);
// Adapters with the primary first, the others in their order.
std::vector<GpuInfo> gpus_from_cards(const std::vector<platform::DrmCard>& cards);
std::vector<GpuInfo> sample_gpus(const platform::SystemRoots& roots);

// Processor detail state, one per owner: the core-class map is worked out
// once, the facts are logged on the second computation.
struct CpuDetailState {
    bool map_computed = false;
    std::optional<std::vector<bool>> map;
    uint8_t calls = 0;
};
struct CpuReadings {
    std::vector<uint32_t> core_classes;
    std::optional<double> frequency_mhz;
    std::optional<double> performance_limit;
};
CpuReadings read_cpu_readings(const platform::SystemRoots& roots, bool with_classes);
// The facts line is handed to `log` on the state's second computation.
CpuDetail sample_cpu_detail(CpuDetailState& state, std::span<const float> usages, const CpuReadings& readings,
    const std::function<void(const std::string&)>& log = {});

// Trimmed, a final ".exe" in any case removed.
std::string process_display_name(std::string_view name);

struct ProcUsage {
    std::string name;
    std::optional<double> cpu;
};
// Per-process processor shares between two process tables.
struct ProcessUsageState {
    std::map<uint32_t, uint64_t> ticks;
    std::optional<Instant> at;
};
std::vector<ProcUsage> sample_process_usage(
    ProcessUsageState& state, const std::vector<platform::ProcessEntry>& table, size_t cores, Instant now, uint64_t ticks_per_second);
struct AppGpuUsage {
    std::optional<uint64_t> gpu_mem;
    std::string name;
    uint32_t procs = 0;
    double gpu = 0;
};
// The per-application rows of the graphics figures: rows of one name merged,
// kept from 0.5 % or 64 MiB, busiest first (then most memory), at most 12.
std::vector<AppGpuUsage> rank_app_gpu_usage(std::vector<AppGpuUsage> rows);

// The graphics figures of a sampler thread or a snapshot. DRM cards give what
// their driver publishes: amdgpu its busy percentage, the others (i915, xe)
// the busy time of each client's engines in <proc>/*/fdinfo, turned into a
// load between two samples, so the first sample has none. NVIDIA adapters come
// from NVML when the library is installed. Owned by one thread.
class GpuSampler {
public:
    // Loads NVML when it is present.
    static GpuSampler open();
    explicit GpuSampler(std::optional<platform::Nvml> nvml);

    struct Sample {
        std::vector<GpuInfo> gpus;
        // Present only when asked for, at most 12 rows.
        std::optional<std::vector<AppGpuUsage>> app_gpu;
    };
    Sample sample(const platform::SystemRoots& roots, bool apps, Instant now);

private:
    struct ClientKey {
        std::string driver;
        std::string pdev;
        uint64_t client_id = 0;
        auto operator<=>(const ClientKey&) const = default;
    };
    std::optional<platform::Nvml> m_nvml;
    std::map<ClientKey, platform::DrmClient> m_clients;
    std::optional<Instant> m_at;
    bool m_summary_logged = false;
};

// Grouped by name, filtered to the busy ones, busiest first, at most 12.
std::vector<AppUsage> merge_app_usage(const std::vector<ProcUsage>& processes, const std::optional<std::vector<AppGpuUsage>>& app_gpu);

// Bytes per second from a byte difference over milliseconds (0 counts as 1).
uint64_t byte_rate(uint64_t bytes, uint64_t elapsed_ms);
// Received and sent bytes since the previous reading; a counter that went
// back (an interface reset) or a new interface adds 0.
std::pair<uint64_t, uint64_t> net_byte_deltas(
    const std::vector<platform::NetCounters>& before, const std::vector<platform::NetCounters>& after);

// The five figures the tray can show, METRIC_NONE meaning unknown.
inline constexpr uint32_t METRIC_NONE = 0xffff'ffff;
struct TrayValues {
    uint32_t cpu = 0;
    uint32_t mem = 0;
    uint32_t vram = METRIC_NONE;
    uint32_t gpu = METRIC_NONE;
    uint32_t gpu_temp = METRIC_NONE;
    bool operator==(const TrayValues&) const = default;
};
// The graphics figures survive two passes without a reading.
struct TrayFigureState {
    TrayValues values;
    uint8_t gpu_misses = 0;
    uint8_t temp_misses = 0;
};
struct PassFigures {
    float cpu = 0;
    uint64_t mem_used = 0;
    uint64_t mem_total = 0;
    std::optional<std::pair<uint64_t, uint64_t>> vram;
    std::optional<double> gpu_util;
    std::optional<double> gpu_temp;
};
void update_tray_figures(TrayFigureState& state, const PassFigures& pass);

// Process memory of this program and its descendants.
uint64_t family_memory(const std::vector<platform::ProcessEntry>& table, uint32_t self_pid);

// One-shot figures measured over `interval`.
tl::expected<SysSnapshot, std::string> take_sys_snapshot(const platform::SystemRoots& roots, std::chrono::milliseconds interval);

// The sampler's measuring without its waits: each pass reads the kernel's
// figures since the previous one and keeps the histories, the disk list and
// the tray figures. Owned by one thread.
class SamplerCore {
public:
    explicit SamplerCore(platform::SystemRoots roots);
    // False when the processor counters cannot be read: the monitor stays off.
    bool start(Instant now);
    // A fresh processor reading, the start of the next measuring interval.
    void refresh_cpu(Instant now);

    struct Mode {
        bool streaming = false;
        bool apps = false;
        // 0 off, 1 cpu, 2 mem, 3 vram, 4 gpu, 5 gputemp.
        uint8_t tray_metric = 0;
    };
    // Nothing when the pass has no processor figure (no time passed, or
    // every processor line unreadable).
    std::optional<SysSample> pass(Instant now, const Mode& mode);

    const platform::SystemRoots& roots() const { return m_roots; }
    Instant last_cpu_refresh() const { return m_last_cpu_refresh; }
    const TrayValues& tray() const { return m_tray.values; }
    const std::vector<float>& cpu_history() const { return m_cpu_history.values; }

private:
    platform::SystemRoots m_roots;
    std::vector<std::optional<platform::CpuTimes>> m_cpu_reading;
    Instant m_last_cpu_refresh;
    std::optional<std::vector<platform::NetCounters>> m_networks;
    Instant m_last_net_reading;
    HistoryRing m_cpu_history;
    HistoryRing m_gpu_history;
    uint32_t m_cycles = 0;
    std::vector<DiskInfo> m_disks;
    std::optional<BatteryInfo> m_battery;
    std::optional<CpuDetailState> m_cpu_detail;
    std::optional<ProcessUsageState> m_app_usage;
    std::optional<GpuSampler> m_gpu;
    TrayFigureState m_tray;
};

// The sampler's wake-up and its thread; one per application.
class SysmonState {
public:
    ~SysmonState();
    void wake();
    // Waits up to `duration` or until the generation moves past `seen`;
    // `seen` then holds the current one. False once the thread must stop.
    bool wait(std::chrono::milliseconds duration, uint64_t& seen);
    // Sleeps, waking only to stop; false once the thread must stop.
    bool sleep(std::chrono::milliseconds duration);
    bool stopping() const { return m_stop.stop_requested(); }
    uint64_t generation() const;
    void start(std::function<void(SysmonState&)> body);

    // process_memory's one-second cache and its compute lock.
    std::mutex memory_compute_lock;
    std::mutex memory_cache_lock;
    std::optional<Instant> memory_at;
    uint64_t memory_value = 0;

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    uint64_t m_generation = 0;
    std::stop_source m_stop;
    std::jthread m_thread;
};

// What the sampler asks of the windows and the tray; wired by the set-up hook.
struct SamplerLinks {
    std::function<bool()> streaming;
    std::function<bool()> apps_wanted;
    // 0 off, 1 cpu, 2 mem, 3 vram, 4 gpu, 5 gputemp.
    std::function<uint8_t()> tray_metric;
    std::function<void(const TrayValues&)> publish;
    std::function<void(std::span<const float>)> update_tray;
};

void wake_sampler(host::App& app);
// Starts the sampler thread and returns at once.
void start_sysmon_sampler(host::App& app, SamplerLinks links);
uint64_t process_memory(host::App& app);

} // namespace power
