/*
 * Tests the system monitor from its readers up to its sampler. Fixture trees stand in for /proc
 * and /sys, so parsing and derived figures can be compared with exact values, while the pure
 * functions get tables of literal cases. Rates need two readings: a state object or SamplerCore
 * holds the earlier one, and tests pass in made-up instants instead of waiting. The SysmonSampler
 * fixture copies a tree it can rewrite and runs the sampler inside an app, collecting its samples
 * through an event listener under a mutex. One snapshot test compares with the machine it runs on.
 */
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "base/record.h"
#include "host/events.h"
#include "power/netif.h"
#include "power/sysmon.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using power::Instant;

// The ull suffix keeps products such as 100 * GIB in 64 bits.
constexpr uint64_t GIB = 1024ull * 1024 * 1024;

// Returns the proc, sys and dev folders of one recorded machine. The trees in the source folder
// are shared by the tests, so a test that changes counters works on a copy.
platform::SystemRoots fixture(const std::string& machine)
{
    fs::path root = fs::path(TROVANE_SOURCE_DIR) / "tests" / "fixtures" / "sysmon" / machine;
    return { root / "proc", root / "sys", root / "dev" };
}

TEST(SysmonHistory, pushes_fill_late_passes_and_restart_after_a_pause)
{
    struct Case {
        const char* name;
        std::optional<int> ms_since_last;
        size_t before;
        size_t after;
    };
    const Case cases[] = {
        { "first push appends one", std::nullopt, 0, 1 },
        { "on time appends one", 1500, 4, 5 },
        { "2.3 s late appends two", 2300, 4, 6 },
        { "3.75 s late appends three", 3750, 4, 7 },
        { "5 s late appends three", 5000, 4, 7 },
        { "11 s pause starts afresh with three", 11000, 40, 3 },
        { "a 61st value drops the oldest", 1500, 60, 60 },
    };
    Instant start {};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        power::HistoryRing ring;
        // Old values are 1 and the new one is 9, so the check on the last value can tell a pushed
        // value from a leftover.
        ring.values.assign(each.before, 1.0f);
        // The first case leaves last_push unset, which is how a ring that was never pushed to
        // looks.
        if (each.ms_since_last)
            ring.last_push = start;
        auto now = start + std::chrono::milliseconds(each.ms_since_last.value_or(0));
        power::push_history(ring, 9.0f, now);
        EXPECT_EQ(ring.values.size(), each.after);
        EXPECT_EQ(ring.values.back(), 9.0f);
        EXPECT_EQ(ring.last_push, now);
    }
}

// Halves round up, while negatives and NaN become 0. A value past 32 bits, such as 1e12, becomes
// METRIC_NONE, the same mark the tray uses for a missing figure.
TEST(SysmonFigures, rounding_saturates_into_32_bits)
{
    EXPECT_EQ(power::saturating_round(2.5), 3u);
    EXPECT_EQ(power::saturating_round(-4), 0u);
    EXPECT_EQ(power::saturating_round(std::nan("")), 0u);
    EXPECT_EQ(power::saturating_round(1e12), power::METRIC_NONE);
    // Plain widening of 12.3f gives about 12.30000019; shortest returns the double whose decimal
    // text is the short one, which keeps such digits out of the JSON.
    EXPECT_EQ(power::shortest(12.3f), 12.3);
}

TEST(SysmonDisks, names_and_repeats)
{
    struct Case {
        const char* label;
        const char* mount;
        const char* name;
    };
    // A label of blanks counts as no label, and spaces around a real one are trimmed. The trailing
    // separator of a mount is dropped before it is shown, so "D:\" with the label "Data" reads
    // "Data (D:)".
    const Case names[] = {
        { "Data", "D:\\", "Data (D:)" },
        { "", "D:\\", "D:" },
        { "   ", "/media/usb/", "/media/usb" },
        { " Home ", "/home", "Home (/home)" },
        // The root of the tree would otherwise be left with an empty name.
        { "", "/", "/" },
    };
    for (const auto& each : names)
        EXPECT_EQ(power::disk_display_name(each.label, each.mount), each.name) << each.mount;

    // Four entries give two disks: the volume of size 0 is left out, and the second "/" repeats a
    // mount already listed.
    std::vector<platform::MountEntry> mounts = { { "/", "/dev/sda1", "ext4", "", false }, { "/empty", "/dev/sdb", "ext4", "", false },
        { "/", "/dev/sda1", "ext4", "", false }, { "/media/stick", "/dev/sdc1", "vfat", "", true } };
    auto space = [](const std::string& mount) -> std::optional<platform::VolumeSpace> {
        if (mount == "/empty")
            return platform::VolumeSpace { 0, 0 };
        return platform::VolumeSpace { 100 * GIB, 40 * GIB };
    };
    auto disks = power::disks_from_mounts(mounts, space);
    EXPECT_EQ(disks,
        (std::vector<power::DiskInfo> {
            { "/", "/", 100 * GIB, 40 * GIB, false }, { "/media/stick", "/media/stick", 100 * GIB, 40 * GIB, true } }));
    // Compared as text, so the order of the keys is checked along with the values; 107374182400 is
    // 100 GiB in bytes.
    EXPECT_EQ(base::to_json(disks[1]).dump(),
        R"({"name":"/media/stick","mount":"/media/stick","total":107374182400,"available":42949672960,"removable":true})");
}

// Labels, sources and the removable flag are checked together, since each is looked up for the
// device behind the mount. Two entries share /dev/sda2 and both stay, so a repeated source alone
// does not make an entry a duplicate.
TEST(SysmonDisks, mount_table_keeps_the_volumes_a_person_recognises)
{
    std::string error;
    auto mounts = platform::read_mounts(fixture("desktop"), &error);
    ASSERT_TRUE(mounts);
    std::vector<std::tuple<std::string, std::string, std::string, bool>> seen;
    for (const auto& mount : *mounts)
        seen.emplace_back(mount.mount, mount.source, mount.label, mount.removable);
    // No proc, tmpfs or snap image; the folders of / and of /home mounted
    // again are left out, the btrfs subvolumes kept.
    EXPECT_EQ(seen,
        (std::vector<std::tuple<std::string, std::string, std::string, bool>> {
            { "/", "/dev/nvme0n1p2", "Debian", false },
            { "/boot/efi", "/dev/nvme0n1p1", "EFI", false },
            { "/media/USB Stick", "/dev/sdb1", "USB Stick", true },
            { "/home", "/dev/sda2", "pool", false },
            { "/.snapshots", "/dev/sda2", "pool", false },
        }));

    EXPECT_EQ(power::list_disks(fixture("bare")), std::vector<power::DiskInfo> {});
    // read_mounts reports the failure for this tree, while list_disks turns it into an empty list;
    // a caller of list_disks cannot tell the two apart.
    EXPECT_FALSE(platform::read_mounts(fixture("hybrid"), &error));
    EXPECT_EQ(power::list_disks(fixture("hybrid")), std::vector<power::DiskInfo> {});
}

TEST(SysmonBattery, machines_read_their_power_supplies)
{
    struct Case {
        const char* machine;
        std::optional<power::BatteryInfo> battery;
    };
    // The fields are percent, plugged, charging and minutes left. For the laptop, 30 Wh at 10 W is
    // 3 hours, hence 180 minutes.
    const Case cases[] = {
        // 30 Wh left at 10 W.
        { "laptop", power::BatteryInfo { 57, false, false, 180 } },
        // Only a mouse's battery beside the mains.
        { "desktop", std::nullopt },
        // Neither capacity nor energy_full: no charge to report.
        { "bare", std::nullopt },
        { "hybrid", std::nullopt },
    };
    for (const auto& each : cases)
        EXPECT_EQ(power::read_battery(fixture(each.machine)), each.battery) << each.machine;

    platform::PowerReading charging { 100.0, true, true, std::nullopt };
    EXPECT_EQ(base::to_json(*power::battery_from(charging)).dump(), R"({"percent":100,"plugged":true,"charging":true,"minutes":null})");
    // Without a percentage there is no battery to show, even though this reading carries 10
    // minutes.
    EXPECT_EQ(power::battery_from(platform::PowerReading { std::nullopt, true, false, 10 }), std::nullopt);
}

// Usage is the growth of busy over the growth of total between two readings of one processor, so a
// single reading gives no percentage.
TEST(SysmonProcessor, stat_lines_and_usage_between_readings)
{
    auto desktop = platform::read_cpu_times(fixture("desktop"));
    ASSERT_TRUE(desktop);
    ASSERT_EQ(desktop->size(), 4u);
    EXPECT_EQ((*desktop)[0]->busy, 200u);
    EXPECT_EQ((*desktop)[0]->total, 1000u);

    auto bare = platform::read_cpu_times(fixture("bare"));
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->size(), 3u);
    // The unreadable line keeps its place as an empty entry. Dropping it would shift the later
    // processors and compare them with the wrong earlier reading.
    EXPECT_FALSE((*bare)[1]) << "a line with fewer fields has no reading";
    EXPECT_FALSE(platform::read_cpu_times({ "/nonexistent", "/nonexistent" }));

    platform::CpuTimes before { 200, 1000 };
    // Busy grows by 50 and total by 100, hence 50 %.
    EXPECT_EQ(platform::cpu_usage_between(before, platform::CpuTimes { 250, 1100 }), 50.0f);
    // Two equal readings have no elapsed time to divide by, so the answer is empty and not 0 %.
    EXPECT_EQ(platform::cpu_usage_between(before, before), std::nullopt);
    EXPECT_EQ(platform::cpu_usage_between(before, std::nullopt), std::nullopt);
    // Counters that went back (a processor brought online again) give nothing.
    EXPECT_EQ(platform::cpu_usage_between(before, platform::CpuTimes { 100, 1200 }), std::nullopt);
}

// The detail lists the mean usage of the performance and of the efficiency cores, their two
// counts, the speed in MHz and whether the speed is limited. On a machine with one core kind the
// means are empty and both counts are 0.
TEST(SysmonProcessor, detail_over_fixture_machines)
{
    struct Case {
        const char* machine;
        std::vector<float> usages;
        power::CpuDetail detail;
    };
    // The first eight processors run at 80 and the rest at 20, so a processor put in the wrong
    // group would move both means away from those round figures.
    std::vector<float> hybrid(16);
    for (size_t cpu = 0; cpu < 16; ++cpu)
        hybrid[cpu] = cpu < 8 ? 80.0f : 20.0f;
    const Case cases[] = {
        { "hybrid", hybrid, { 80.0, 20.0, 8, 8, std::nullopt, std::nullopt } },
        // One core kind, the full speed allowed.
        { "desktop", { 10, 20, 30, 40 }, { std::nullopt, std::nullopt, 0, 0, 3300, false } },
        // Allowed 80 % of the top speed.
        { "laptop", { 50, 50 }, { std::nullopt, std::nullopt, 0, 0, 1200, true } },
        { "bare", { 1, 2 }, { std::nullopt, std::nullopt, 0, 0, std::nullopt, std::nullopt } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.machine);
        // A fresh state for each machine, because the map of core kinds is kept in the state after
        // it is made.
        power::CpuDetailState state;
        EXPECT_EQ(power::sample_cpu_detail(state, each.usages, power::read_cpu_readings(fixture(each.machine), true)), each.detail);
    }
}

TEST(SysmonProcessor, hybrid_map_is_made_once_and_the_facts_logged_on_the_second_call)
{
    // The counts are of logical processors, so eight cores with two threads each appear as 16.
    power::CpuReadings readings;
    // 8 performance cores with two threads each, 8 efficiency cores.
    for (int cpu = 0; cpu < 24; ++cpu)
        readings.core_classes.push_back(cpu < 16 ? 1 : 0);
    std::vector<float> usages(24, 10.0f);
    std::vector<std::string> lines;
    auto log = [&](const std::string& line) { lines.push_back(line); };
    power::CpuDetailState state;
    auto first = power::sample_cpu_detail(state, usages, readings, log);
    EXPECT_EQ(first.perf_cores, 16u);
    EXPECT_EQ(first.eff_cores, 8u);
    EXPECT_TRUE(lines.empty());
    // A list of another length keeps the counts and drops the means.
    std::vector<float> shorter(12, 10.0f);
    // The readings are empty here, so the counts 16 and 8 can only come from the map made in the
    // first call. With 12 usages against a map of 24 there is no sound pairing, and the means are
    // left empty.
    auto second = power::sample_cpu_detail(state, shorter, {}, log);
    EXPECT_EQ(second, (power::CpuDetail { std::nullopt, std::nullopt, 16, 8, std::nullopt, std::nullopt }));
    ASSERT_EQ(lines.size(), 1u);
    // The 12 is the length of the usage list of this call, not the size of the map; "n/d" stands
    // where the readings had no speed and no limit.
    EXPECT_EQ(lines[0],
        "cpu: 12 núcleos (16 rendimiento / 8 eficiencia), frecuencia n/d, límite n/d (cpufreq: frecuencia sin contador, límite sin "
        "contador)");
    // The line is written once per state: a third call, with full readings again, adds nothing.
    power::sample_cpu_detail(state, usages, readings, log);
    EXPECT_EQ(lines.size(), 1u);

    struct Limit {
        std::optional<double> value;
        std::optional<bool> limited;
    };
    // Only a limit above 0 and below 100 counts as limited. A reading of 0 gives false, while a
    // missing one stays missing.
    for (auto [value, limited] :
        { Limit { 100.0, false }, Limit { 80.0, true }, Limit { 0.0, false }, Limit { std::nullopt, std::nullopt } }) {
        power::CpuDetailState fresh;
        power::CpuReadings limit;
        limit.performance_limit = value;
        EXPECT_EQ(power::sample_cpu_detail(fresh, usages, limit).limited, limited);
    }
}

// The kernel gives these figures in units of 1024 bytes, and the reader returns bytes. A machine
// without swap reports 0 there and is still a good reading; only a missing tree fails.
TEST(SysmonMemory, meminfo_of_each_machine)
{
    auto desktop = platform::read_memory(fixture("desktop"));
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->total, 16303448ull * 1024);
    EXPECT_EQ(desktop->available, 8151724ull * 1024);
    EXPECT_EQ(desktop->swap_total, 2097148ull * 1024);
    auto bare = platform::read_memory(fixture("bare"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->swap_total, 0u);
    EXPECT_FALSE(platform::read_memory({ "/nonexistent", "/nonexistent" }));
}

// Figures a card does not offer are written as null instead of 0, as the first card shows. The
// second reports 2 GiB used of 8 GiB, and its temperature is marked as coming from the gpu.
TEST(SysmonGraphics, drm_cards_of_the_desktop)
{
    auto gpus = power::sample_gpus(fixture("desktop"));
    ASSERT_EQ(gpus.size(), 2u);
    EXPECT_EQ(base::to_json(gpus[0]).dump(),
        R"json({"name":"Intel GPU (i915)","util":null,"memUsed":null,"memTotal":null,"unified":false,"integrated":true,"tempC":null,"tempOf":null})json");
    EXPECT_EQ(base::to_json(gpus[1]).dump(),
        R"json({"name":"AMD GPU (amdgpu)","util":37.0,"memUsed":2147483648,"memTotal":8589934592,"unified":false,"integrated":false,"tempC":71.6,"tempOf":"gpu"})json");
    // The card is primary although listed second.
    EXPECT_EQ(power::primary_gpu(gpus), 1u);
    EXPECT_EQ(power::primary_gpu_vram(gpus), (std::pair<uint64_t, uint64_t> { 2 * GIB, 8 * GIB }));
    EXPECT_TRUE(power::sample_gpus(fixture("bare")).empty());
}

TEST(SysmonGraphics, primary_adapter_and_temperature)
{
    // Makes an adapter with half its memory in use, or with no used figure when the total is
    // unknown.
    auto gpu = [](std::optional<uint64_t> total, bool unified, std::optional<double> temp = std::nullopt) {
        power::GpuInfo info;
        info.mem_total = total;
        info.mem_used = total ? std::optional<uint64_t>(*total / 2) : std::nullopt;
        info.unified = unified;
        info.temp_c = temp;
        return info;
    };
    // The choice goes by dedicated memory: a tie keeps the first adapter, an unknown total loses
    // to 1 GiB, and when both share system memory the first is still returned.
    EXPECT_EQ(power::primary_gpu({}), std::nullopt);
    EXPECT_EQ(power::primary_gpu({ gpu(4 * GIB, false), gpu(4 * GIB, false) }), 0u);
    EXPECT_EQ(power::primary_gpu({ gpu(std::nullopt, false), gpu(GIB, false) }), 1u);
    EXPECT_EQ(power::primary_gpu({ gpu(GIB, true), gpu(GIB, true) }), 0u);
    // Being primary is not enough for a VRAM figure: unified memory and a total of 0 both give
    // none. For 0 this also avoids a division when a percentage is made.
    EXPECT_EQ(power::primary_gpu_vram({ gpu(GIB, true) }), std::nullopt);
    EXPECT_EQ(power::primary_gpu_vram({ gpu(0, false) }), std::nullopt);
    // The 8 GiB adapter is primary but has no temperature, so the reading of the other one is
    // used.
    EXPECT_EQ(power::primary_gpu_temp({ gpu(8 * GIB, false), gpu(GIB, false, 71.6) }), 71.6);

    // Out-of-range readings are treated in two ways: a load of 140 is cut to 100, but a
    // temperature of 150 is dropped, not clamped. With no dedicated memory the card is also listed
    // as integrated.
    platform::DrmCard hot { "GPU", 140.0, 0, 0, 150.0, "amdgpu", "" };
    auto listed = power::gpus_from_cards({ hot });
    EXPECT_EQ(listed[0].util, 100.0);
    EXPECT_EQ(listed[0].mem_total, std::nullopt) << "0 bytes of dedicated memory is no memory figure";
    EXPECT_EQ(listed[0].temp_c, std::nullopt);
    EXPECT_TRUE(listed[0].integrated);
}

TEST(SysmonApps, merge_groups_filters_and_orders)
{
    using power::ProcUsage;
    auto names = [](const std::vector<power::AppUsage>& apps) {
        std::vector<std::string> out;
        for (const auto& app : apps)
            out.push_back(app.name);
        return out;
    };
    // The two "code" entries add up to 40.2 over two processes. "idle" is on both lists, yet 0.4 %
    // of processor and 10 MiB are too little to keep it. "compositor" stays on its 100 MiB of
    // graphics memory alone, without a processor figure, and sorts after "code".
    auto merged
        = power::merge_app_usage({ { "code", 30.2 }, { "code", 10.0 }, { "idle", 0.4 }, { "gone", std::nullopt }, { "bash", -3.0 } },
            std::vector<power::AppGpuUsage> { { 10 * 1024 * 1024, "idle", 1, 0.2 }, { 100 * 1024 * 1024, "compositor", 1, 0.3 } });
    EXPECT_EQ(names(merged), (std::vector<std::string> { "code", "compositor" }));
    EXPECT_EQ(merged[0].procs, 2u);
    EXPECT_NEAR(*merged[0].cpu, 40.2, 1e-9);
    EXPECT_EQ(merged[1].cpu, std::nullopt);

    // Fifteen applications with shares from 1 to 15: the list is cut to twelve after sorting, so
    // the largest, app14 with 15, comes first.
    std::vector<ProcUsage> many;
    for (int each = 0; each < 15; ++each)
        many.push_back({ "app" + std::to_string(each), 1.0 + each });
    auto cut = power::merge_app_usage(many, std::nullopt);
    ASSERT_EQ(cut.size(), 12u);
    EXPECT_EQ(cut.front().name, "app14");

    // The suffix is removed whatever its case, but only at the very end; a name that is nothing
    // but the suffix becomes empty.
    EXPECT_EQ(power::process_display_name(" Code.EXE "), "Code");
    EXPECT_EQ(power::process_display_name("notepad.exe"), "notepad");
    EXPECT_EQ(power::process_display_name("setup.exe.bak"), "setup.exe.bak");
    EXPECT_EQ(power::process_display_name(".exe"), "");
}

// The state keeps the previous table by process, so the first call has nothing to subtract from
// and leaves each share empty.
TEST(SysmonApps, process_shares_need_two_tables)
{
    power::ProcessUsageState state;
    Instant start {};
    std::vector<platform::ProcessEntry> table = { { 10, 1, "firefox", 1000, 0 }, { 11, 10, "firefox", 500, 0 } };
    auto first = power::sample_process_usage(state, table, 4, start, 100);
    EXPECT_EQ(first[0].cpu, std::nullopt);
    table[0].cpu_ticks += 200; // two seconds of one processor over two seconds
    table.push_back({ 12, 1, "new", 9, 0 });
    // At 100 ticks a second, 200 ticks are 2 s of work, out of 2 s on 4 processors: 2 / 8 is 25 %.
    // The unchanged process gets 0, while the one that just appeared has no earlier count and
    // stays empty.
    auto second = power::sample_process_usage(state, table, 4, start + 2s, 100);
    EXPECT_EQ(second[0].cpu, 25.0);
    EXPECT_EQ(second[1].cpu, 0.0);
    EXPECT_EQ(second[2].cpu, std::nullopt);
}

// Linux keeps at most 15 characters of a process name. A name of that length may have been cut, so
// the reader looks for a longer one that begins with it.
TEST(SysmonApps, names_the_kernel_cut_are_completed_from_the_executable_or_command_line)
{
    shell_test::TempFolder proc("trovane-proc-");
    struct Process {
        uint32_t pid;
        std::string kernel_name;
        std::optional<std::string> executable;
        std::optional<std::string> command_line;
        std::string name;
    };
    // The executable link is used first, without its " (deleted)" ending, then the command line up
    // to a NUL or a space. A candidate that does not begin with the kernel's name is refused, as
    // with "some-long-name1". "bash" is shorter than 15 characters, so it is complete and stays
    // although its executable has a longer name.
    const std::vector<Process> processes = {
        { 10, "WebKitWebProces", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess", std::nullopt, "WebKitWebProcess" },
        { 11, "WebKitNetworkPr", std::nullopt, std::string("/usr/lib/WebKitNetworkProcess") + '\0' + "7" + '\0', "WebKitNetworkProcess" },
        { 12, "chromium-browse", std::nullopt, "/usr/lib/chromium/chromium-browser --type=renderer", "chromium-browser" },
        { 13, "update-notifier", "/usr/bin/update-notifier-helper (deleted)", std::nullopt, "update-notifier-helper" },
        { 14, "kworker/u16:3-e", std::nullopt, std::nullopt, "kworker/u16:3-e" },
        { 15, "some-long-name1", "/usr/bin/other-program", "other-program", "some-long-name1" },
        { 16, "bash", "/usr/bin/bash-static", std::nullopt, "bash" },
    };
    for (const auto& process : processes) {
        auto folder = proc.path() / std::to_string(process.pid);
        fs::create_directories(folder);
        std::ofstream(folder / "stat") << process.pid << " (" << process.kernel_name
                                       << ") S 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 100 1000000 50\n";
        std::ofstream(folder / "comm") << process.kernel_name << "\n";
        // The link may dangle: its target text is enough to take the name from, and the programs
        // need not exist where the test runs.
        if (process.executable)
            fs::create_symlink(*process.executable, folder / "exe");
        if (process.command_line)
            std::ofstream(folder / "cmdline", std::ios::binary) << *process.command_line;
    }
    // The sys folder does not exist, so reading processes must not depend on it.
    platform::SystemRoots roots { proc.path(), proc.path() / "no-sys" };
    auto table = platform::read_processes(roots);
    ASSERT_TRUE(table);
    std::map<uint32_t, std::string> names;
    for (const auto& entry : *table)
        names[entry.pid] = entry.name;
    for (const auto& process : processes) {
        SCOPED_TRACE(process.kernel_name);
        // A process missing from the table yields an empty string from the map and fails here.
        EXPECT_EQ(names[process.pid], process.name);
        // The lookup of a single process has to agree with the full table.
        EXPECT_EQ(platform::read_process_name(roots, process.pid), process.name);
    }
}

TEST(SysmonNetwork, deltas_ignore_resets_and_new_interfaces)
{
    std::vector<platform::NetCounters> before = { { "eth0", 1000, 500 }, { "wlan0", 9000, 9000 } };
    std::vector<platform::NetCounters> after = { { "eth0", 4000, 800 }, { "wlan0", 10, 9100 }, { "tun0", 70000, 70000 } };
    // eth0 adds 3000 received and 300 sent. The received counter of wlan0 went back from 9000 to
    // 10 and counts as 0, while its 100 sent still count. tun0 has no earlier reading, so its
    // 70000 would be a false burst and is left out.
    EXPECT_EQ(power::net_byte_deltas(before, after), (std::pair<uint64_t, uint64_t> { 3000, 400 }));
    // Bytes over milliseconds: 3000 in 1500 ms is 2000 a second.
    EXPECT_EQ(power::byte_rate(3000, 1500), 2000u);
    // Zero milliseconds are taken as one, which avoids a division by zero: 7 bytes become 7000 a
    // second.
    EXPECT_EQ(power::byte_rate(7, 0), 7000u);
    // The multiplication by 1000 would overflow 64 bits, so it stops at the maximum before the
    // division; a wrapped product would show a small, wrong rate.
    EXPECT_EQ(power::byte_rate(UINT64_MAX / 10, 1000), UINT64_MAX / 1000);

    auto desktop = platform::read_net_counters(fixture("desktop"));
    ASSERT_TRUE(desktop);
    ASSERT_EQ(desktop->size(), 1u) << "the loopback device is not the network";
    EXPECT_EQ((*desktop)[0].name, "eth0");
    EXPECT_EQ((*desktop)[0].received, 1000000u);
    EXPECT_EQ((*desktop)[0].sent, 200000u);
}

// The values are processor, memory, video memory, graphics load and temperature. Here 12.5 rounds
// to 13, 3 of 4 is 75 % and 1 of 3 is 33 %.
TEST(SysmonTray, graphics_figures_survive_two_misses)
{
    power::TrayFigureState state;
    power::PassFigures pass { 12.5f, 3, 4, std::pair<uint64_t, uint64_t> { 1, 3 }, 40.4, 71.6 };
    power::update_tray_figures(state, pass);
    EXPECT_EQ(state.values, (power::TrayValues { 13, 75, 33, 40, 72 }));
    pass.vram.reset();
    pass.gpu_util.reset();
    pass.gpu_temp.reset();
    pass.mem_total = 0;
    // Only graphics load and temperature are held over a miss; video memory goes at once. A memory
    // total of 0 gives 0 and not a division by zero.
    for (int miss = 1; miss <= 2; ++miss) {
        power::update_tray_figures(state, pass);
        EXPECT_EQ(state.values, (power::TrayValues { 13, 0, power::METRIC_NONE, 40, 72 })) << miss;
    }
    // The third miss in a row clears the held figures, so a card that has gone does not leave its
    // last values in the tray.
    power::update_tray_figures(state, pass);
    EXPECT_EQ(state.values, (power::TrayValues { 13, 0, power::METRIC_NONE, power::METRIC_NONE, power::METRIC_NONE }));
}

TEST(SysmonMemory, family_memory_follows_parents_up_to_64_steps)
{
    std::vector<platform::ProcessEntry> table = { { 1, 0, "init", 0, 1 }, { 100, 1, "trovane", 0, 1000 }, { 101, 100, "webkit", 0, 200 },
        { 102, 101, "webkit", 0, 30 }, { 200, 1, "other", 0, 5000 } };
    // Process 102 belongs to the family through 101, which gives 1000 + 200 + 30. The parent of
    // 100 and its other child are not counted.
    EXPECT_EQ(power::family_memory(table, 100), 1230u);
    // A chain that reaches this process only after more than 64 parents.
    std::vector<platform::ProcessEntry> chain = { { 100, 1, "trovane", 0, 1 } };
    // Process 1000 is one step from 100, and 1000 + k is k + 1 steps. The 64 processes up to 1063
    // are within the limit and, with 100 itself, make 65; 1064 and 1065 are too far. The limit
    // also ends a walk through parents that form a loop.
    for (uint32_t pid = 1000; pid < 1066; ++pid)
        chain.push_back({ pid, pid == 1000 ? 100 : pid - 1, "child", 0, 1 });
    EXPECT_EQ(power::family_memory(chain, 100), 65u);
}

TEST(SysmonAddresses, kinds_of_addresses)
{
    struct Case {
        const char* ip;
        uint8_t family;
        std::optional<std::string> kind;
    };
    const Case cases[] = {
        { "100.63.255.255", 4, "public" },
        { "100.128.0.1", 4, "public" },
        { "100.64.0.1", 4, "cgnat" },
        { "100.127.255.255", 4, "cgnat" },
        { "172.15.0.1", 4, "public" },
        { "172.32.0.1", 4, "public" },
        { "172.16.0.1", 4, "private" },
        { "172.31.255.254", 4, "private" },
        { "192.169.0.1", 4, "public" },
        { "169.253.0.1", 4, "public" },
        { "169.254.3.4", 4, "linkLocal" },
        { "10.1.2.3", 4, "private" },
        { "127.5.5.5", 4, std::nullopt },
        { "0.0.0.0", 4, "public" },
        { "::1", 6, std::nullopt },
        { "fe80::1", 6, "linkLocal" },
        { "febf::1", 6, "linkLocal" },
        { "fec0::1", 6, "public" },
        { "fd12:3456::1", 6, "uniqueLocal" },
        { "fc00::1", 6, "uniqueLocal" },
        { "::ffff:10.0.0.1", 6, "public" },
        { "not an address", 4, std::nullopt },
    };
    for (const auto& each : cases)
        EXPECT_EQ(power::address_kind(each.ip, each.family), each.kind) << each.ip;
}

// Kind is compared before the class of the interface, so a private address on a tunnel still goes
// ahead of a public one on a cable. Within one kind, physical names come first, unknown names next
// and virtual ones last.
TEST(SysmonAddresses, order_puts_the_best_first)
{
    struct Case {
        const char* name;
        std::vector<platform::InterfaceAddress> listed;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        { "physical before virtual", { { "vEthernet (WSL)", "172.20.0.1", 4, 20 }, { "Wi-Fi", "192.168.1.20", 4, 24 } },
            { "192.168.1.20", "172.20.0.1" } },
        { "kind before family", { { "Ethernet", "fe80::abcd", 6, 64 }, { "Ethernet", "10.0.0.5", 4, 8 } }, { "10.0.0.5", "fe80::abcd" } },
        { "kind before interface class", { { "Ethernet", "2001:db8::1", 6, 64 }, { "Tailscale", "10.1.1.1", 4, 8 } },
            { "10.1.1.1", "2001:db8::1" } },
        { "unknown names between physical and virtual",
            { { "docker0", "10.0.0.3", 4, 8 }, { "Local Area Connection* 3", "10.0.0.2", 4, 8 }, { "enp3s0", "10.0.0.1", 4, 8 } },
            { "10.0.0.1", "10.0.0.2", "10.0.0.3" } },
        { "text order breaks ties", { { "eth0", "10.0.0.9", 4, 8 }, { "eth0", "10.0.0.10", 4, 8 } }, { "10.0.0.10", "10.0.0.9" } },
        { "loopback left out", { { "lo", "127.0.0.1", 4, 8 }, { "lo", "::1", 6, 128 } }, {} },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<std::string> order;
        for (const auto& address : power::order_addresses(each.listed))
            order.push_back(address.ip);
        EXPECT_EQ(order, each.order);
    }
    auto two = power::order_addresses({ { "vEthernet (WSL)", "172.20.0.1", 4, 20 }, { "Wi-Fi", "192.168.1.20", 4, 24 } });
    // The line names the first address of the ordered list as the best, so it has to be given the
    // result of order_addresses.
    EXPECT_EQ(power::netif_log_line(two), "netif: 2 dirección(es) local(es), mejor = 192.168.1.20 en Wi-Fi (private)");
    EXPECT_EQ(power::netif_log_line({}), "netif: 0 dirección(es) local(es), mejor = ninguna");
    EXPECT_EQ(base::to_json(two[0]).dump(), R"({"iface":"Wi-Fi","ip":"192.168.1.20","family":4,"prefix":24,"kind":"private"})");
}

// Reads one figure in KiB straight from the kernel, apart from the reader under test. A key that
// is absent gives 0, which for swap is the same as having none.
uint64_t meminfo_kib(const std::string& key)
{
    std::ifstream file("/proc/meminfo");
    std::string line;
    while (std::getline(file, line)) {
        // The colon makes the whole key match, so a longer key with the same start is not taken.
        // stoull skips the padding before the number and stops at the unit.
        if (line.rfind(key + ":", 0) == 0)
            return std::stoull(line.substr(key.size() + 1));
    }
    return 0;
}

TEST(SysmonSnapshot, agrees_with_this_machine)
{
    auto snapshot = power::take_sys_snapshot({}, 50ms);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->cpu_cores, static_cast<uint64_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(snapshot->cpu, 0);
    EXPECT_LE(snapshot->cpu, 100);
    EXPECT_EQ(snapshot->mem_total, meminfo_kib("MemTotal") * 1024);
    // Available memory moves while the test runs: within 64 MiB of a fresh reading.
    double used = static_cast<double>(snapshot->mem_total - meminfo_kib("MemAvailable") * 1024);
    EXPECT_NEAR(static_cast<double>(snapshot->mem_used), used, 64.0 * 1024 * 1024);
    EXPECT_EQ(snapshot->swap_total, meminfo_kib("SwapTotal") * 1024);
    struct statvfs root { };
    ASSERT_EQ(::statvfs("/", &root), 0);
    auto disk = std::find_if(snapshot->disks.begin(), snapshot->disks.end(), [](const power::DiskInfo& each) { return each.mount == "/"; });
    // The root volume is compared only if it was listed, since the mount filter may leave it out
    // on some machines. The block count is in units of f_frsize.
    if (disk != snapshot->disks.end()) {
        EXPECT_EQ(disk->total, static_cast<uint64_t>(root.f_blocks) * root.f_frsize);
    }
    auto json = base::to_json(*snapshot);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // The keys must come in this order, not only be present.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "cpu", "cpuCores", "memUsed", "memTotal", "swapUsed", "swapTotal", "vramUsed", "vramTotal", "gpus",
            "cpuDetail", "disks", "battery" }));
    EXPECT_TRUE(json["cpuDetail"].is_object());
    // A missing tree makes the snapshot fail as a whole instead of returning zeros.
    EXPECT_FALSE(power::take_sys_snapshot({ "/nonexistent", "/nonexistent" }, 0ms));
}

TEST(SysmonSnapshot, fixture_desktop_has_the_card_and_no_battery)
{
    auto snapshot = power::take_sys_snapshot(fixture("desktop"), 0ms);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->cpu_cores, 4u);
    EXPECT_EQ(snapshot->vram_total, 8 * GIB);
    // Swap in use is the total minus the free part.
    EXPECT_EQ(snapshot->swap_used, (2097148ull - 1048574ull) * 1024);
    EXPECT_EQ(snapshot->battery, std::nullopt);
    EXPECT_EQ(snapshot->cpu_detail.mhz, 3300u);
    auto bare = power::take_sys_snapshot(fixture("bare"), 0ms);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->swap_total, 0u);
    // A machine without a card has no video memory figure at all, whereas its missing swap is a
    // plain 0.
    EXPECT_EQ(bare->vram_used, std::nullopt);
    EXPECT_TRUE(bare->gpus.empty());
    EXPECT_EQ(bare->cpu_detail, power::CpuDetail {});
}

// The sampler over a copy of the desktop tree whose counters the test moves on.
class SysmonSampler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart; clearing the folder first removes what a run
        // with the same id may have left.
        root = fs::temp_directory_path() / ("trovane-sysmon-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // Links are copied as links, because the readers take names and relations from them. The
        // copy holds the whole machine folder, with proc and sys below it.
        fs::copy(fixture("desktop").proc.parent_path(), root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        ::setenv("TROVANE_PROC_ROOT", (root / "proc").c_str(), 1);
        ::setenv("TROVANE_SYS_ROOT", (root / "sys").c_str(), 1);
        // Made after the two root variables are set, so that whatever the app starts can find the
        // copied tree.
        app = test_support::test_app();
        ASSERT_TRUE(app);
        // The listener can run on another thread than the test, so the list is guarded, and each
        // arrival wakes samples_after.
        app->events().listen_native("sysinfo-sample", [this](const std::string&, const host::Json& payload) {
            std::lock_guard guard(lock);
            samples.push_back(payload);
            arrived.notify_all();
        });
    }

    void TearDown() override
    {
        // The app goes first, before the variables are cleared and the tree it reads is removed.
        app.reset();
        ::unsetenv("TROVANE_PROC_ROOT");
        ::unsetenv("TROVANE_SYS_ROOT");
        fs::remove_all(root);
    }

    // Each rewrite moves every processor on by 100 busy and 300 idle jiffies.
    void advance_counters()
    {
        ++step;
        std::ostringstream text;
        // The summary line is all zeros, so a figure taken from it instead of the lines per
        // processor would show up.
        text << "cpu  0 0 0 0\n";
        for (int cpu = 0; cpu < 4; ++cpu)
            text << "cpu" << cpu << " " << 100 + 100 * step << " 0 100 " << 800 + 300 * step << " 0 0 0 0\n";
        // Written aside and renamed over the old file: a rename replaces it in one step, so a pass
        // running meanwhile reads the old or the new counters and never half a file.
        auto temporary = root / "proc" / "stat.tmp";
        std::ofstream(temporary) << text.str();
        fs::rename(temporary, root / "proc" / "stat");
    }

    // Moves the counters on and wakes the sampler until `count` samples came.
    std::vector<host::Json> samples_after(size_t count)
    {
        std::unique_lock guard(lock);
        // At most 600 rounds of up to 100 ms, about a minute. The result can therefore be shorter
        // than asked for, and the caller has to check its size.
        for (int round = 0; round < 600 && samples.size() < count; ++round) {
            // Released while the counters move and the sampler is woken, because the listener
            // needs the same lock to deliver a sample.
            guard.unlock();
            advance_counters();
            power::wake_sampler(*app);
            guard.lock();
            arrived.wait_for(guard, 100ms, [&] { return samples.size() >= count; });
        }
        return samples;
    }

    fs::path root;
    std::unique_ptr<host::App> app;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<host::Json> samples;
    int step = 0;
    // Atomic because the sampler's callbacks touch these while the test reads them.
    std::atomic<bool> streaming { true };
    std::atomic<int> published { 0 };
    std::atomic<int> tray_updates { 0 };
};

TEST_F(SysmonSampler, streams_samples_and_feeds_the_tray)
{
    power::TrayValues last;
    std::mutex last_lock;
    power::SamplerLinks links;
    links.streaming = [this] { return streaming.load(); };
    // With applications not wanted, the sample still carries the "apps" key, but as null.
    links.apps_wanted = [] { return false; };
    links.tray_metric = [] { return uint8_t { 1 }; };
    links.publish = [&](const power::TrayValues& values) {
        std::lock_guard guard(last_lock);
        last = values;
        ++published;
    };
    links.update_tray = [this](std::span<const float>) { ++tray_updates; };
    power::start_sysmon_sampler(*app, links);

    // A pass feeds the tray after its sample: the third sample comes after
    // two passes have fed it.
    auto got = samples_after(3);
    ASSERT_GE(got.size(), 3u);
    const auto& sample = got.back();
    std::vector<std::string> keys;
    for (const auto& [key, value] : sample.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "cpu", "memUsed", "memTotal", "swapUsed", "swapTotal", "vramUsed", "vramTotal", "gpus", "gpuHist",
            "cpuDetail", "apps", "netDown", "netUp", "disks", "battery" }));
    ASSERT_FALSE(sample["cpu"].empty());
    EXPECT_EQ(sample["cpu"].back(), 25.0) << "100 busy of 400 jiffies";
    EXPECT_EQ(sample["memTotal"], 16303448ull * 1024);
    EXPECT_EQ(sample["vramTotal"], 8 * GIB);
    EXPECT_EQ(sample["gpus"].size(), 2u);
    EXPECT_EQ(sample["gpuHist"].back(), 37.0);
    EXPECT_EQ(sample["cpuDetail"]["mhz"], 3300);
    EXPECT_TRUE(sample["apps"].is_null());
    EXPECT_TRUE(sample["battery"].is_null());
    EXPECT_GE(published.load(), 2);
    EXPECT_GE(tray_updates.load(), 2);
    std::lock_guard guard(last_lock);
    // Memory is 8151724 of 16303448 KiB, exactly 50 %. Video memory is 2 of 8 GiB, hence 25, and
    // the temperature of 71.6 rounds to 72.
    EXPECT_EQ(last, (power::TrayValues { 25, 50, 25, 37, 72 }));
}

// The core is driven directly, without a thread. The mode holds whether samples are streamed,
// whether applications are wanted and which metric the tray shows.
TEST_F(SysmonSampler, passes_measure_between_readings_and_follow_the_mode)
{
    power::SamplerCore core({ root / "proc", root / "sys" });
    Instant start {};
    // start takes the first counters, which the first pass is measured against; it has to come
    // before any pass.
    ASSERT_TRUE(core.start(start));
    // No time on the counters: no processor figure, nothing to show.
    EXPECT_FALSE(core.pass(start + 1500ms, { true, false, 0 }));

    advance_counters();
    auto first = core.pass(start + 3000ms, { true, true, 0 });
    ASSERT_TRUE(first);
    // One value although 3 s have gone by: the earlier pass pushed nothing, so this is the first
    // push and the gap is not filled.
    EXPECT_EQ(first->cpu, std::vector<double> { 25.0 });
    EXPECT_EQ(first->gpus.size(), 2u);
    EXPECT_TRUE(first->cpu_detail);
    EXPECT_FALSE(first->apps) << "the first pass with applications only learns their counters";
    EXPECT_FALSE(first->disks.empty());

    advance_counters();
    auto with_apps = core.pass(start + 4500ms, { true, true, 0 });
    ASSERT_TRUE(with_apps);
    EXPECT_TRUE(with_apps->apps) << "a list, empty in a tree without processes";

    // The tray alone on the processor: no graphics, no detail.
    advance_counters();
    auto tray_only = core.pass(start + 9000ms, { false, false, 1 });
    ASSERT_TRUE(tray_only);
    EXPECT_TRUE(tray_only->gpus.empty());
    EXPECT_FALSE(tray_only->cpu_detail);
    // One value from each of the two earlier passes plus three for this one makes five.
    EXPECT_EQ(tray_only->cpu.size(), 5u) << "4.5 s later: three copies on the 1.5 s grid";
    EXPECT_EQ(core.tray().cpu, 25u);
    EXPECT_EQ(core.tray().gpu, 37u) << "kept through the first miss";

    // Unreadable processor lines: a pass without figures, never a wrong one.
    std::ofstream(root / "proc" / "stat") << "cpu0 1 2\n";
    EXPECT_FALSE(core.pass(start + 10500ms, { true, false, 0 }));
}

TEST(SysmonSamplerCore, laptop_battery_is_read_while_streaming_only)
{
    fs::path root = fs::temp_directory_path() / ("trovane-sysmon-laptop-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::copy(fixture("laptop").proc.parent_path(), root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Each step adds 50 busy and 50 idle jiffies to both processors, so any distance between two
    // steps reads as 50 %.
    auto advance = [&](int step) {
        std::ofstream(root / "proc" / "stat") << "cpu0 " << 300 + 50 * step << " 0 100 " << 600 + 50 * step << "\ncpu1 " << 300 + 50 * step
                                              << " 0 100 " << 600 + 50 * step << "\n";
    };
    for (bool streaming : { false, true }) {
        SCOPED_TRACE(streaming ? "streaming" : "tray only");
        power::SamplerCore core({ root / "proc", root / "sys" });
        Instant start {};
        ASSERT_TRUE(core.start(start));
        // The second round starts from the file the first one left at step 1, so it needs a later
        // step; writing step 1 again would show no time passed and give no sample.
        advance(streaming ? 3 : 1);
        auto sample = core.pass(start + 1500ms, { streaming, false, 1 });
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->cpu, std::vector<double> { 50.0 });
        // The battery is left out when only the tray is fed, though the processor and memory
        // figures are still there.
        EXPECT_EQ(sample->battery, streaming ? std::optional(power::BatteryInfo { 57, false, false, 180 }) : std::nullopt);
        EXPECT_EQ(sample->swap_used, 0u);
        EXPECT_EQ(sample->mem_used, 6000000ull * 1024);
    }
    fs::remove_all(root);
    // Without a readable tree start fails, so a caller learns this before the first pass.
    EXPECT_FALSE(power::SamplerCore({ "/nonexistent", "/nonexistent" }).start({}));
}

} // namespace
