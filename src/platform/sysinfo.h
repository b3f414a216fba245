#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where the kernel's figures are read: /proc and /sys, or the trees named by
// TROVANE_PROC_ROOT and TROVANE_SYS_ROOT (tests and the browser suite point
// them at fixture trees).
struct SystemRoots {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
    // Device nodes and udev's links (disk/by-label).
    std::filesystem::path dev = "/dev";
};

SystemRoots system_roots();

// Jiffies of one logical processor since boot: all time and the part not idle.
struct CpuTimes {
    uint64_t busy = 0;
    uint64_t total = 0;
};

// The "cpuN" lines of <proc>/stat in file order; a line with fewer than four
// counters, or one that does not parse, gives nothing for that processor.
// Nothing at all when the file cannot be read.
std::optional<std::vector<std::optional<CpuTimes>>> read_cpu_times(const SystemRoots& roots);

// Usage in percent between two readings of one processor; nothing when
// either is missing or no time passed.
std::optional<float> cpu_usage_between(const std::optional<CpuTimes>& before, const std::optional<CpuTimes>& after);

// <proc>/meminfo in bytes; a missing line leaves its figure absent.
struct MemoryFigures {
    std::optional<uint64_t> total;
    std::optional<uint64_t> available;
    std::optional<uint64_t> swap_total;
    std::optional<uint64_t> swap_free;
};
std::optional<MemoryFigures> read_memory(const SystemRoots& roots);

// Byte counters of one interface of <proc>/net/dev.
struct NetCounters {
    std::string name;
    uint64_t received = 0;
    uint64_t sent = 0;
};
// Every interface but the loopback one; nothing when the file cannot be read.
std::optional<std::vector<NetCounters>> read_net_counters(const SystemRoots& roots);

// One mounted block-device file system of <proc>/self/mountinfo.
struct MountEntry {
    std::string mount;
    std::string source;
    std::string fs_type;
    std::string label;
    bool removable = false;
};
// Mounts of /dev devices: a file system's own root, or a root that lies
// outside every root of that device listed before (a btrfs subvolume), so
// bind mounts of a folder are left out. The label comes from
// <dev>/disk/by-label, the removable flag from <sys>; an error text when
// mountinfo cannot be read.
std::optional<std::vector<MountEntry>> read_mounts(const SystemRoots& roots, std::string* error);
// The mount points of the file systems read_mounts leaves out (network
// shares, memory file systems, squashfs images), in mountinfo's order;
// empty when it cannot be read.
std::vector<std::string> read_other_mount_points(const SystemRoots& roots);

struct VolumeSpace {
    uint64_t total = 0;
    uint64_t available = 0;
};
using VolumeSpaceReader = std::function<std::optional<VolumeSpace>(const std::string& mount)>;
// statvfs of the mount point.
std::optional<VolumeSpace> volume_space(const std::string& mount);

// What <sys>/class/power_supply says about the batteries and the mains.
struct PowerReading {
    std::optional<double> percent;
    bool plugged = false;
    bool charging = false;
    std::optional<uint32_t> minutes;
};
// Nothing without a system battery (a device's own battery, such as a
// mouse's, does not count) or when its charge cannot be read.
std::optional<PowerReading> read_power(const SystemRoots& roots);

// The performance class of each logical processor (higher is faster), from
// <sys>/devices/system/cpu/types or the cpu_capacity files; empty when the
// kernel tells neither.
std::vector<uint32_t> read_core_classes(const SystemRoots& roots);

// Mean current frequency over the processors' cpufreq policies, MHz.
std::optional<double> read_mean_frequency_mhz(const SystemRoots& roots);
// The policies' allowed maximum as a percentage of the hardware maximum.
std::optional<double> read_performance_limit(const SystemRoots& roots);

// One DRM card with what its driver publishes.
struct DrmCard {
    std::string name;
    std::optional<double> busy;
    std::optional<uint64_t> vram_total;
    std::optional<uint64_t> vram_used;
    std::optional<double> temp_c;
    // The kernel driver and the PCI address the device link names
    // ("0000:00:02.0"); empty when unknown.
    std::string driver;
    std::string pdev;
};
std::vector<DrmCard> read_drm_cards(const SystemRoots& roots);

// One DRM client as an open file's <proc>/<pid>/fdinfo tells it: busy time of
// each engine, in nanoseconds (i915, amdgpu) or as used and total cycles (xe),
// and the client's buffer memory.
struct DrmEngineTime {
    uint64_t busy = 0;
    // Elapsed cycles of the engine for the cycle form; 0 for nanoseconds.
    uint64_t total_cycles = 0;
    uint32_t capacity = 1;
};
struct DrmClient {
    uint32_t pid = 0;
    std::string driver;
    std::string pdev;
    uint64_t client_id = 0;
    std::map<std::string, DrmEngineTime> engines;
    // Resident bytes over the memory regions, else their total; nothing
    // when the driver lists neither.
    std::optional<uint64_t> memory;
    // A drm-engine, cycles or memory line that did not parse: the client's
    // figures cannot be trusted.
    bool malformed = false;
};
// Nothing when the text names no DRM client (drm-driver and drm-client-id).
std::optional<DrmClient> parse_drm_fdinfo(std::string_view text, uint32_t pid);
// Every client of <proc>/*/fdinfo, each (driver, pdev, client id) once: a file
// shared by several descriptors or processes counts for the first of them.
std::vector<DrmClient> read_drm_clients(const SystemRoots& roots);
// The short name of a process (<proc>/<pid>/comm).
std::optional<std::string> read_process_name(const SystemRoots& roots, uint32_t pid);

// One entry of the process table.
struct ProcessEntry {
    uint32_t pid = 0;
    uint32_t ppid = 0;
    std::string name;
    uint64_t cpu_ticks = 0;
    uint64_t rss_bytes = 0;
};
// Every readable <proc>/<pid>/stat; a process that ended meanwhile is left
// out. A name the kernel cut to 15 bytes is completed from the executable's
// or the command line's file name.
std::optional<std::vector<ProcessEntry>> read_processes(const SystemRoots& roots);

// Clock ticks per second and the page size.
uint64_t clock_ticks_per_second();
uint64_t page_size_bytes();

// One unicast address of a network interface that is up and running.
struct InterfaceAddress {
    std::string iface;
    std::string ip;
    uint8_t family = 4;
    uint8_t prefix = 0;
};
std::vector<InterfaceAddress> list_interface_addresses();
std::optional<std::string> host_name();

} // namespace platform
