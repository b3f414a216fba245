/*
 * Pins down the arithmetic that puts the popover, the corner panels and the dock on a screen. The
 * first tests call the geometry functions directly with made-up monitors and compare exact
 * results. The PlacementOnScreen tests then send the same numbers through the window model, the
 * tray and the shared popover state. Units need care throughout: icons, monitors and outer window
 * positions are in physical pixels, while popover sizes, corner points and dock geometry are
 * logical, so a scale factor stands between them and rounding happens on the way back to physical.
 */
#include "../shell/test_folders.h"
#include "host/log.h"
#include "windows/placement.h"
#include "windows/popover.h"
#include "windows/popover_state.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

using windows::testing::monitor;

namespace {

// One row of the tray tables. The icon and monitor are physical; the window size and the expected
// x and y, the top left of the visible popover, are logical.
struct NearTrayCase {
    const char* name;
    host::PhysicalRect icon;
    host::Monitor monitor;
    host::LogicalSize window;
    double x;
    double y;
};

// Horizontally the popover is centred on the icon and then held 4 px inside the monitor: 1700 + 12
// − 180 = 1532, while an icon at 1900 would give 1730 and stops at 1920 − 360 − 4 = 1556.
// Vertically it starts at the icon's bottom edge if it fits there, otherwise 4 px above the icon:
// 1050 − 480 − 4 = 566. When the window is larger than the monitor the top left margin wins,
// giving 4, 4.
TEST(Placement, popover_goes_beside_the_icon_inside_the_monitor)
{
    const NearTrayCase cases[] = {
        // Bottom taskbar: below does not fit (1074 + 484 > 1080), so above with a 4 px gap.
        { "bottom_taskbar", { { 1700, 1050 }, { 24, 24 } }, monitor({ 1920, 1080 }), { 360, 480 }, 1532, 566 },
        { "top_taskbar_directly_below", { { 1700, 0 }, { 24, 24 } }, monitor({ 1920, 1080 }), { 360, 480 }, 1532, 24 },
        { "far_right_stops_at_the_margin", { { 1900, 1050 }, { 20, 24 } }, monitor({ 1920, 1080 }), { 360, 480 }, 1556, 566 },
        { "far_left_stops_at_the_margin", { { 0, 1050 }, { 24, 24 } }, monitor({ 1920, 1080 }), { 360, 480 }, 4, 566 },
        { "larger_than_the_monitor_sticks_to_top_left", { { 100, 10 }, { 24, 24 } }, monitor({ 300, 200 }), { 360, 480 }, 4, 4 },
        // 2880 × 1620 physical at 1.5 is 1920 × 1080 logical; the icon at (2550, 1575) is (1700, 1050).
        { "fractional_scale", { { 2550, 1575 }, { 36, 36 } }, monitor({ 2880, 1620 }, 1.5), { 360, 480 }, 1532, 566 },
        { "second_monitor", { { 3620, 1050 }, { 24, 24 } }, monitor({ 1920, 1080 }, 1.0, { 1920, 0 }), { 360, 504.5 }, 3452, 541.5 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto placed = windows::place_near_tray(each.icon, each.monitor, each.window);
        EXPECT_DOUBLE_EQ(placed.visible.x, each.x);
        EXPECT_DOUBLE_EQ(placed.visible.y, each.y);
    }
}

// A monitor whose work area leaves out a panel `panel` physical pixels thick
// along one edge.
enum class Panel { Top, Bottom, Left, Right };
// Top and left panels move the origin of the work area as well as shrinking it; bottom and right
// panels only shrink it. The origin is written as an absolute position, so this suits a monitor at
// (0, 0). The panel must be thinner than the screen, because the sizes are unsigned and the
// subtraction would wrap.
host::Monitor with_panel(host::PhysicalSize size, double scale, Panel edge, uint32_t panel)
{
    host::Monitor screen = monitor(size, scale);
    auto thick = static_cast<int32_t>(panel);
    switch (edge) {
    case Panel::Top:
        screen.work_position = { 0, thick };
        screen.work_size = { size.width, size.height - panel };
        break;
    case Panel::Bottom:
        screen.work_size = { size.width, size.height - panel };
        break;
    case Panel::Left:
        screen.work_position = { thick, 0 };
        screen.work_size = { size.width - panel, size.height };
        break;
    case Panel::Right:
        screen.work_size = { size.width - panel, size.height };
        break;
    }
    return screen;
}

// The 4 px margin is counted from the work area, not from the screen edge. An icon inside a 30 px
// top panel ends at 27, yet the popover starts at 30 + 4 = 34. With a 48 px right panel the limit
// is 1872 − 360 − 4 = 1508. The side panel rows keep y at the icon's bottom, 500 + 24 = 524.
TEST(Placement, popover_stays_inside_the_work_area_and_off_the_panels)
{
    const NearTrayCase cases[] = {
        // A StatusNotifier click point in a 30 px bottom panel: above the
        // point would end at 1061, so it rises to 4 px above the panel.
        { "bottom_panel_click_point", { { 1700, 1065 }, { 1, 1 } }, with_panel({ 1920, 1080 }, 1, Panel::Bottom, 30), { 360, 480 }, 1520.5,
            566 },
        { "bottom_panel_icon", { { 1700, 1053 }, { 24, 24 } }, with_panel({ 1920, 1080 }, 1, Panel::Bottom, 30), { 360, 480 }, 1532, 566 },
        { "top_panel_icon", { { 1700, 3 }, { 24, 24 } }, with_panel({ 1920, 1080 }, 1, Panel::Top, 30), { 360, 480 }, 1532, 34 },
        { "left_panel_icon", { { 12, 500 }, { 24, 24 } }, with_panel({ 1920, 1080 }, 1, Panel::Left, 48), { 360, 480 }, 52, 524 },
        { "right_panel_icon", { { 1884, 500 }, { 24, 24 } }, with_panel({ 1920, 1080 }, 1, Panel::Right, 48), { 360, 480 }, 1508, 524 },
        // Scale 2: 60 physical pixels of panel are 30 logical.
        { "bottom_panel_scale_2", { { 3400, 2112 }, { 48, 48 } }, with_panel({ 3840, 2160 }, 2, Panel::Bottom, 60), { 360, 480 }, 1532,
            566 },
        { "top_panel_scale_2", { { 3400, 6 }, { 48, 48 } }, with_panel({ 3840, 2160 }, 2, Panel::Top, 60), { 360, 480 }, 1532, 34 },
        { "right_panel_scale_2", { { 3768, 1000 }, { 48, 48 } }, with_panel({ 3840, 2160 }, 2, Panel::Right, 96), { 360, 480 }, 1508, 524 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto placed = windows::place_near_tray(each.icon, each.monitor, each.window);
        EXPECT_DOUBLE_EQ(placed.visible.x, each.x);
        EXPECT_DOUBLE_EQ(placed.visible.y, each.y);
        // The work area is physical and the popover logical, so each bound is divided by the
        // scale. These bounds can hold only for windows that fit in the work area, as they do in
        // this table. Converting the size to double keeps the sum out of unsigned arithmetic,
        // where a negative origin would wrap.
        double m = each.monitor.scale_factor;
        EXPECT_GE(placed.visible.x, each.monitor.work_position.x / m);
        EXPECT_GE(placed.visible.y, each.monitor.work_position.y / m);
        EXPECT_LE(placed.visible.x + each.window.width, (each.monitor.work_position.x + double(each.monitor.work_size.width)) / m);
        EXPECT_LE(placed.visible.y + each.window.height, (each.monitor.work_position.y + double(each.monitor.work_size.height)) / m);
    }
}

// The result is physical: centred across the work area, with its bottom edge 8 logical pixels
// above the area's end. A left panel of 48 gives x = 48 + (1872 − 360) / 2 = 804. At scale 2 the
// gap is 16, so y = 2100 − 960 − 16 = 1124.
TEST(Placement, fallback_centres_on_the_work_area_above_its_bottom)
{
    struct Case {
        const char* name;
        host::Monitor monitor;
        host::PhysicalSize outer;
        double window_scale;
        host::PhysicalPosition expected;
    };
    const Case cases[] = {
        // Ends at 1042, above a panel from 1050 (not at 1072, over it).
        { "bottom_panel", with_panel({ 1920, 1080 }, 1, Panel::Bottom, 30), { 360, 480 }, 1, { 780, 562 } },
        { "top_panel", with_panel({ 1920, 1080 }, 1, Panel::Top, 30), { 360, 480 }, 1, { 780, 592 } },
        { "left_panel", with_panel({ 1920, 1080 }, 1, Panel::Left, 48), { 360, 480 }, 1, { 804, 592 } },
        { "right_panel", with_panel({ 1920, 1080 }, 1, Panel::Right, 48), { 360, 480 }, 1, { 756, 592 } },
        { "bottom_panel_scale_2", with_panel({ 3840, 2160 }, 2, Panel::Bottom, 60), { 720, 960 }, 2, { 1560, 1124 } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(windows::place_fallback(each.monitor, each.outer, each.window_scale), each.expected);
    }
}

TEST(Placement, anchor_is_the_icon_centre_at_least_two_pixels_down)
{
    auto normal = windows::tray_anchor({ { 1700, 1050 }, { 24, 24 } });
    EXPECT_DOUBLE_EQ(normal.x, 1712);
    EXPECT_DOUBLE_EQ(normal.y, 1062);
    auto flat = windows::tray_anchor({ { 1700, 1050 }, { 24, 3 } });
    EXPECT_DOUBLE_EQ(flat.y, 1052);
    auto point = windows::tray_anchor({ { 500, 700 }, { 1, 1 } });
    EXPECT_DOUBLE_EQ(point.x, 500.5);
    EXPECT_DOUBLE_EQ(point.y, 702);
}

// A monitor includes its left edge and leaves out its right and bottom ones, so neighbours do not
// both claim x = 1920. A point at y = 1080 is just past the first monitor and belongs to none.
TEST(Placement, shared_edge_belongs_to_the_monitor_that_starts_there)
{
    std::vector<host::Monitor> monitors { monitor({ 1920, 1080 }), monitor({ 2560, 1440 }, 1.25, { 1920, 0 }) };
    EXPECT_EQ(windows::monitor_holding(monitors, 1920, 500)->position.x, 1920);
    EXPECT_EQ(windows::monitor_holding(monitors, 1919.5, 500)->position.x, 0);
    EXPECT_FALSE(windows::monitor_holding(monitors, 1000, 1080).has_value());
}

TEST(Placement, fallback_centres_above_the_bottom_edge)
{
    auto plain = windows::place_fallback(monitor({ 1920, 1080 }), { 360, 480 }, 1.0);
    EXPECT_EQ(plain, (host::PhysicalPosition { 780, 592 }));
    // The window reports scale 1 on a 2x monitor: its size counts twice there, the gap is 16.
    auto rescaled = windows::place_fallback(monitor({ 3840, 2160 }, 2.0, { 1920, 0 }), { 360, 480 }, 1.0);
    // The 360 × 480 window becomes 720 × 960 on this monitor, so the centred offset is (3840 −
    // 720) / 2 = 1560, added to the monitor's own origin.
    EXPECT_EQ(rescaled, (host::PhysicalPosition { 1920 + 1560, 2160 - 960 - 16 }));
    // With no window scale known, the outer size is used as it is, without rescaling.
    auto unknown_scale = windows::place_fallback(monitor({ 3840, 2160 }, 2.0), { 720, 960 }, std::nullopt);
    EXPECT_EQ(unknown_scale, (host::PhysicalPosition { 1560, 2160 - 960 - 16 }));
    // Centring would give x = −30 and y = 200 − 480 − 8 = −288; both are held at the monitor's top
    // left.
    auto too_big = windows::place_fallback(monitor({ 300, 200 }), { 360, 480 }, 1.0);
    EXPECT_EQ(too_big, (host::PhysicalPosition { 0, 0 }));
}

TEST(Placement, frame_insets_split_the_frame)
{
    EXPECT_EQ(windows::frame_insets({ 10, 20 }, { 10, 20 }, { 360, 480 }, { 360, 480 }, 1.0), windows::FrameInsets {});
    // The inner position gives left and top, and what remains of the size difference goes to right
    // and bottom, all divided by the scale. Here left is 6 / 2 = 3, top 40 / 2 = 20, right (12 −
    // 6) / 2 = 3 and bottom (52 − 40) / 2 = 6.
    EXPECT_EQ(windows::frame_insets({ 100, 100 }, { 106, 140 }, { 372, 532 }, { 360, 480 }, 2.0), (windows::FrameInsets { 3, 20, 3, 6 }));
}

// The slot counts places along the edge from the chosen corner, starting at 0; x and y are the
// expected top left point.
struct CornerCase {
    const char* name;
    windows::Corner corner;
    double width;
    double height;
    uint64_t slot;
    double x;
    double y;
};

// Panels keep 12 px from the edges and 8 px from each other, so a 100 px panel takes a step of 108
// and top slot 1 lands at 12 + 108 = 120. Bottom slots count upwards from 1040 − 100 − 12 = 928;
// slot 10 wraps to 10 mod 9 = 1, hence 928 − 108 = 820. A panel too large for the area is held at
// its left or top edge itself, without the margin.
TEST(Placement, corner_slots_stack_along_the_work_area)
{
    host::Monitor screen = monitor({ 1920, 1080 });
    screen.work_size = { 1920, 1040 };
    const CornerCase cases[] = {
        { "top_right", windows::Corner::TopRight, 300, 100, 0, 1608, 12 },
        { "top_left_second_slot", windows::Corner::TopLeft, 300, 100, 1, 12, 120 },
        { "bottom_left", windows::Corner::BottomLeft, 300, 100, 0, 12, 928 },
        // k = floor(1016 / 108) = 9: slot 10 is the second place from the bottom.
        { "bottom_right_slot_wraps", windows::Corner::BottomRight, 300, 100, 10, 1608, 820 },
        { "wider_than_the_area_keeps_the_left_edge", windows::Corner::TopRight, 2000, 100, 0, 0, 12 },
        { "taller_than_the_area_sticks_to_the_top", windows::Corner::BottomLeft, 300, 2000, 3, 12, 0 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto point = windows::corner_point(screen, each.corner, each.width, each.height, each.slot);
        EXPECT_DOUBLE_EQ(point.x, each.x);
        EXPECT_DOUBLE_EQ(point.y, each.y);
    }
}

TEST(Placement, popover_fit_asks_only_when_half_a_pixel_off)
{
    // The argument is in hundredths of a pixel: 2450 adds 24.5 to the base height of 480.
    auto target = windows::popover_target_size(2450);
    EXPECT_DOUBLE_EQ(target.width, 360);
    EXPECT_DOUBLE_EQ(target.height, 504.5);
    // Off by 0.4 and 0.3, so the window is left as it is. In the next two checks a single axis,
    // off by 0.6 or by 1, is enough to ask for a resize.
    EXPECT_FALSE(windows::popover_needs_fit({ 360.4, 504.2 }, target));
    EXPECT_TRUE(windows::popover_needs_fit({ 360, 503.9 }, target));
    EXPECT_TRUE(windows::popover_needs_fit({ 361, 504.5 }, target));
}

// The monitor is physical, while the saved width and the expected size and position are logical.
struct DockCase {
    const char* name;
    host::Monitor monitor;
    bool collapsed;
    bool body_shown;
    double saved_width;
    host::LogicalSize size;
    host::LogicalPosition position;
};

// The dock keeps 8 px from the top, right and bottom of the work area, so its height is 1040 − 16
// = 1024 and x is 1920 − 8 − width. The rail is 46 wide collapsed and 128 expanded, and the saved
// width is added only while the body is shown: 128 + 360 = 488, so x = 1424. On the 10 px screen
// the height would be −6 and is raised to 1.
TEST(Placement, dock_hugs_the_right_edge_of_the_work_area)
{
    host::Monitor taskbar = monitor({ 1920, 1080 });
    taskbar.work_size = { 1920, 1040 };
    host::Monitor scaled = monitor({ 2880, 1620 }, 1.5);
    scaled.work_size = { 2880, 1560 };
    host::Monitor tiny = monitor({ 1920, 10 });
    const DockCase cases[] = {
        { "collapsed_rail", taskbar, true, false, 360, { 46, 1024 }, { 1866, 8 } },
        { "expanded_with_body", taskbar, false, true, 360, { 488, 1024 }, { 1424, 8 } },
        { "body_takes_the_saved_width", taskbar, true, true, 400, { 446, 1024 }, { 1466, 8 } },
        { "fractional_scale", scaled, false, false, 360, { 128, 1024 }, { 1784, 8 } },
        { "short_work_area_keeps_one_pixel", tiny, true, false, 360, { 46, 1 }, { 1866, 8 } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto dock = windows::dock_geometry(each.monitor, each.collapsed, each.body_shown, each.saved_width);
        EXPECT_DOUBLE_EQ(dock.size.width, each.size.width);
        EXPECT_DOUBLE_EQ(dock.size.height, each.size.height);
        EXPECT_DOUBLE_EQ(dock.position.x, each.position.x);
        EXPECT_DOUBLE_EQ(dock.position.y, each.position.y);
    }
}

// Halves round away from zero, so 0.5 becomes 1 and −0.5 becomes −1. Lengths stop at 0 from below,
// and huge values stop at the type's maximum. The limits and the NaN case matter because C++
// leaves converting such a double to an integer undefined.
TEST(Placement, physical_values_round_half_away_and_saturate)
{
    EXPECT_EQ(windows::physical_length(220, 1.25), 275u);
    EXPECT_EQ(windows::physical_length(0.5, 1), 1u);
    EXPECT_EQ(windows::physical_length(-3, 1), 0u);
    EXPECT_EQ(windows::physical_length(1e12, 1), UINT32_MAX);
    EXPECT_EQ(windows::physical_coordinate(-0.5, 1), -1);
    EXPECT_EQ(windows::physical_coordinate(1e12, 1), INT32_MAX);
    EXPECT_EQ(windows::physical_coordinate(std::nan(""), 1), 0);
}

// The same rules through the window model and the tray.
class PlacementOnScreen : public windows::testing::WindowsTest { };

TEST_F(PlacementOnScreen, show_places_the_popover_beside_the_icon)
{
    icon_at(1700, 1050);
    windows::show_popover(*app);
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 1532, 566 }));
    EXPECT_EQ(main()->inner_size(), (host::PhysicalSize { 360, 480 }));
}

TEST_F(PlacementOnScreen, fractional_scale_places_in_logical_pixels)
{
    build({ monitor({ 2400, 1350 }, 1.25) });
    // (2125, 1312) physical is (1700, 1049.6) logical.
    icon_at(2125, 1312, 30, 30);
    windows::show_popover(*app);
    EXPECT_EQ(main()->inner_size(), (host::PhysicalSize { 450, 600 }));
    // x = 1712 − 180 = 1532, y = 1049.6 − 480 − 4 = 565.6; times 1.25.
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 1915, 707 }));
}

TEST_F(PlacementOnScreen, click_point_anchors_when_the_tray_gives_no_rectangle)
{
    // With no rectangle from the tray, the click position is the only anchor left.
    backend->tray_model().set_icon_rect(std::nullopt);
    advance(windows::TOGGLE_GUARD_MS);
    backend->tray_model().click({ 1712, 1062 });
    EXPECT_TRUE(main()->is_visible());
    // A 1 × 1 anchor at the click: x = 1712.5 − 180.
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 1533, 578 }));
}

TEST_F(PlacementOnScreen, without_a_tray_anchor_the_fallback_uses_the_cursor_monitor)
{
    build({ monitor({ 1920, 1080 }), monitor({ 1920, 1080 }, 1.0, { 1920, 0 }) });
    // The cursor is on the second monitor, so the fallback position is offset by that monitor's
    // origin of 1920.
    backend->set_cursor_position(host::PhysicalPosition { 2500, 300 });
    windows::show_popover(*app);
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 1920 + 780, 592 }));
}

TEST_F(PlacementOnScreen, an_empty_or_missing_tray_rectangle_takes_the_fallback_and_says_so_once)
{
    struct Case {
        const char* name;
        std::optional<host::PhysicalRect> icon;
    };
    // An icon no tray embedded reports an empty rectangle at (0, 0).
    const Case cases[] = { { "never_embedded", host::PhysicalRect { { 0, 0 }, { 0, 0 } } },
        { "flat", host::PhysicalRect { { 0, 0 }, { 24, 0 } } }, { "none", std::nullopt } };
    shell_test::TempFolder logs;
    host::start_logging({ host::LogLevel::Info, 500'000, false, logs.path(), "trovane" });
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        backend->tray_model().set_icon_rect(each.icon);
        // Resets the window so that a position left by the previous row cannot satisfy the check.
        main()->set_position({ 0, 0 });
        // An empty result means no tray anchor was used; the window is still moved, to the
        // fallback place.
        EXPECT_FALSE(windows::place_popover_near_tray(*app, *main(), std::nullopt).has_value());
        EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 780, 592 }));
    }
    // The log is read only after logging has stopped.
    host::stop_logging();
    auto log = shell_test::read_file(logs.path() / "trovane.log");
    std::string_view line = "no hay área de notificación";
    auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // The second search starts just past the first hit, so three failed placements must have
    // written the line a single time.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

TEST_F(PlacementOnScreen, a_panel_at_the_bottom_is_never_covered)
{
    build({ with_panel({ 1920, 1080 }, 1, Panel::Bottom, 30) });
    backend->tray_model().set_icon_rect(std::nullopt);
    // The first show, before any click: the fallback.
    windows::show_popover(*app);
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 780, 562 }));
    // The popover is hidden and the toggle guard time passes before the click, so that the click
    // shows it again at a new place.
    windows::hide_popover(*app, *main());
    advance(windows::TOGGLE_GUARD_MS);
    // A StatusNotifier click inside the panel.
    backend->tray_model().click({ 1700, 1065 });
    ASSERT_TRUE(main()->is_visible());
    // The point's centre gives 1700.5 − 180 = 1520.5, rounded to 1521; y is held above the panel
    // at 1050 − 480 − 4 = 566.
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 1521, 566 }));
}

TEST_F(PlacementOnScreen, an_icon_embedded_after_the_first_show_takes_the_popover_beside_it)
{
    backend->tray_model().set_icon_rect(std::nullopt);
    windows::show_popover(*app);
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 780, 592 }));
    // Embedding the icon is enough to move the visible popover; no second show is needed.
    backend->tray_model().embed(host::PhysicalRect { { 1700, 1050 }, { 24, 24 } });
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 1532, 566 }));

    // A popover the user moved, or one put away, stays where it is.
    main()->set_position({ 100, 100 });
    state->moved.store(true);
    backend->tray_model().embed(host::PhysicalRect { { 1600, 1050 }, { 24, 24 } });
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 100, 100 }));
    // With the moved flag cleared, being hidden is the only thing left that keeps the popover in
    // place.
    state->moved.store(false);
    windows::hide_popover(*app, *main());
    backend->tray_model().embed(host::PhysicalRect { { 1700, 1050 }, { 24, 24 } });
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 100, 100 }));
}

TEST_F(PlacementOnScreen, fit_leaves_a_docked_popover_alone)
{
    state->bar_row_centipx.store(2450);
    // While this flag is set the fit returns nothing, even though the stored row height calls for
    // a taller popover.
    state->dock_geom.store(true);
    EXPECT_FALSE(windows::fit_popover_size(*app, *main()).has_value());
    state->dock_geom.store(false);
    auto size = windows::fit_popover_size(*app, *main());
    ASSERT_TRUE(size.has_value());
    EXPECT_DOUBLE_EQ(size->height, 504.5);
    // The logical height of 504.5 is returned unrounded, and the window itself gets 505 physical
    // pixels.
    EXPECT_EQ(main()->inner_size(), (host::PhysicalSize { 360, 505 }));
}

TEST_F(PlacementOnScreen, corner_position_uses_the_tray_monitor_and_reports_the_place)
{
    icon_at(1700, 1050);
    auto hud = app->create_window(windows::testing::window_options("widget-clock", { 300, 100 }, false));
    ASSERT_TRUE(hud.has_value());
    auto line = windows::corner_position(*app, **hud, windows::Corner::TopLeft, 300, 100, 1);
    ASSERT_TRUE(line.has_value());
    // Slot 1 from the top is 12 + 100 + 8 = 120. The visible and outer positions agree because
    // this window has no frame offset at its top left.
    EXPECT_EQ(*line, "esquina=TopLeft slot=1 panel=300x100 visible@12,120 outer@12,120 area=1920x1080@0,0");
    EXPECT_EQ((*hud)->outer_position(), (host::PhysicalPosition { 12, 120 }));
}

} // namespace
