// The usage scan's walk: reading one folder, the worker threads that share the folders still to read, and the folder handles they keep
// open.
#include "files/dir_usage.h"
#include "files/dir_usage_internal.h"
#include "host/log.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace files {

using namespace dir_usage_detail;

namespace {

constexpr uint64_t CANCEL_CHECK_ENTRIES = 512;
constexpr auto SLOW_OPERATION = std::chrono::seconds(2);
// Paths longer than this are opened a piece at a time (PATH_MAX is 4096).
constexpr size_t ONE_OPEN_BYTES = 2048;

void log_if_slow(Clock::time_point began, std::string_view operation, std::string_view path)
{
    auto elapsed = Clock::now() - began;
    if (elapsed < SLOW_OPERATION)
        return;
    double seconds = std::chrono::duration<double>(elapsed).count();
    host::log_warn("dir_usage", fmt::format("dir_usage: {} lento {:.1f}s en {}", operation, seconds, display_text(path)));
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
        WalkResult result = walk_dir(item->path, context, cancel, hard_links, item->node, { item->anchor.get(), item->below }, &kept);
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

} // namespace

bool HardLinks::first_sighting(uint64_t device, uint64_t inode, size_t node)
{
    auto key = inode_key('f', device, inode);
    std::lock_guard guard(lock);
    return seen.emplace(std::move(key), node).second;
}

bool HardLinks::first_folder_sighting(uint64_t device, uint64_t inode, size_t node)
{
    auto key = inode_key('d', device, inode);
    std::lock_guard guard(lock);
    return seen.emplace(std::move(key), node).second;
}

void HardLinks::forget_counted_in(const DirTree& tree, size_t node)
{
    std::lock_guard guard(lock);
    std::erase_if(seen,
        [&](const auto& entry) { return entry.second == node || entry.second >= tree.nodes.size() || !tree.nodes[entry.second].alive; });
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
    size_t node, FolderPlace place, int* kept)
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
            if (!hard_links.first_folder_sighting(info.st_dev, info.st_ino, node))
                continue;
            result.subfolders.push_back({ std::move(path), apparent_bytes(info), allocated_bytes(info) });
            continue;
        }
        if (info.st_nlink > 1 && !hard_links.first_sighting(info.st_dev, info.st_ino, node))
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

} // namespace files
