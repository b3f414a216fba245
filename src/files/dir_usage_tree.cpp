// The usage scan's folder tree: adding, rolling up, removing and finding folders, and the answer that lists a folder's largest children.
#include "files/dir_usage.h"
#include "platform/process.h"

#include <algorithm>

namespace files {

namespace {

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

bool has_live_child(const DirTree& tree, const TreeNode& node)
{
    return std::any_of(node.children.begin(), node.children.end(), [&](size_t child) { return tree.nodes[child].alive; });
}

void add_skipped(Json& record, const TreeNode& node)
{
    if (node.skipped > 0)
        record["skipped"] = Json { { "count", node.skipped }, { "bytesUnknown", true } };
}

// A folder's totals: its own figures and its children's totals.
void add_up(const DirTree& tree, TreeNode& node)
{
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

} // namespace

DirTree::~DirTree()
{
    // The tree's own memory is unmapped with its members. What the walk's
    // threads freed in their heaps while it ran goes back now too.
    std::vector<SkippedEntry>().swap(skipped_samples);
    platform::return_freed_memory();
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
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        add_up(tree, tree.nodes[*it]);
}

void roll_up_ancestors(DirTree& tree, size_t index)
{
    auto parent = tree.nodes[index].parent;
    while (parent) {
        TreeNode& node = tree.nodes[*parent];
        add_up(tree, node);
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

} // namespace files
