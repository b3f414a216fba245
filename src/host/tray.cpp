/*
 * Looks up pickable menu entries, gives menu entries numbers that survive a rebuild, and keeps the
 * state of an in-memory tray. MenuLayout::update copies the menu in and rebuilds the node tree
 * over that copy; node and id_of then read the tree. TrayModel stores the image, menu and
 * visibility it is given, and pick searches the menu before the handler is called.
 */
#include "host/tray.h"

#include "platform/png.h"

#include <set>

namespace host {

const TrayMenuItem* pickable_menu_item(const std::vector<TrayMenuItem>& items, std::string_view id)
{
    for (const auto& item : items) {
        if (item.kind == TrayMenuItem::Kind::Submenu) {
            // A disabled submenu cuts off its whole subtree, so an enabled entry inside it is not
            // found.
            if (!item.enabled)
                continue;
            if (auto* found = pickable_menu_item(item.children, id))
                return found;
            continue;
        }
        // Without the empty check, a search for an empty id would match the first plain entry that
        // has none.
        if (item.kind != TrayMenuItem::Kind::Separator && item.enabled && !item.id.empty() && item.id == id)
            return &item;
    }
    return nullptr;
}

namespace {

// What names an entry among its siblings: its id; a submenu without one by
// the first id inside it; a separator by the entry before it.
std::string entry_key(const TrayMenuItem& item, const std::string& previous)
{
    if (!item.id.empty())
        return "id:" + item.id;
    switch (item.kind) {
    case TrayMenuItem::Kind::Separator:
        // A separator moves with its neighbour: after an entry keyed "id:open" it becomes
        // "separator-after:id:open".
        return "separator-after:" + previous;
    case TrayMenuItem::Kind::Submenu:
        for (const auto& child : item.children) {
            if (!child.id.empty())
                return "menu-of:" + child.id;
        }
        return "menu:" + item.text;
    case TrayMenuItem::Kind::Normal:
    case TrayMenuItem::Kind::Check:
        break;
    }
    return "text:" + item.text;
}

} // namespace

bool MenuLayout::update(std::vector<TrayMenuItem> items)
{
    if (items == m_items)
        return false;
    // Nodes point into m_items, so the new items must be in place before the walk. A changing
    // update therefore invalidates nodes and item pointers handed out earlier.
    m_items = std::move(items);
    m_nodes.clear();
    m_nodes[0] = {};
    auto walk = [&](auto& self, const std::vector<TrayMenuItem>& entries, int32_t parent, const std::string& parent_key) -> void {
        std::string previous;
        std::set<std::string> seen;
        for (const auto& item : entries) {
            std::string key = parent_key + "/" + entry_key(item, previous);
            // Two entries that would share a name get the later ones numbered.
            for (int copy = 2; !seen.insert(key).second; ++copy)
                key = parent_key + "/" + entry_key(item, previous) + "#" + std::to_string(copy);
            // Keys are not erased from m_numbers, so an entry that leaves the menu and returns
            // gets its old number back.
            auto [found, added] = m_numbers.try_emplace(key, m_next);
            if (added)
                ++m_next;
            int32_t id = found->second;
            m_nodes[id] = Node { &item, {} };
            m_nodes[parent].children.push_back(id);
            if (item.kind == TrayMenuItem::Kind::Submenu)
                self(self, item.children, id, key);
            // Drops the parent part but keeps any "#2", so separators after duplicates still
            // differ.
            previous = key.substr(parent_key.size() + 1);
        }
    };
    walk(walk, m_items, 0, "");
    ++m_revision;
    return true;
}

const MenuLayout::Node* MenuLayout::node(int32_t id) const
{
    auto found = m_nodes.find(id);
    return found == m_nodes.end() ? nullptr : &found->second;
}

std::optional<int32_t> MenuLayout::id_of(std::string_view item_id) const
{
    // Runs in number order, so of several entries with one id the lowest number wins, wherever it
    // stands in the menu.
    for (const auto& [id, node] : m_nodes) {
        if (node.item && node.item->id == item_id)
            return id;
    }
    return std::nullopt;
}

std::optional<PhysicalRect> Tray::known_rect() const
{
    if (auto rect = icon_rect(); rect && !rect->empty())
        return rect;
    if (auto rect = remembered_rect(); rect && !rect->empty())
        return rect;
    return std::nullopt;
}

tl::expected<void, std::string> TrayModel::set_icon_png(std::string_view png)
{
    if (!platform::png_dimensions(png))
        return tl::unexpected<std::string>("the tray image is not a PNG");
    m_icon = std::string(png);
    m_rgba.clear();
    m_rgba_size = {};
    ++m_icon_changes;
    m_visible = true;
    if (m_icon_listener)
        m_icon_listener(*this);
    return {};
}

tl::expected<void, std::string> TrayModel::set_icon_rgba(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
{
    // Widened to 64 bits first: 65536 by 65536 would wrap to zero in 32 bits and accept an empty
    // buffer.
    if (rgba.size() != uint64_t { width } * height * 4)
        return tl::unexpected<std::string>("the tray image's pixels do not match its size");
    m_rgba = std::move(rgba);
    m_rgba_size = { width, height };
    m_icon.clear();
    ++m_icon_changes;
    if (m_icon_listener)
        m_icon_listener(*this);
    return {};
}

tl::expected<void, std::string> TrayModel::set_visible(bool visible)
{
    // Stored before the check, so the wish survives the error.
    m_visible = visible;
    if (visible && !m_area)
        return tl::unexpected<std::string>("no notification area to show the tray icon in");
    return {};
}

void TrayModel::set_menu(std::vector<TrayMenuItem> items)
{
    m_menu = std::move(items);
    ++m_revision;
}

bool TrayModel::pick(const std::string& id)
{
    if (!pickable_menu_item(m_menu, id))
        return false;
    deliver_pick(id);
    return true;
}

} // namespace host
