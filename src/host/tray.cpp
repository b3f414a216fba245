#include "host/tray.h"

#include "platform/png.h"

namespace host {

const TrayMenuItem* pickable_menu_item(const std::vector<TrayMenuItem>& items, std::string_view id)
{
    for (const auto& item : items) {
        if (item.kind == TrayMenuItem::Kind::Submenu) {
            if (!item.enabled)
                continue;
            if (auto* found = pickable_menu_item(item.children, id))
                return found;
            continue;
        }
        if (item.kind != TrayMenuItem::Kind::Separator && item.enabled && !item.id.empty() && item.id == id)
            return &item;
    }
    return nullptr;
}

tl::expected<void, std::string> TrayModel::set_icon_png(std::string_view png)
{
    if (!platform::png_dimensions(png))
        return tl::unexpected<std::string>("the tray image is not a PNG");
    m_icon = std::string(png);
    m_visible = true;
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
