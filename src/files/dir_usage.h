#pragma once

#include "base/json.h"
#include "platform/process.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace files {

using base::Json;

// The options of one scan, as the page sends them (an object or an array).
struct ScanOpts {
    std::optional<uint32_t> max_depth;
    bool follow_symlinks = false;
    bool cross_device = false;
    std::vector<std::string> excludes;
    std::optional<uint64_t> time_limit_secs;
};

// Found by the command reader through argument-dependent lookup.
tl::expected<ScanOpts, std::string> read_arg(const Json& value, ScanOpts*);

struct SkippedEntry {
    std::string path;
    std::string reason;
};

// A scan's live figures; the workers add to them without locks.
struct ScanCounters {
    std::mutex current_path_lock;
    // As bytes; written out for the page when a snapshot is taken.
    std::string current_path;
    std::atomic<uint64_t> entries { 0 };
    std::atomic<uint64_t> dirs { 0 };
    std::atomic<uint64_t> logical_bytes { 0 };
    std::atomic<uint64_t> disk_bytes { 0 };
    std::atomic<uint64_t> skipped { 0 };
    std::atomic<uint64_t> approx_tree_bytes { 0 };
    std::atomic<bool> done { false };
    std::atomic<bool> cancelled { false };
    std::atomic<bool> time_limited { false };
};

// Allocator-aware: a node in a tree's array keeps its texts in the tree's memory.
struct TreeNode {
    using allocator_type = std::pmr::polymorphic_allocator<>;
    TreeNode() = default;
    explicit TreeNode(const allocator_type& allocator)
        : name(allocator)
        , path(allocator)
        , children(allocator)
    {
    }
    TreeNode(const TreeNode& other, const allocator_type& allocator)
        : TreeNode(allocator)
    {
        *this = other;
    }
    TreeNode(TreeNode&& other, const allocator_type& allocator)
        : TreeNode(allocator)
    {
        *this = std::move(other);
    }
    TreeNode(const TreeNode&) = default;
    TreeNode(TreeNode&&) = default;
    // Assignment keeps the texts in this node's memory.
    TreeNode& operator=(const TreeNode&) = default;
    TreeNode& operator=(TreeNode&&) = default;

    std::optional<size_t> parent;
    std::pmr::string name;
    // The path's bytes as the walk formed them (not necessarily UTF-8).
    std::pmr::string path;
    std::pmr::vector<size_t> children;
    uint64_t own_disk_bytes = 0;
    uint64_t own_logical_bytes = 0;
    uint64_t own_file_count = 0;
    uint64_t own_dir_count = 0;
    uint64_t own_skipped = 0;
    uint64_t disk_bytes = 0;
    uint64_t logical_bytes = 0;
    uint64_t file_count = 0;
    uint64_t dir_count = 0;
    uint64_t skipped = 0;
    bool alive = true;
};

// The index is looked up with any text of the key's bytes.
struct PathKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
};
struct PathKeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const { return left == right; }
};

// The scan's folder tree; `lock` guards everything in it. Its nodes, their
// texts and the path index live in memory the tree owns (a pool over mapped
// pages), never among the heaps of the threads that walked: when the tree
// goes, all of it goes back to the system, at any size.
struct DirTree {
    DirTree() = default;
    ~DirTree();
    DirTree(const DirTree&) = delete;
    DirTree& operator=(const DirTree&) = delete;
    std::mutex lock;
    // Before the containers that use them, so that they go after them.
    platform::MappedMemory pages;
    std::pmr::unsynchronized_pool_resource memory { &pages };
    std::pmr::vector<TreeNode> nodes { &memory };
    std::pmr::vector<size_t> free_slots { &memory };
    std::vector<SkippedEntry> skipped_samples;
    // Keyed by path_key(): "/" is the only separator; empty and "." components drop out.
    std::pmr::unordered_map<std::pmr::string, size_t, PathKeyHash, PathKeyEqual> path_index { &memory };
};

// A file seen under several names counts once: (device, inode) of every
// file with more than one link and of every folder, each with the tree node
// whose own figures count it; kept with the scan for its rescans.
struct HardLinks {
    std::mutex lock;
    std::unordered_map<std::string, size_t> seen;
    // True the first time the file (or folder) is offered; `node` then counts it.
    bool first_sighting(uint64_t device, uint64_t inode, size_t node);
    bool first_folder_sighting(uint64_t device, uint64_t inode, size_t node);
    // Forgets the sightings `node` and the removed nodes counted, so a rescan
    // of `node` counts those files again and no file the rest of the tree holds.
    void forget_counted_in(const DirTree& tree, size_t node);
};

struct ScanContext {
    ScanOpts opts;
    std::vector<std::string> exclusions;
    uint64_t root_device = 0;
    uint64_t cluster_bytes = 4096;
    // The scan root as expand_home answered it: the one folder opened through a link.
    std::string root;
    // Walking "/" leaves out the kernel's own trees.
    bool skip_kernel_trees = false;
};

struct DirUsageScan {
    std::string id;
    std::string root;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<ScanCounters> counters;
    std::shared_ptr<DirTree> tree;
    std::shared_ptr<const ScanContext> context;
    std::shared_ptr<HardLinks> hard_links;
    // A rescan runs alone and never during the scan's own walk.
    std::atomic<bool> rescanning { false };
};

// At most one current scan.
struct DirUsageState {
    mutable std::mutex lock;
    std::shared_ptr<DirUsageScan> current;
};

struct WorkQueue;

// A folder kept open so that its subfolders are opened relative to it, at
// any depth. Past the walk's descriptor budget the oldest one kept is
// closed; the folders below it are then opened by their paths.
class FolderHandle {
public:
    FolderHandle(int descriptor, WorkQueue& queue);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    // Opens `below` inside the folder, or `path` once the folder was closed.
    int open_below(std::string_view below, const std::string& path, bool follow_link);
    void close_for_budget();

private:
    std::mutex m_lock;
    int m_descriptor;
    WorkQueue& m_queue;
};

struct WorkItem {
    std::string path;
    size_t node = 0;
    uint32_t depth = 0;
    // Where the folder is opened from: `below` inside the anchor's folder;
    // without an anchor, `path` itself.
    std::shared_ptr<FolderHandle> anchor;
    std::string below;
};

struct WorkQueue {
    std::mutex lock;
    std::condition_variable work_changed;
    std::vector<WorkItem> pending;
    uint64_t in_flight = 0;
    // The folders kept open for their subfolders, oldest first, and how many may be.
    std::mutex handles_lock;
    std::deque<std::weak_ptr<FolderHandle>> kept_handles;
    std::atomic<size_t> open_handles { 0 };
    size_t descriptor_budget = 64;
};

// Keeps `descriptor` open for its folder's subfolders, closing the oldest
// kept folders past the queue's budget.
std::shared_ptr<FolderHandle> keep_folder_open(WorkQueue& queue, int descriptor);

// Where walk_dir opens a folder: `below` inside the anchor's folder, or the
// folder's own path when there is no anchor.
struct FolderPlace {
    FolderHandle* anchor = nullptr;
    std::string_view below;
};

struct WalkedFolder {
    std::string path;
    uint64_t logical_bytes = 0;
    uint64_t disk_bytes = 0;
};

struct WalkResult {
    std::vector<WalkedFolder> subfolders;
    std::vector<SkippedEntry> skipped_entries;
    uint64_t own_disk_bytes = 0;
    uint64_t own_logical_bytes = 0;
    uint64_t own_file_count = 0;
    uint64_t skipped_count = 0;
};

// Sends one "dir-usage:progress" payload to every window.
using ProgressSink = std::function<void(const Json&)>;

inline constexpr const char* BUILT_IN_EXCLUSIONS[] = { "WinSxS", "System Volume Information", "pagefile.sys", "hiberfil.sys" };
inline constexpr uint64_t SKIPPED_SAMPLE_LIMIT = 50;

// Path rules.
std::string path_key(std::string_view path);
// Valid UTF-8 with every byte of an invalid sequence written as "\xNN".
std::string display_text(std::string_view bytes);
// The last component of a path, or the whole path when it has none ("/").
std::string last_component(std::string_view path);
std::string join_path(std::string_view folder, std::string_view name);
bool is_excluded(std::string_view path, const std::vector<std::string>& exclusions);
size_t worker_count(unsigned processors);

// Tree rules; the caller holds the tree's lock.
size_t add_tree_node(DirTree& tree, const std::string& path, std::optional<size_t> parent);
void roll_up_totals(DirTree& tree, size_t start);
void roll_up_ancestors(DirTree& tree, size_t node);
size_t remove_subtree(DirTree& tree, size_t node);
uint64_t approx_tree_bytes(const DirTree& tree);
// Finds a folder by its path as the page wrote it (raw bytes first, then with "\xNN" read back).
std::optional<size_t> find_node(const DirTree& tree, std::string_view path);
Json node_answer(const DirTree& tree, size_t node, uint64_t top);

// The walk.
// Opens the folder `relative` names inside `anchor` (the working folder when
// negative) as a descriptor, one piece of the path at a time when the whole
// is longer than the system takes at once. Only the last component may be a
// link, and only when `follow_link`.
int open_folder_at(int anchor, std::string_view relative, bool follow_link);
// With `kept`, the folder's descriptor stays open in it (-1 when the folder
// has no subfolders or could not be read).
// What it counts is recorded in `hard_links` as counted by `node`.
WalkResult walk_dir(const std::string& folder, const ScanContext& context, const std::atomic<bool>& cancel, HardLinks& hard_links,
    size_t node, FolderPlace place = {}, int* kept = nullptr);
// The share of the descriptor limit a walk may hold open for subfolders.
size_t folder_descriptor_budget();
void run_scan_workers(WorkItem first, const ScanContext& context, DirTree& tree, ScanCounters& counters, const std::atomic<bool>& cancel,
    HardLinks& hard_links, size_t workers);

Json scan_progress_snapshot(const DirUsageScan& scan, bool done, const std::vector<SkippedEntry>& samples);

// The commands' bodies.
struct StartRequest {
    std::string root;
    std::optional<ScanOpts> opts;
    uint64_t now_ms = 0;
    size_t workers = 4;
};
// Validates, replaces the held scan and starts its detached thread; answers the scan id.
tl::expected<std::string, std::string> dir_usage_start(DirUsageState& state, StartRequest request, ProgressSink sink);
Json dir_usage_status(DirUsageState& state, const std::optional<std::string>& scan_id);
void dir_usage_cancel(DirUsageState& state, const std::string& scan_id);
tl::expected<Json, std::string> dir_usage_children(
    DirUsageState& state, const std::string& scan_id, const std::optional<std::string>& path, std::optional<uint32_t> top);
// Blocks until the folder is measured again.
tl::expected<Json, std::string> dir_usage_rescan(DirUsageState& state, const std::string& scan_id, const std::string& path, size_t workers);

} // namespace files
