// Drilling into a finished usage scan: a folder's children, and measuring one folder again in place.
#include "base/try.h"
#include "config/folders.h"
#include "files/dir_usage.h"
#include "files/dir_usage_internal.h"

#include <sys/stat.h>

namespace files {

using namespace dir_usage_detail;

namespace {

constexpr uint64_t DEFAULT_TOP = 50;

// The held scan when its id is `scan_id`.
std::shared_ptr<DirUsageScan> held_scan(DirUsageState& state, std::string_view scan_id)
{
    std::lock_guard lock(state.lock);
    if (!state.current || state.current->id != scan_id)
        return nullptr;
    // The returned copy shares ownership, so the scan stays alive for a long rescan even if
    // another scan replaces the held one after this lock is released.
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

tl::expected<Json, std::string> dir_usage_children(
    DirUsageState& state, const std::string& scan_id, const std::optional<std::string>& path, std::optional<uint32_t> top)
{
    // Held until the answer is built, so the scan cannot be replaced while `tree` refers into it.
    // The state's lock is taken before the tree's.
    std::lock_guard lock(state.lock);
    if (!state.current || state.current->id != scan_id)
        return tl::unexpected(SCAN_GONE);
    DirTree& tree = *state.current->tree;
    std::lock_guard tree_lock(tree.lock);
    // Node 0 is the scan's root, which answers when no path is given.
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
    // exchange returns the old value, so of two simultaneous calls one sees false and goes on; the
    // other leaves before `release` exists and cannot clear the winner's flag.
    if (scan->rescanning.exchange(true))
        return tl::unexpected(std::string("ya hay un re-medido de este scan en curso"));
    // Clears the flag on every way out from here, including the early return when the folder isn't
    // found.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false); }
    } release { scan->rescanning };

    DirTree& tree = *scan->tree;
    WorkItem start;
    auto context = scan->context;
    {
        std::lock_guard tree_lock(tree.lock);
        size_t index = TRY(live_node(tree, expanded));
        uint32_t depth = 0;
        // Depth counts from the scan's root, not from the rescanned folder: a folder two levels
        // below the root gets 2.
        for (auto parent = tree.nodes[index].parent; parent; parent = tree.nodes[*parent].parent)
            ++depth;
        // A copy, so the loop does not depend on what remove_subtree does to the node's own list.
        auto children = tree.nodes[index].children;
        for (size_t child : children)
            remove_subtree(tree, child);
        // The files the rest of the tree counted stay counted there.
        scan->hard_links->forget_counted_in(tree, index);
        // Valid only inside this block: nodes added during the walk can move the array, so later
        // code goes by index.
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
        // The root may itself be a link, so it is followed; other folders are measured without
        // following. If this fails, the own sizes stay at zero.
        int measured = index == 0 ? ::stat(recorded.c_str(), &info) : ::lstat(recorded.c_str(), &info);
        if (measured == 0 && S_ISDIR(info.st_mode)) {
            node.own_logical_bytes = apparent_bytes(info);
            node.own_disk_bytes = allocated_bytes(info);
            scan->hard_links->first_folder_sighting(info.st_dev, info.st_ino, index);
        }
        start = { std::move(recorded), index, depth, nullptr, {} };
    }
    size_t index = start.node;
    // Separate counters leave the scan's finished figures untouched, and nothing sets this local
    // cancel flag, so cancelling the scan doesn't stop a rescan.
    ScanCounters counters;
    std::atomic<bool> cancel { false };
    run_scan_workers(std::move(start), *context, tree, counters, cancel, *scan->hard_links, workers);
    // The lock was free during the walk, so dir_usage_children could read a partly measured folder
    // until these totals are rolled up.
    std::lock_guard tree_lock(tree.lock);
    roll_up_totals(tree, index);
    roll_up_ancestors(tree, index);
    scan->counters->approx_tree_bytes.store(approx_tree_bytes(tree));
    return node_answer(tree, index, DEFAULT_TOP);
}

} // namespace files
