#pragma once

#include "host/geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace host {

struct TrayMenuItem {
    enum class Kind { Normal, Check, Separator, Submenu };
    Kind kind = Kind::Normal;
    // What a pick of the item reports; items without one are never reported.
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<TrayMenuItem> children;
    bool operator==(const TrayMenuItem&) const = default;
};

// The enabled item with this id that a pick can reach: not a separator or a
// submenu, and inside no disabled submenu. Null when there is none.
const TrayMenuItem* pickable_menu_item(const std::vector<TrayMenuItem>& items, std::string_view id);

// A menu as dbusmenu numbers it: every entry keeps its number across layouts
// (taken from its item id, or for an entry without one from the ids around
// it), so a host never pairs an entry with what another one had; numbers are
// never reused. The revision rises with every change of the menu.
class MenuLayout {
public:
    struct Node {
        // Null for the root (0).
        const TrayMenuItem* item = nullptr;
        std::vector<int32_t> children;
    };

    // Answers whether the menu changed, and so the revision.
    bool update(std::vector<TrayMenuItem> items);

    uint32_t revision() const { return m_revision; }
    const std::vector<TrayMenuItem>& items() const { return m_items; }
    const Node* node(int32_t id) const;
    // The number of the entry whose item id this is.
    std::optional<int32_t> id_of(std::string_view item_id) const;

private:
    std::vector<TrayMenuItem> m_items;
    std::map<int32_t, Node> m_nodes { { 0, {} } };
    std::map<std::string, int32_t, std::less<>> m_numbers;
    int32_t m_next = 1;
    uint32_t m_revision = 1;
};

enum class TrayButton { Left, Middle };

// A click on the icon, reported on the button's release: where it happened
// and, when the tray says, the icon's own rectangle (the popover's anchor).
// The right button opens the menu instead.
struct TrayClick {
    PhysicalPosition point;
    std::optional<PhysicalRect> icon_rect;
    TrayButton button = TrayButton::Left;
};

// The application's icon in the desktop's notification area. Called on the
// event loop; clicks and menu picks arrive there too.
class Tray {
public:
    virtual ~Tray() = default;

    // The image as PNG bytes; refused whole when they do not decode.
    virtual tl::expected<void, std::string> set_icon_png(std::string_view png) = 0;
    // The image as RGBA pixels, rows top to bottom; refused when the size
    // does not match the pixels.
    virtual tl::expected<void, std::string> set_icon_rgba(uint32_t width, uint32_t height, std::vector<uint8_t> rgba) = 0;
    virtual void set_tooltip(std::string tooltip) = 0;
    // Replaces the whole menu.
    virtual void set_menu(std::vector<TrayMenuItem> items) = 0;
    // Showing fails when no notification area can hold the icon; the wish is
    // kept, so the icon appears once one does.
    virtual tl::expected<void, std::string> set_visible(bool visible) = 0;
    // The icon's rectangle on screen, when the tray tells it.
    virtual std::optional<PhysicalRect> icon_rect() const = 0;

    // Where the icon was last seen, for trays that do not tell: the icon's
    // clicks and the positioner service's set_tray_icon_state record it.
    void remember_rect(std::optional<PhysicalRect> rect)
    {
        std::lock_guard lock(m_remembered_lock);
        m_remembered = rect;
    }
    std::optional<PhysicalRect> remembered_rect() const
    {
        std::lock_guard lock(m_remembered_lock);
        return m_remembered;
    }
    // What the tray tells, else what it remembers; an empty rectangle says nothing.
    std::optional<PhysicalRect> known_rect() const;

    void on_click(std::function<void(const TrayClick&)> handler) { m_click_handler = std::move(handler); }
    void on_menu_pick(std::function<void(const std::string& id)> handler) { m_pick_handler = std::move(handler); }
    // Told when the tray gave the icon its place, or a new one: an icon that
    // a notification area embeds after it was shown has no rectangle before.
    void on_rect_known(std::function<void()> handler) { m_rect_handler = std::move(handler); }

protected:
    void deliver_click(const TrayClick& click)
    {
        if (m_click_handler)
            m_click_handler(click);
    }
    void deliver_pick(const std::string& id)
    {
        if (m_pick_handler)
            m_pick_handler(id);
    }
    void deliver_rect_known()
    {
        if (m_rect_handler)
            m_rect_handler();
    }

private:
    mutable std::mutex m_remembered_lock;
    std::optional<PhysicalRect> m_remembered;
    std::function<void(const TrayClick&)> m_click_handler;
    std::function<void(const std::string&)> m_pick_handler;
    std::function<void()> m_rect_handler;
};

// The tray of the headless back end: keeps what it is given, and tests click
// it, pick its items and set the rectangle it reports.
class TrayModel final : public Tray {
public:
    tl::expected<void, std::string> set_icon_png(std::string_view png) override;
    tl::expected<void, std::string> set_icon_rgba(uint32_t width, uint32_t height, std::vector<uint8_t> rgba) override;
    void set_tooltip(std::string tooltip) override { m_tooltip = std::move(tooltip); }
    void set_menu(std::vector<TrayMenuItem> items) override;
    tl::expected<void, std::string> set_visible(bool visible) override;
    std::optional<PhysicalRect> icon_rect() const override { return m_rect; }

    // Whether a notification area runs to show the icon in (it does unless told).
    void set_notification_area(bool present) { m_area = present; }

    void set_icon_rect(std::optional<PhysicalRect> rect) { m_rect = rect; }
    // A notification area embeds the icon at `rect`, as an XEmbed tray does
    // some time after the icon was shown.
    void embed(PhysicalRect rect)
    {
        m_rect = rect;
        deliver_rect_known();
    }
    // A click at `point`, reported with the injected rectangle.
    void click(PhysicalPosition point, TrayButton button = TrayButton::Left) { deliver_click({ point, m_rect, button }); }
    // Picks the item `id`; answers false when no enabled item has that id.
    bool pick(const std::string& id);

    // The image set last: PNG bytes, or RGBA pixels with their size (the other one empty).
    const std::string& icon_png() const { return m_icon; }
    const std::vector<uint8_t>& icon_rgba() const { return m_rgba; }
    std::pair<uint32_t, uint32_t> icon_rgba_size() const { return m_rgba_size; }
    unsigned icon_changes() const { return m_icon_changes; }
    const std::string& tooltip() const { return m_tooltip; }
    const std::vector<TrayMenuItem>& menu() const { return m_menu; }
    bool visible() const { return m_visible; }
    unsigned menu_revision() const { return m_revision; }
    // Called after every change of the image.
    void on_icon_change(std::function<void(const TrayModel&)> listener) { m_icon_listener = std::move(listener); }

private:
    std::function<void(const TrayModel&)> m_icon_listener;
    std::string m_icon;
    std::vector<uint8_t> m_rgba;
    std::pair<uint32_t, uint32_t> m_rgba_size;
    unsigned m_icon_changes = 0;
    std::string m_tooltip;
    std::vector<TrayMenuItem> m_menu;
    std::optional<PhysicalRect> m_rect;
    bool m_visible = false;
    bool m_area = true;
    unsigned m_revision = 0;
};

} // namespace host
