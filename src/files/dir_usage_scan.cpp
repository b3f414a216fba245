// A usage scan's life: its options, starting it on its own thread, its progress reports and time ceiling, its status and its cancel.
#include "base/build_flags.h"
#include "base/json_reader.h"
#include "base/try.h"
#include "config/folders.h"
#include "files/dir_usage.h"
#include "files/dir_usage_internal.h"
#include "host/log.h"
#include "platform/files.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace files {

using namespace dir_usage_detail;

namespace {

constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(125);
constexpr uint64_t DEFAULT_CEILING_SECS = 600;

// Ends the progress thread early and wakes it from its sleep.
struct ProgressStop {
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;

    void set()
    {
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        changed.notify_all();
    }
};

bool past_ceiling(Clock::duration elapsed, uint64_t ceiling_secs)
{
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    if (nanoseconds < 0)
        return false;
    uint64_t whole = static_cast<uint64_t>(nanoseconds) / 1'000'000'000;
    uint64_t fraction = static_cast<uint64_t>(nanoseconds) % 1'000'000'000;
    return whole > ceiling_secs || (whole == ceiling_secs && fraction > 0);
}

void dir_usage_progress_thread(uint64_t ceiling_secs, ProgressStop& progress_stop, const DirUsageScan& scan, const ProgressSink& sink)
{
    std::unique_lock lock(progress_stop.lock);
    while (!progress_stop.stop) {
        if (progress_stop.changed.wait_for(lock, PROGRESS_PERIOD, [&] { return progress_stop.stop; }))
            break;
        if (base::EXIT_SEALED.load())
            break;
        lock.unlock();
        if (past_ceiling(Clock::now() - scan.started, ceiling_secs) && !scan.cancel->load()) {
            scan.counters->time_limited.store(true);
            scan.cancel->store(true);
            host::log_warn("dir_usage", fmt::format("dir_usage: {} cortado por el techo de {}s", scan.id, ceiling_secs));
        }
        if (sink)
            sink(scan_progress_snapshot(scan, false, {}));
        lock.lock();
    }
}

void dir_usage_scan_thread(uint64_t ceiling_secs, std::shared_ptr<DirUsageScan> scan, size_t workers, ProgressSink sink)
{
    ProgressStop progress_stop;
    std::thread progress;
    try {
        progress = std::thread([&] { dir_usage_progress_thread(ceiling_secs, progress_stop, *scan, sink); });
    } catch (const std::system_error& failure) {
        host::log_warn("dir_usage", fmt::format("dir_usage: {} sin hilo de progreso: {}", scan->id, failure.what()));
    }
    run_scan_workers(
        { scan->root, 0, 0, nullptr, {} }, *scan->context, *scan->tree, *scan->counters, *scan->cancel, *scan->hard_links, workers);
    std::vector<SkippedEntry> samples;
    {
        std::lock_guard lock(scan->tree->lock);
        roll_up_totals(*scan->tree, 0);
        scan->counters->approx_tree_bytes.store(approx_tree_bytes(*scan->tree));
        samples = scan->tree->skipped_samples;
    }
    // What the walk's threads held while they ran is free now.
    platform::return_freed_memory();
    if (scan->cancel->load())
        scan->counters->cancelled.store(true);
    scan->counters->done.store(true, std::memory_order_release);
    progress_stop.set();
    if (progress.joinable())
        progress.join();
    if (base::EXIT_SEALED.load())
        return;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - scan->started).count();
    host::log_info("dir_usage",
        fmt::format("dir_usage: {} listo en {} ms — {} entradas, {} dirs, {} salteadas, ~{} KB de árbol", scan->id, elapsed,
            scan->counters->entries.load(), scan->counters->dirs.load(), scan->counters->skipped.load(),
            scan->counters->approx_tree_bytes.load() / 1024));
    if (sink)
        sink(scan_progress_snapshot(*scan, true, samples));
}

} // namespace

tl::expected<ScanOpts, std::string> read_arg(const Json& value, ScanOpts*)
{
    using base::ArgType;
    ScanOpts opts;
    auto read_at = [&](size_t position, const Json& item) -> tl::expected<void, std::string> {
        switch (position) {
        case 0:
            opts.max_depth = TRY(ArgType<std::optional<uint32_t>>::read(item));
            break;
        case 1:
            opts.follow_symlinks = TRY(ArgType<bool>::read(item));
            break;
        case 2:
            opts.cross_device = TRY(ArgType<bool>::read(item));
            break;
        case 3:
            opts.excludes = TRY(ArgType<std::vector<std::string>>::read(item));
            break;
        case 4:
            opts.time_limit_secs = TRY(ArgType<std::optional<uint64_t>>::read(item));
            break;
        }
        return {};
    };
    static constexpr const char* KEYS[] = { "maxDepth", "followSymlinks", "crossDevice", "excludes", "timeLimitSecs" };
    if (value.is_array()) {
        if (value.size() > 5)
            return tl::unexpected(fmt::format("invalid length {}, expected struct ScanOpts with 5 elements", value.size()));
        for (size_t i = 0; i < value.size(); ++i)
            TRY(read_at(i, value[i]));
        return opts;
    }
    if (!value.is_object())
        return tl::unexpected(base::invalid_type(value, "struct ScanOpts"));
    for (size_t i = 0; i < 5; ++i) {
        auto found = value.find(KEYS[i]);
        if (found != value.end())
            TRY(read_at(i, *found));
    }
    return opts;
}

size_t worker_count(unsigned processors)
{
    if (processors == 0)
        return 4;
    return std::clamp<size_t>(processors, 2, 12);
}

Json scan_progress_snapshot(const DirUsageScan& scan, bool done, const std::vector<SkippedEntry>& samples)
{
    const ScanCounters& counters = *scan.counters;
    std::string current;
    {
        std::lock_guard lock(scan.counters->current_path_lock);
        current = display_text(counters.current_path);
    }
    Json record = Json::object();
    record["scanId"] = scan.id;
    record["root"] = display_text(scan.root);
    record["entries"] = counters.entries.load();
    record["dirs"] = counters.dirs.load();
    record["logicalBytes"] = counters.logical_bytes.load();
    record["diskBytes"] = counters.disk_bytes.load();
    record["currentPath"] = std::move(current);
    record["done"] = done;
    record["cancelled"] = counters.cancelled.load();
    record["timeLimited"] = counters.time_limited.load();
    record["skipped"] = counters.skipped.load();
    record["elapsedMs"] = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - scan.started).count());
    record["approxTreeBytes"] = counters.approx_tree_bytes.load();
    Json list = Json::array();
    for (const auto& sample : samples)
        list.push_back(Json { { "path", sample.path }, { "reason", sample.reason } });
    record["skippedSamples"] = std::move(list);
    return record;
}

tl::expected<std::string, std::string> dir_usage_start(DirUsageState& state, StartRequest request, ProgressSink sink)
{
    auto root = TRY(config::expand_home(request.root));
    struct stat info;
    if (::stat(root.c_str(), &info) != 0)
        return tl::unexpected(fmt::format("no se puede leer «{}»: {}", display_text(root), platform::os_error_numbered(errno)));
    if (!S_ISDIR(info.st_mode))
        return tl::unexpected(fmt::format("«{}» no es una carpeta", display_text(root)));
    auto opts = request.opts.value_or(ScanOpts {});
    auto id = fmt::format("scan-{}-{}", ::getpid(), request.now_ms);

    auto context = std::make_shared<ScanContext>();
    context->opts = opts;
    for (const char* name : BUILT_IN_EXCLUSIONS)
        context->exclusions.emplace_back(name);
    for (const auto& exclude : opts.excludes)
        context->exclusions.push_back(config::expand_home(exclude).value_or(exclude));
    host::log_info("dir_usage",
        fmt::format("dir_usage: {} empieza en {} — {} exclusiones ({} del widget)", id, display_text(root), context->exclusions.size(),
            opts.excludes.size()));
    struct statvfs volume;
    if (::statvfs(root.c_str(), &volume) == 0 && volume.f_frsize > 0)
        context->cluster_bytes = volume.f_frsize;
    context->root_device = static_cast<uint64_t>(info.st_dev);
    context->root = root;
    context->skip_kernel_trees = path_key(root) == "/";

    auto scan = std::make_shared<DirUsageScan>();
    scan->id = id;
    scan->root = root;
    scan->started = Clock::now();
    scan->cancel = std::make_shared<std::atomic<bool>>(false);
    scan->counters = std::make_shared<ScanCounters>();
    scan->tree = std::make_shared<DirTree>();
    scan->hard_links = std::make_shared<HardLinks>();
    {
        size_t node = add_tree_node(*scan->tree, root, std::nullopt);
        scan->hard_links->first_folder_sighting(info.st_dev, info.st_ino, node);
        // The root folder's own size counts, as its subfolders' do.
        scan->tree->nodes[node].own_logical_bytes = apparent_bytes(info);
        scan->tree->nodes[node].own_disk_bytes = allocated_bytes(info);
        scan->counters->logical_bytes = apparent_bytes(info);
        scan->counters->disk_bytes = allocated_bytes(info);
    }
    scan->context = std::move(context);
    {
        std::lock_guard lock(state.lock);
        if (state.current)
            state.current->cancel->store(true);
        state.current = scan;
    }
    uint64_t ceiling = opts.time_limit_secs.value_or(DEFAULT_CEILING_SECS);
    try {
        std::thread(dir_usage_scan_thread, ceiling, scan, request.workers, std::move(sink)).detach();
    } catch (const std::system_error& failure) {
        // Nothing would ever end this scan: it answers as finished and cancelled.
        scan->counters->cancelled.store(true);
        scan->counters->done.store(true);
        return tl::unexpected(fmt::format("no se pudo iniciar el scan: {}", failure.what()));
    }
    return id;
}

Json dir_usage_status(DirUsageState& state, const std::optional<std::string>& scan_id)
{
    std::lock_guard lock(state.lock);
    if (!state.current)
        return nullptr;
    if (scan_id && *scan_id != state.current->id)
        return nullptr;
    const DirUsageScan& scan = *state.current;
    bool done = scan.counters->done.load(std::memory_order_acquire);
    std::vector<SkippedEntry> samples;
    if (done) {
        std::lock_guard tree_lock(scan.tree->lock);
        samples = scan.tree->skipped_samples;
    }
    return scan_progress_snapshot(scan, done, samples);
}

void dir_usage_cancel(DirUsageState& state, const std::string& scan_id)
{
    std::lock_guard lock(state.lock);
    if (!state.current || state.current->id != scan_id)
        return;
    state.current->cancel->store(true);
    state.current->counters->cancelled.store(true);
}

} // namespace files
