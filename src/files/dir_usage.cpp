#include "files/dir_usage.h"

#include "base/build_flags.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "host/log.h"
#include "platform/files.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace files {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t CANCEL_CHECK_ENTRIES = 512;
constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(125);
constexpr uint64_t DEFAULT_CEILING_SECS = 600;
constexpr uint64_t DEFAULT_TOP = 50;
constexpr auto SLOW_OPERATION = std::chrono::seconds(2);
// Paths longer than this are opened a piece at a time (PATH_MAX is 4096).
constexpr size_t ONE_OPEN_BYTES = 2048;

uint64_t allocated_bytes(const struct stat& info)
{
    return static_cast<uint64_t>(info.st_blocks) * 512;
}

uint64_t apparent_bytes(const struct stat& info)
{
    return info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

void log_if_slow(Clock::time_point began, std::string_view operation, std::string_view path)
{
    auto elapsed = Clock::now() - began;
    if (elapsed < SLOW_OPERATION)
        return;
    double seconds = std::chrono::duration<double>(elapsed).count();
    host::log_warn("dir_usage", fmt::format("dir_usage: {} lento {:.1f}s en {}", operation, seconds, display_text(path)));
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Reads the "\xNN" escapes of display_text back into bytes.
std::string unescape_display(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3])) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3])));
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// Both must be read while the tree's lock is held.
Json figures_record(const TreeNode& node)
{
    Json record = Json::object();
    record["path"] = display_text(node.path);
    record["name"] = node.name;
    record["diskBytes"] = node.disk_bytes;
    record["logicalBytes"] = node.logical_bytes;
    record["fileCount"] = node.file_count;
    record["dirCount"] = node.dir_count;
    record["ownDiskBytes"] = node.own_disk_bytes;
    record["ownLogicalBytes"] = node.own_logical_bytes;
    record["ownFileCount"] = node.own_file_count;
    return record;
}

} // namespace

DirTree::~DirTree()
{
    // The tree's own memory is unmapped with its members. What the walk's
    // threads freed in their heaps while it ran goes back now too.
    std::vector<SkippedEntry>().swap(skipped_samples);
    platform::return_freed_memory();
}

namespace {

bool has_live_child(const DirTree& tree, const TreeNode& node)
{
    return std::any_of(node.children.begin(), node.children.end(), [&](size_t child) { return tree.nodes[child].alive; });
}

void add_skipped(Json& record, const TreeNode& node)
{
    if (node.skipped > 0)
        record["skipped"] = Json { { "count", node.skipped }, { "bytesUnknown", true } };
}

std::optional<WorkItem> take_work(WorkQueue& queue, const std::atomic<bool>& cancel)
{
    std::unique_lock lock(queue.lock);
    for (;;) {
        if (cancel.load()) {
            queue.pending.clear();
            queue.work_changed.notify_all();
            return std::nullopt;
        }
        if (!queue.pending.empty()) {
            WorkItem item = std::move(queue.pending.back());
            queue.pending.pop_back();
            ++queue.in_flight;
            return item;
        }
        if (queue.in_flight == 0) {
            queue.work_changed.notify_all();
            return std::nullopt;
        }
        queue.work_changed.wait(lock);
    }
}

void finish_work(WorkQueue& queue, std::vector<WorkItem> items)
{
    {
        std::lock_guard lock(queue.lock);
        // The subfolder listed last is taken first.
        for (auto& item : items)
            queue.pending.push_back(std::move(item));
        --queue.in_flight;
    }
    queue.work_changed.notify_all();
}

void dir_usage_worker(WorkQueue& queue, const std::atomic<bool>& cancel, ScanCounters& counters, const ScanContext& context, DirTree& tree,
    HardLinks& hard_links)
{
    while (auto item = take_work(queue, cancel)) {
        {
            std::lock_guard lock(counters.current_path_lock);
            counters.current_path = item->path;
        }
        int kept = -1;
        WalkResult result = walk_dir(item->path, context, cancel, hard_links, { item->anchor.get(), item->below }, &kept);
        std::shared_ptr<FolderHandle> handle;
        if (kept >= 0)
            handle = keep_folder_open(queue, kept);
        auto placed = [&](std::string path, size_t node, uint32_t depth) {
            WorkItem child { std::move(path), node, depth, handle ? handle : item->anchor, {} };
            auto name = last_component(child.path);
            if (handle)
                child.below = std::move(name);
            else if (item->anchor)
                child.below = item->below + "/" + name;
            return child;
        };
        std::vector<WorkItem> next;
        next.reserve(result.subfolders.size());
        uint32_t child_depth = item->depth + 1;
        bool beyond_depth = context.opts.max_depth && child_depth > *context.opts.max_depth;
        uint64_t folder_logical = 0;
        uint64_t folder_disk = 0;
        {
            std::lock_guard lock(tree.lock);
            TreeNode* node = &tree.nodes[item->node];
            node->own_disk_bytes += result.own_disk_bytes;
            node->own_logical_bytes += result.own_logical_bytes;
            node->own_file_count += result.own_file_count;
            node->own_skipped += result.skipped_count;
            for (auto& folder : result.subfolders) {
                folder_logical += folder.logical_bytes;
                folder_disk += folder.disk_bytes;
                if (beyond_depth) {
                    node = &tree.nodes[item->node];
                    node->own_dir_count += 1;
                    node->own_logical_bytes += folder.logical_bytes;
                    node->own_disk_bytes += folder.disk_bytes;
                    next.push_back(placed(std::move(folder.path), item->node, child_depth));
                    continue;
                }
                size_t child = add_tree_node(tree, folder.path, item->node);
                // add_tree_node may grow the node array.
                node = &tree.nodes[item->node];
                node->children.push_back(child);
                tree.nodes[child].own_logical_bytes += folder.logical_bytes;
                tree.nodes[child].own_disk_bytes += folder.disk_bytes;
                next.push_back(placed(std::move(folder.path), child, child_depth));
            }
            for (auto& entry : result.skipped_entries) {
                if (tree.skipped_samples.size() >= SKIPPED_SAMPLE_LIMIT)
                    break;
                tree.skipped_samples.push_back(std::move(entry));
            }
        }
        counters.entries.fetch_add(result.own_file_count + next.size());
        counters.dirs.fetch_add(1);
        counters.logical_bytes.fetch_add(result.own_logical_bytes + folder_logical);
        counters.disk_bytes.fetch_add(result.own_disk_bytes + folder_disk);
        counters.skipped.fetch_add(result.skipped_count);
        // Let go of the folder above before the subfolders wait their turn.
        item->anchor.reset();
        handle.reset();
        finish_work(queue, std::move(next));
    }
}

bool is_kernel_tree(std::string_view path)
{
    return path == "/proc" || path == "/sys" || path == "/dev";
}

std::string inode_key(char kind, uint64_t device, uint64_t inode)
{
    std::string key(1 + sizeof device + sizeof inode, kind);
    std::memcpy(key.data() + 1, &device, sizeof device);
    std::memcpy(key.data() + 1 + sizeof device, &inode, sizeof inode);
    return key;
}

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

// The held scan when its id is `scan_id`.
std::shared_ptr<DirUsageScan> held_scan(DirUsageState& state, std::string_view scan_id)
{
    std::lock_guard lock(state.lock);
    if (!state.current || state.current->id != scan_id)
        return nullptr;
    return state.current;
}

constexpr const char* SCAN_GONE = "ese scan ya no está en memoria";
constexpr const char* FOLDER_NOT_IN_SCAN = "esa carpeta no está en este scan";
constexpr const char* FOLDER_GONE = "esa carpeta ya no está en este scan";

tl::expected<size_t, std::string> live_node(const DirTree& tree, std::string_view path)
{
    auto found = find_node(tree, path);
    if (!found)
        return tl::unexpected(FOLDER_NOT_IN_SCAN);
    if (!tree.nodes[*found].alive)
        return tl::unexpected(FOLDER_GONE);
    return *found;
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

bool HardLinks::first_sighting(uint64_t device, uint64_t inode)
{
    auto key = inode_key('f', device, inode);
    std::lock_guard guard(lock);
    return seen.insert(std::move(key)).second;
}

bool HardLinks::first_folder_sighting(uint64_t device, uint64_t inode)
{
    auto key = inode_key('d', device, inode);
    std::lock_guard guard(lock);
    return seen.insert(std::move(key)).second;
}

std::string path_key(std::string_view path)
{
    // Paths the walk builds are already in key form: copied whole, a deep
    // tree costs one pass over each path instead of one per component.
    auto holds = [&](std::string_view needle) { return ::memmem(path.data(), path.size(), needle.data(), needle.size()) != nullptr; };
    bool trailing = path.size() > 1 && (path.back() == '/' || path.ends_with("/."));
    if (!trailing && !holds("//") && !holds("/./"))
        return std::string(path);
    bool absolute = !path.empty() && path.front() == '/';
    std::string key(absolute ? 1 : 0, '/');
    key.reserve(path.size());
    size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto component = path.substr(start, end - start);
        bool keep = !component.empty() && (component != "." || (first && !absolute));
        if (keep) {
            if (!key.empty() && key.back() != '/')
                key.push_back('/');
            key.append(component);
        }
        if (!component.empty())
            first = false;
        start = end + 1;
    }
    return key;
}

std::string display_text(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t position = 0;
    while (position < bytes.size()) {
        auto step = base::read_utf8(bytes, position);
        if (step.code_point) {
            text.append(bytes.substr(position, step.length));
        } else {
            for (size_t i = 0; i < step.length; ++i)
                text += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[position + i]));
        }
        position += step.length;
    }
    return text;
}

std::string last_component(std::string_view path)
{
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return std::string(path);
    auto trimmed = path.substr(0, end + 1);
    auto slash = trimmed.rfind('/');
    auto name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (name == "." || name == "..")
        return std::string(path);
    return std::string(name);
}

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

bool is_excluded(std::string_view path, const std::vector<std::string>& exclusions)
{
    auto name = display_text(last_component(path));
    // The whole path is written out only for an exclusion that is a path.
    std::optional<std::string> full;
    for (const auto& exclusion : exclusions) {
        bool is_path = exclusion.find('/') != std::string::npos;
        if (is_path && !full)
            full = display_text(path);
        if (is_path ? exclusion == *full : exclusion == name)
            return true;
    }
    return false;
}

size_t worker_count(unsigned processors)
{
    if (processors == 0)
        return 4;
    return std::clamp<size_t>(processors, 2, 12);
}

size_t add_tree_node(DirTree& tree, const std::string& path, std::optional<size_t> parent)
{
    TreeNode node(tree.nodes.get_allocator());
    node.parent = parent;
    node.name = display_text(last_component(path));
    node.path = path;
    size_t index;
    if (!tree.free_slots.empty()) {
        index = tree.free_slots.back();
        tree.free_slots.pop_back();
        tree.nodes[index] = std::move(node);
    } else {
        index = tree.nodes.size();
        tree.nodes.push_back(std::move(node));
    }
    tree.path_index.insert_or_assign(std::pmr::string(path_key(path), tree.path_index.get_allocator()), index);
    return index;
}

void roll_up_totals(DirTree& tree, size_t start)
{
    std::vector<size_t> order;
    std::vector<size_t> stack { start };
    while (!stack.empty()) {
        size_t index = stack.back();
        stack.pop_back();
        order.push_back(index);
        for (size_t child : tree.nodes[index].children)
            stack.push_back(child);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TreeNode& node = tree.nodes[*it];
        node.disk_bytes = node.own_disk_bytes;
        node.logical_bytes = node.own_logical_bytes;
        node.file_count = node.own_file_count;
        node.dir_count = node.own_dir_count;
        node.skipped = node.own_skipped;
        for (size_t child_index : node.children) {
            const TreeNode& child = tree.nodes[child_index];
            node.disk_bytes += child.disk_bytes;
            node.logical_bytes += child.logical_bytes;
            node.file_count += child.file_count;
            node.dir_count += child.dir_count + 1;
            node.skipped += child.skipped;
        }
    }
}

void roll_up_ancestors(DirTree& tree, size_t index)
{
    auto parent = tree.nodes[index].parent;
    while (parent) {
        TreeNode& node = tree.nodes[*parent];
        node.disk_bytes = node.own_disk_bytes;
        node.logical_bytes = node.own_logical_bytes;
        node.file_count = node.own_file_count;
        node.dir_count = node.own_dir_count;
        node.skipped = node.own_skipped;
        for (size_t child_index : node.children) {
            const TreeNode& child = tree.nodes[child_index];
            node.disk_bytes += child.disk_bytes;
            node.logical_bytes += child.logical_bytes;
            node.file_count += child.file_count;
            node.dir_count += child.dir_count + 1;
            node.skipped += child.skipped;
        }
        parent = node.parent;
    }
}

size_t remove_subtree(DirTree& tree, size_t start)
{
    size_t count = 0;
    std::vector<size_t> stack { start };
    while (!stack.empty()) {
        size_t index = stack.back();
        stack.pop_back();
        TreeNode& node = tree.nodes[index];
        if (!node.alive)
            continue;
        for (size_t child : node.children)
            stack.push_back(child);
        node.alive = false;
        auto key = tree.path_index.find(path_key(node.path));
        if (key != tree.path_index.end() && key->second == index)
            tree.path_index.erase(key);
        node.children.clear();
        tree.free_slots.push_back(index);
        ++count;
    }
    return count;
}

uint64_t approx_tree_bytes(const DirTree& tree)
{
    uint64_t total = 0;
    for (const auto& node : tree.nodes) {
        if (!node.alive)
            continue;
        total += 184 + node.name.capacity() + node.path.size() + 8 * node.children.capacity();
    }
    for (const auto& [key, index] : tree.path_index)
        total += 16 + key.size();
    return total;
}

std::optional<size_t> find_node(const DirTree& tree, std::string_view path)
{
    auto found = tree.path_index.find(path_key(path));
    if (found != tree.path_index.end())
        return found->second;
    if (path.find("\\x") == std::string_view::npos)
        return std::nullopt;
    found = tree.path_index.find(path_key(unescape_display(path)));
    if (found != tree.path_index.end())
        return found->second;
    return std::nullopt;
}

Json node_answer(const DirTree& tree, size_t index, uint64_t top)
{
    const TreeNode& node = tree.nodes[index];
    std::vector<size_t> live;
    for (size_t child : node.children) {
        if (tree.nodes[child].alive)
            live.push_back(child);
    }
    std::stable_sort(live.begin(), live.end(), [&](size_t a, size_t b) {
        const TreeNode& left = tree.nodes[a];
        const TreeNode& right = tree.nodes[b];
        if (left.disk_bytes != right.disk_bytes)
            return left.disk_bytes > right.disk_bytes;
        return left.name < right.name;
    });
    Json record = figures_record(node);
    record["hasChildren"] = !live.empty();
    Json children = Json::array();
    size_t listed = static_cast<size_t>(std::min<uint64_t>(top, live.size()));
    for (size_t i = 0; i < listed; ++i) {
        const TreeNode& child = tree.nodes[live[i]];
        Json entry = figures_record(child);
        entry["hasChildren"] = has_live_child(tree, child);
        entry["children"] = Json::array();
        add_skipped(entry, child);
        children.push_back(std::move(entry));
    }
    record["children"] = std::move(children);
    if (listed < live.size()) {
        uint64_t disk = 0;
        uint64_t logical = 0;
        for (size_t i = listed; i < live.size(); ++i) {
            disk += tree.nodes[live[i]].disk_bytes;
            logical += tree.nodes[live[i]].logical_bytes;
        }
        record["rest"]
            = Json { { "diskBytes", disk }, { "logicalBytes", logical }, { "count", static_cast<uint64_t>(live.size() - listed) } };
    }
    add_skipped(record, node);
    return record;
}

FolderHandle::FolderHandle(int descriptor, WorkQueue& queue)
    : m_descriptor(descriptor)
    , m_queue(queue)
{
    m_queue.open_handles.fetch_add(1);
}

FolderHandle::~FolderHandle()
{
    close_for_budget();
}

int FolderHandle::open_below(std::string_view below, const std::string& path, bool follow_link)
{
    std::lock_guard lock(m_lock);
    if (m_descriptor < 0)
        return open_folder_at(-1, path, follow_link);
    return open_folder_at(m_descriptor, below, follow_link);
}

void FolderHandle::close_for_budget()
{
    std::lock_guard lock(m_lock);
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor);
    m_descriptor = -1;
    m_queue.open_handles.fetch_sub(1);
}

std::shared_ptr<FolderHandle> keep_folder_open(WorkQueue& queue, int descriptor)
{
    auto handle = std::make_shared<FolderHandle>(descriptor, queue);
    // Let go of outside the queue's lock: the last hold of a handle closes it.
    std::vector<std::shared_ptr<FolderHandle>> closed;
    std::lock_guard lock(queue.handles_lock);
    while (!queue.kept_handles.empty() && (queue.kept_handles.front().expired() || queue.open_handles.load() > queue.descriptor_budget)) {
        if (auto oldest = queue.kept_handles.front().lock()) {
            oldest->close_for_budget();
            closed.push_back(std::move(oldest));
        }
        queue.kept_handles.pop_front();
    }
    queue.kept_handles.push_back(handle);
    return handle;
}

int open_folder_at(int anchor, std::string_view relative, bool follow_link)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int start = anchor >= 0 ? anchor : AT_FDCWD;
    if (relative.size() < ONE_OPEN_BYTES)
        return ::openat(start, std::string(relative).c_str(), flags | (follow_link ? 0 : O_NOFOLLOW));
    int current = -1;
    while (!relative.empty()) {
        size_t cut = relative.size();
        if (cut >= ONE_OPEN_BYTES) {
            cut = relative.rfind('/', ONE_OPEN_BYTES - 1);
            if (cut == std::string_view::npos || cut == 0) {
                if (current >= 0)
                    ::close(current);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        std::string piece(relative.substr(0, cut));
        relative.remove_prefix(cut);
        while (relative.starts_with('/'))
            relative.remove_prefix(1);
        bool last = relative.empty();
        int next = ::openat(current >= 0 ? current : start, piece.c_str(), flags | (last && follow_link ? 0 : O_NOFOLLOW));
        int error = errno;
        if (current >= 0)
            ::close(current);
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    return current;
}

size_t folder_descriptor_budget()
{
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 64;
    return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur / 8), 8, 1024);
}

WalkResult walk_dir(const std::string& folder, const ScanContext& context, const std::atomic<bool>& cancel, HardLinks& hard_links,
    FolderPlace place, int* kept)
{
    WalkResult result;
    auto began = Clock::now();
    if (kept)
        *kept = -1;
    // Only the scan root may be reached through a link; below it the walk never follows one.
    bool follow_link = folder == context.root;
    int descriptor = place.anchor ? place.anchor->open_below(place.below, folder, follow_link) : open_folder_at(-1, folder, follow_link);
    int open_error = errno;
    DIR* listing = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (descriptor >= 0 && !listing) {
        open_error = errno;
        ::close(descriptor);
        descriptor = -1;
    }
    log_if_slow(began, "read_dir", folder);
    if (!listing) {
        result.skipped_entries.push_back({ display_text(folder), platform::os_error_numbered(open_error) });
        result.skipped_count = 1;
        return result;
    }
    uint64_t read = 0;
    uint64_t recorded_failures = 0;
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) {
                result.skipped_count += 1;
                result.skipped_entries.push_back({ display_text(folder), platform::os_error_numbered(errno) });
            }
            break;
        }
        ++read;
        if (read % CANCEL_CHECK_ENTRIES == 0 && cancel.load())
            break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = join_path(folder, name);
        bool listed_as_folder = entry->d_type == DT_DIR;
        if (listed_as_folder && is_excluded(path, context.exclusions))
            continue;
        if (context.skip_kernel_trees && (listed_as_folder || entry->d_type == DT_UNKNOWN) && is_kernel_tree(path))
            continue;
        struct stat info;
        auto stat_began = Clock::now();
        int failed = ::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW);
        int stat_error = errno;
        log_if_slow(stat_began, "lstat", path);
        if (failed != 0) {
            result.skipped_count += 1;
            if (recorded_failures < SKIPPED_SAMPLE_LIMIT) {
                ++recorded_failures;
                result.skipped_entries.push_back({ display_text(path), platform::os_error_numbered(stat_error) });
            }
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            result.own_file_count += 1;
            if (!context.opts.follow_symlinks) {
                result.own_logical_bytes += apparent_bytes(info);
                result.own_disk_bytes += allocated_bytes(info);
            }
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!listed_as_folder && is_excluded(path, context.exclusions))
                continue;
            if (context.skip_kernel_trees && is_kernel_tree(path))
                continue;
            if (!context.opts.cross_device && context.root_device != 0 && static_cast<uint64_t>(info.st_dev) != context.root_device)
                continue;
            // A folder reached twice (a bind mount inside its own tree) is walked once.
            if (!hard_links.first_folder_sighting(info.st_dev, info.st_ino))
                continue;
            result.subfolders.push_back({ std::move(path), apparent_bytes(info), allocated_bytes(info) });
            continue;
        }
        if (info.st_nlink > 1 && !hard_links.first_sighting(info.st_dev, info.st_ino))
            continue;
        result.own_file_count += 1;
        result.own_logical_bytes += apparent_bytes(info);
        result.own_disk_bytes += allocated_bytes(info);
    }
    if (kept && !result.subfolders.empty())
        *kept = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    ::closedir(listing);
    return result;
}

void run_scan_workers(WorkItem first, const ScanContext& context, DirTree& tree, ScanCounters& counters, const std::atomic<bool>& cancel,
    HardLinks& hard_links, size_t workers)
{
    WorkQueue queue;
    queue.descriptor_budget = folder_descriptor_budget();
    queue.pending.push_back(std::move(first));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back([&] { dir_usage_worker(queue, cancel, counters, context, tree, hard_links); });
        } catch (const std::system_error&) {
            // Fewer workers still finish the walk; with none, this thread walks.
            break;
        }
    }
    if (threads.empty())
        dir_usage_worker(queue, cancel, counters, context, tree, hard_links);
    for (auto& thread : threads)
        thread.join();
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
    scan->hard_links->first_folder_sighting(info.st_dev, info.st_ino);
    {
        size_t node = add_tree_node(*scan->tree, root, std::nullopt);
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

tl::expected<Json, std::string> dir_usage_children(
    DirUsageState& state, const std::string& scan_id, const std::optional<std::string>& path, std::optional<uint32_t> top)
{
    std::lock_guard lock(state.lock);
    if (!state.current || state.current->id != scan_id)
        return tl::unexpected(SCAN_GONE);
    DirTree& tree = *state.current->tree;
    std::lock_guard tree_lock(tree.lock);
    size_t index = 0;
    if (path) {
        auto expanded = TRY(config::expand_home(*path));
        index = TRY(live_node(tree, expanded));
    }
    return node_answer(tree, index, top.value_or(DEFAULT_TOP));
}

tl::expected<Json, std::string> dir_usage_rescan(DirUsageState& state, const std::string& scan_id, const std::string& path, size_t workers)
{
    auto scan = held_scan(state, scan_id);
    if (!scan)
        return tl::unexpected(SCAN_GONE);
    auto expanded = TRY(config::expand_home(path));
    if (!scan->counters->done.load(std::memory_order_acquire))
        return tl::unexpected(std::string("el scan todavía está midiendo; re-medí cuando termine"));
    if (scan->rescanning.exchange(true))
        return tl::unexpected(std::string("ya hay un re-medido de este scan en curso"));
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false); }
    } release { scan->rescanning };

    DirTree& tree = *scan->tree;
    WorkItem start;
    auto hard_links = std::make_shared<HardLinks>();
    auto context = scan->context;
    {
        std::lock_guard tree_lock(tree.lock);
        size_t index = TRY(live_node(tree, expanded));
        uint32_t depth = 0;
        for (auto parent = tree.nodes[index].parent; parent; parent = tree.nodes[*parent].parent)
            ++depth;
        auto children = tree.nodes[index].children;
        for (size_t child : children)
            remove_subtree(tree, child);
        TreeNode& node = tree.nodes[index];
        node.children.clear();
        node.own_disk_bytes = 0;
        node.own_logical_bytes = 0;
        node.own_file_count = 0;
        node.own_dir_count = 0;
        node.own_skipped = 0;
        // The walk starts from the path the scan recorded, whatever spelling found it.
        std::string recorded(node.path);
        // The folder's own size, as the walk of its parent measured it.
        struct stat info;
        int measured = index == 0 ? ::stat(recorded.c_str(), &info) : ::lstat(recorded.c_str(), &info);
        if (measured == 0 && S_ISDIR(info.st_mode)) {
            node.own_logical_bytes = apparent_bytes(info);
            node.own_disk_bytes = allocated_bytes(info);
            hard_links->first_folder_sighting(info.st_dev, info.st_ino);
        }
        start = { std::move(recorded), index, depth, nullptr, {} };
    }
    size_t index = start.node;
    ScanCounters counters;
    std::atomic<bool> cancel { false };
    run_scan_workers(std::move(start), *context, tree, counters, cancel, *hard_links, workers);
    std::lock_guard tree_lock(tree.lock);
    roll_up_totals(tree, index);
    roll_up_ancestors(tree, index);
    scan->counters->approx_tree_bytes.store(approx_tree_bytes(tree));
    return node_answer(tree, index, DEFAULT_TOP);
}

} // namespace files
