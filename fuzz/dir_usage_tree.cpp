#include "base/utf8.h"
#include "files/dir_usage.h"
#include "targets.h"

#include <cstdlib>

namespace fuzz {

namespace {

std::vector<size_t> live_nodes(const files::DirTree& tree)
{
    std::vector<size_t> live;
    for (size_t index = 0; index < tree.nodes.size(); ++index) {
        if (tree.nodes[index].alive)
            live.push_back(index);
    }
    return live;
}

} // namespace

// The input is a list of operations on one scan's tree, a line each: the
// first byte chooses the operation and the node, the rest is a name or a path.
void dir_usage_tree(std::string_view bytes)
{
    files::DirTree tree;
    files::add_tree_node(tree, "/scan", std::nullopt);
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        auto line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.empty())
            continue;
        auto live = live_nodes(tree);
        auto chosen = live[(line.size() > 1 ? static_cast<uint8_t>(line[1]) : 0) % live.size()];
        auto rest = line.substr(1);
        switch (static_cast<uint8_t>(line[0]) % 4) {
        case 0: {
            auto path = files::join_path(tree.nodes[chosen].path, rest);
            size_t child = files::add_tree_node(tree, path, chosen);
            tree.nodes[chosen].children.push_back(child);
            tree.nodes[child].own_disk_bytes = rest.size() * 4096;
            tree.nodes[child].own_logical_bytes = rest.size();
            tree.nodes[child].own_file_count = rest.size() % 7;
            break;
        }
        case 1:
            // A rescan drops a folder's subtree and the link to it.
            if (auto parent = tree.nodes[chosen].parent) {
                files::remove_subtree(tree, chosen);
                auto& siblings = tree.nodes[*parent].children;
                std::erase(siblings, chosen);
            }
            break;
        case 2:
            if (auto found = files::find_node(tree, rest)) {
                if (!tree.nodes[*found].alive)
                    std::abort();
                (void)files::node_answer(tree, *found, static_cast<uint8_t>(line[0]));
            }
            break;
        default:
            files::roll_up_ancestors(tree, chosen);
            break;
        }
    }
    // The root's totals are the sums of every live folder's own figures.
    files::roll_up_totals(tree, 0);
    uint64_t disk = 0;
    uint64_t folders = 0;
    for (size_t index : live_nodes(tree)) {
        disk += tree.nodes[index].own_disk_bytes;
        folders += index == 0 ? 0 : 1;
        if (!base::is_valid_utf8(files::display_text(tree.nodes[index].path)))
            std::abort();
    }
    if (tree.nodes[0].disk_bytes != disk || tree.nodes[0].dir_count != folders)
        std::abort();
    (void)files::node_answer(tree, 0, 50);
    (void)files::approx_tree_bytes(tree);
}

} // namespace fuzz
