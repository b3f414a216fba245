/*
 * Gives pages disk usage scans, volume figures and git scans. dir_usage_start begins a scan in the
 * shared DirUsageState and reports its progress through dir-usage:progress events; the status,
 * cancel, children and rescan commands then look into that same state by scanId. The volume and
 * git commands use no shared state here and answer from their arguments or the system alone.
 */
#include "base/try.h"
#include "commands/command.h"
#include "files/dir_usage.h"
#include "files/git_scan.h"
#include "files/volumes.h"
#include "power/sysmon.h"

#include <thread>

namespace cmd {

namespace {

// hardware_concurrency may answer 0 when the count is unknown, and that 0 goes to worker_count as
// it is. A start and a rescan both take their number from here.
size_t scan_workers()
{
    return files::worker_count(std::thread::hardware_concurrency());
}

// The system monitor's disk list as volume records.
std::vector<files::DirUsageVolume> dir_usage_volumes()
{
    std::vector<files::DirUsageVolume> volumes;
    for (const auto& disk : power::list_disks(platform::system_roots())) {
        // Both figures are unsigned, so the subtraction would wrap to a huge number if more were
        // available than the total. With total 100 and available 30, used is 70; with available
        // 120 it is 0.
        uint64_t used = disk.available > disk.total ? 0 : disk.total - disk.available;
        volumes.push_back({ files::display_text(disk.mount), files::display_text(disk.name), disk.total, disk.available, used });
    }
    return volumes;
}

} // namespace

// A rescan waits for its walk and a git scan for its git commands: blocking
// work, run as the command's own task on the blocking pool, so that no
// asynchronous worker waits.
void register_scanner_commands(CommandTable& table)
{
    table.add("dir_usage_start", RunMode::Async, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<files::DirUsageState>());
        auto root = TRY(call.required<std::string>("root"));
        auto opts = TRY(call.optional<files::ScanOpts>("opts"));
        host::App& app = call.app();
        files::StartRequest request { std::move(root), std::move(opts), app.clock().now_ms(), scan_workers() };
        // The sink holds the app by reference, so the app must outlive whatever scan still reports
        // through it.
        auto sink = [&app](const Json& progress) { app.events().emit("dir-usage:progress", progress); };
        return value_or_error(files::dir_usage_start(*state, std::move(request), sink));
    });
    table.add("dir_usage_status", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<files::DirUsageState>());
        // Optional here, while cancel, children and rescan refuse a call without a scanId.
        auto scan_id = TRY(call.optional<std::string>("scanId"));
        return files::dir_usage_status(*state, scan_id);
    });
    table.add("dir_usage_cancel", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<files::DirUsageState>());
        auto scan_id = TRY(call.required<std::string>("scanId"));
        files::dir_usage_cancel(*state, scan_id);
        return nullptr;
    });
    table.add("dir_usage_children", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<files::DirUsageState>());
        auto scan_id = TRY(call.required<std::string>("scanId"));
        auto path = TRY(call.optional<std::string>("path"));
        auto top = TRY(call.optional<uint32_t>("top"));
        return files::dir_usage_children(*state, scan_id, path, top);
    });
    table.add("dir_usage_rescan", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<files::DirUsageState>());
        auto scan_id = TRY(call.required<std::string>("scanId"));
        auto path = TRY(call.required<std::string>("path"));
        return files::dir_usage_rescan(*state, scan_id, path, scan_workers());
    });
    table.add("dir_usage_volume", RunMode::Sync, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        auto volume = TRY(files::dir_usage_volume(path));
        return base::to_json(volume);
    });
    table.add("dir_usage_volumes", RunMode::Sync, [](Call&) -> JsonResult { return base::to_json(dir_usage_volumes()); });
    table.add("git_scan", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto roots = TRY(call.required<std::vector<std::string>>("roots"));
        auto fetch = TRY(call.required<bool>("fetch"));
        // An error from the scan as a whole becomes the command's error; otherwise the results go
        // out as one JSON value.
        auto results = TRY(files::git_scan_roots(roots, fetch));
        return base::to_json(results);
    });
}

} // namespace cmd
