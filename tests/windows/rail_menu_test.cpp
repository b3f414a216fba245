/*
 * Checks the menu window that opens beside the popover: its geometry, its life from open to close,
 * and what its focus does to the popover. Opening returns an id and leaves the window hidden;
 * fit_rail_menu with that id then sizes, places and shows it and counts it as one open dialog. A
 * pick, a close, a focus loss or parking the popover hides it and gives the count back. That count
 * is what keeps the popover up while its own menu holds the focus.
 */
#include "windows/popover.h"
#include "windows/rail_menu.h"
#include "windows_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(RailMenuGeometry, menu_opens_left_of_the_anchor_inside_the_monitor)
{
    // 2560 × 1440 at 1.25: 2048 × 1152 logical.
    auto screen = windows::testing::monitor({ 2560, 1440 }, 1.25);
    struct Case {
        const char* name;
        double right;
        double top;
        double width;
        double height;
        double x;
        double y;
        double fitted_height;
    };
    // The menu's right edge sits on the anchor, so x is 1700 - 220 = 1480. Near the bottom, y
    // becomes 1152 - 400 = 752; near the left edge, 150 - 220 = -70 is raised to 0. A height of
    // 1300 is cut to the monitor's 1152 and starts at 0.
    const Case cases[] = {
        { "plain", 1700, 300, 220, 400, 1480, 300, 400 },
        { "near_the_bottom_moves_up", 1700, 1000, 220, 400, 1480, 752, 400 },
        { "near_the_left_edge_moves_right", 150, 300, 220, 400, 0, 300, 400 },
        { "taller_than_the_monitor_is_cut", 1700, 300, 220, 1300, 1480, 0, 1152 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto fit = windows::rail_menu_geometry(each.right, each.top, each.width, each.height, screen);
        EXPECT_DOUBLE_EQ(fit.x, each.x);
        EXPECT_DOUBLE_EQ(fit.y, each.y);
        EXPECT_DOUBLE_EQ(fit.height, each.fitted_height);
        EXPECT_DOUBLE_EQ(fit.scale, 1.25);
    }
    // Without a monitor the scale falls back to 1, and 50 - 220 = -170 is still raised to 0.
    auto unknown = windows::rail_menu_geometry(50, 20, 220, 400, std::nullopt);
    EXPECT_DOUBLE_EQ(unknown.x, 0);
    EXPECT_DOUBLE_EQ(unknown.scale, 1);
}

class RailMenu : public windows::testing::WindowsTest {
protected:
    void SetUp() override
    {
        // Replaces the base set-up, because these tests need the 1.25 monitor from the start.
        build({ windows::testing::monitor({ 2560, 1440 }, 1.25) });
        icon_at(2400, 1400);
        windows::install_main_window_handler(*app, *main());
        windows::show_popover(*app);
        advance(1000);
        // Set after the show, which places the window itself. Divided by 1.25 this is logical
        // (1700, 300), and since open passes offsets of 0 it is also the menu's anchor.
        main()->set_position({ 2125, 375 });
    }

    uint64_t open()
    {
        // A failed open is reported here and yields id 0, so the calling test carries on without
        // reading an empty optional.
        auto id = windows::open_rail_menu(*app, "[]", 0, 0, "dark");
        EXPECT_TRUE(id.has_value());
        settle();
        return id.value_or(0);
    }
    std::shared_ptr<host::Window> menu() { return app->window(windows::RAIL_MENU_LABEL); }
};

TEST_F(RailMenu, window_is_made_hidden_borderless_above_others_and_on_every_workspace)
{
    ASSERT_TRUE(windows::create_rail_menu_window(*app).has_value());
    auto made = menu()->snapshot();
    EXPECT_FALSE(made.visible);
    EXPECT_FALSE(made.focused);
    EXPECT_FALSE(made.decorations);
    EXPECT_TRUE(made.transparent);
    EXPECT_TRUE(made.always_on_top);
    EXPECT_TRUE(made.skip_taskbar);
    EXPECT_TRUE(made.visible_on_all_workspaces);
    EXPECT_EQ(menu()->inner_size(), (host::PhysicalSize { 400, 700 }));
}

TEST_F(RailMenu, fit_sizes_places_shows_and_counts_once)
{
    uint64_t id = open();
    EXPECT_FALSE(menu()->is_visible());
    // Anchor (1700, 300) logical on the 1.25 monitor of "main".
    windows::fit_rail_menu(*app, id, 220, 400);
    // A repeated fit with the same id must not count the dialog again; a count stuck above zero
    // would make the popover ignore later blurs.
    windows::fit_rail_menu(*app, id, 220, 400);
    EXPECT_TRUE(menu()->is_visible());
    EXPECT_TRUE(menu()->is_focused());
    // Logical values times 1.25: 220 × 400 becomes 275 × 500, and (1480, 300) becomes (1850, 375).
    EXPECT_EQ(menu()->inner_size(), (host::PhysicalSize { 275, 500 }));
    EXPECT_EQ(menu()->outer_position(), (host::PhysicalPosition { 1850, 375 }));
    EXPECT_EQ(state->dialogs_open.load(), 1u);
    // The popover lost the focus to its own menu and stays.
    EXPECT_TRUE(main()->is_visible());

    // Opened while the first menu is still showing: the same window is reused, so the count stays
    // at 1, and the new height is 300 × 1.25 = 375.
    uint64_t next = open();
    windows::fit_rail_menu(*app, next, 220, 300);
    EXPECT_EQ(state->dialogs_open.load(), 1u);
    EXPECT_EQ(menu()->inner_size(), (host::PhysicalSize { 275, 375 }));
}

TEST_F(RailMenu, pick_relays_to_the_popover_and_hides_with_refocus)
{
    uint64_t id = open();
    windows::fit_rail_menu(*app, id, 220, 400);
    // The id 999 differs from the one opened and is passed on unchanged: the relay does not
    // compare it with the current menu.
    windows::rail_menu_pick(*app, 999, { "sort", "name" });
    auto pick = std::find_if(events.begin(), events.end(), [](const auto& event) { return event.first == "rail-menu-pick"; });
    ASSERT_NE(pick, events.end());
    EXPECT_EQ(pick->second, (host::Json { { "id", 999 }, { "path", { "sort", "name" } } }));
    EXPECT_FALSE(menu()->is_visible());
    EXPECT_TRUE(main()->is_focused());
    EXPECT_EQ(state->dialogs_open.load(), 0u);
    // Closing after the pick finds the menu hidden already.
    windows::rail_menu_close(*app);
    EXPECT_EQ(state->dialogs_open.load(), 0u);
    EXPECT_EQ(windows::take_rail_menu(*app)->id, id);
    // Gives a re-check started by the count's return to zero time to run; it finds the popover
    // focused and leaves it up.
    advance(1000);
    EXPECT_TRUE(main()->is_visible());
}

TEST_F(RailMenu, losing_focus_to_another_application_hides_menu_and_popover)
{
    struct Case {
        const char* name;
        bool pinned;
        bool popover_hidden;
    };
    for (auto each : { Case { "unpinned", false, true }, Case { "pinned", true, false } }) {
        SCOPED_TRACE(each.name);
        state->pinned.store(each.pinned);
        windows::show_popover(*app);
        advance(1000);
        uint64_t id = open();
        windows::fit_rail_menu(*app, id, 220, 400);
        // The menu does not hide at the loss itself but at a check RAIL_MENU_FOCUS_CHECK_MS later,
        // which leaves time to see where the focus went. A pin saves the popover, not the menu.
        menu()->report_focus(false);
        advance(windows::RAIL_MENU_FOCUS_CHECK_MS);
        EXPECT_FALSE(menu()->is_visible());
        EXPECT_EQ(main()->is_visible(), !each.popover_hidden);
        advance(1000);
    }
    state->pinned.store(false);
}

TEST_F(RailMenu, focus_to_the_popover_keeps_the_popover)
{
    uint64_t id = open();
    windows::fit_rail_menu(*app, id, 220, 400);
    main()->set_focus();
    advance(windows::RAIL_MENU_FOCUS_CHECK_MS);
    EXPECT_FALSE(menu()->is_visible());
    advance(1000);
    EXPECT_TRUE(main()->is_visible());
}

TEST_F(RailMenu, focus_check_stands_down_for_a_newer_menu_or_returning_focus)
{
    uint64_t id = open();
    windows::fit_rail_menu(*app, id, 220, 400);
    menu()->report_focus(false);
    advance(30);
    // The pending check belongs to the first menu. Opening another 30 ms after the loss makes it
    // stand down, so the window is still up at 30 + 50 = 80 ms.
    uint64_t next = open();
    advance(50);
    EXPECT_TRUE(menu()->is_visible());
    windows::fit_rail_menu(*app, next, 220, 400);
    menu()->report_focus(false);
    // The focus is back before the second check is due, so that check must hide nothing either.
    menu()->set_focus();
    advance(windows::RAIL_MENU_FOCUS_CHECK_MS);
    EXPECT_TRUE(menu()->is_visible());
    EXPECT_TRUE(main()->is_visible());
    windows::rail_menu_close(*app);
}

TEST_F(RailMenu, hiding_the_popover_hides_the_menu_without_refocus)
{
    uint64_t id = open();
    windows::fit_rail_menu(*app, id, 220, 400);
    // Unlike a pick, this must not hand the focus to the popover, which is being hidden itself.
    // The count still has to return to 0.
    windows::park_popover(*app);
    EXPECT_FALSE(menu()->is_visible());
    EXPECT_FALSE(main()->is_focused());
    EXPECT_EQ(state->dialogs_open.load(), 0u);
}

} // namespace
