/*
 * Checks the rules for widget windows and detached windows. The first two tests call plain helpers
 * and need no app, while the fixture tests build windows on a headless app, act on them and then
 * look at the window snapshot, the stored widget kinds or the recorded events. Work may wait on
 * the app's loop, so the test that closes a window drains it with settle() before it reads the
 * events.
 */
#include "shell/run_events.h"
#include "windows/widget_windows.h"
#include "windows/window_events.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(WidgetWindows, theme_follows_the_system_unless_exactly_light_or_dark)
{
    EXPECT_EQ(windows::widget_theme("light"), host::Theme::Light);
    EXPECT_EQ(windows::widget_theme("dark"), host::Theme::Dark);
    // The match is case-sensitive, so "Dark" falls back to the system theme just as a missing
    // value does.
    EXPECT_EQ(windows::widget_theme("Dark"), host::Theme::System);
    EXPECT_EQ(windows::widget_theme(std::nullopt), host::Theme::System);
}

TEST(WindowEvents, detached_moved_reports_logical_position_and_size_from_140_px)
{
    struct Case {
        const char* name;
        host::PhysicalPosition outer;
        host::PhysicalSize inner;
        std::optional<double> scale;
        host::Json expected;
    };
    // Physical pixels are divided by the scale and rounded: at 1.5, x is 300 / 1.5 = 200, and at
    // 2.0 a width of 401 gives 200.5, reported as 201. A window too low to have a size leaves out
    // "w" and "h" altogether instead of sending zeros.
    const Case cases[] = {
        { "scale_150", { 300, 150 }, { 600, 450 }, 1.5,
            { { "id", "notes" }, { "x", 200.0 }, { "y", 100.0 }, { "w", 400.0 }, { "h", 300.0 } } },
        { "139_px_high_has_no_size", { 10, 20 }, { 400, 139 }, 1.0, { { "id", "notes" }, { "x", 10.0 }, { "y", 20.0 } } },
        { "140_px_high_has_a_size", { 10, 20 }, { 400, 140 }, 1.0,
            { { "id", "notes" }, { "x", 10.0 }, { "y", 20.0 }, { "w", 400.0 }, { "h", 140.0 } } },
        { "half_rounds_away_from_zero", { 0, 0 }, { 401, 301 }, 2.0,
            { { "id", "notes" }, { "x", 0.0 }, { "y", 0.0 }, { "w", 201.0 }, { "h", 151.0 } } },
        { "no_scale_counts_as_one", { -30, 5 }, { 300, 200 }, std::nullopt,
            { { "id", "notes" }, { "x", -30.0 }, { "y", 5.0 }, { "w", 300.0 }, { "h", 200.0 } } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(host::Json(windows::detached_moved_payload("notes", each.outer, each.inner, each.scale)), each.expected);
    }
}

class WidgetWindowKinds : public windows::testing::WindowsTest { };

TEST_F(WidgetWindowKinds, build_applies_the_fixed_settings)
{
    struct Case {
        double width;
        double height;
        host::PhysicalSize size;
    };
    // The first case asks for less than the minimum on both sides and is raised to 320 × 240; the
    // second lies above it and is kept as asked.
    for (auto each : { Case { 100, 90, { 320, 240 } }, Case { 800, 600, { 800, 600 } } }) {
        auto built = windows::build_widget_window(
            *app, { "w" + std::to_string(int(each.width)), "Notes", each.width, each.height, false, "dark", false });
        ASSERT_TRUE(built.has_value()) << built.error();
        auto window = (*built)->snapshot();
        EXPECT_EQ(window.inner_size, each.size);
        EXPECT_DOUBLE_EQ(window.min_inner_size->width, 320);
        EXPECT_DOUBLE_EQ(window.min_inner_size->height, 240);
        EXPECT_FALSE(window.decorations);
        EXPECT_FALSE(window.resizable);
        EXPECT_EQ(window.theme, host::Theme::Dark);
    }
    // The loop's first pass already built "w100", so a second window with that id is refused,
    // although its other settings differ.
    auto twice = windows::build_widget_window(*app, { "w100", "Notes", 100, 90, true, std::nullopt, false });
    EXPECT_FALSE(twice.has_value());
}

TEST_F(WidgetWindowKinds, destroying_a_widget_window_ends_its_kinds)
{
    auto built = windows::build_widget_window(*app, { "clock", "Clock", 300, 200, true, std::nullopt, false });
    ASSERT_TRUE(built.has_value());
    app->state().get<windows::FullscreenWidgets>()->ids.insert("clock");
    windows::mark_widget_hud(*app, "clock", true);
    windows::mark_widget_chromeless(*app, "clock", true);
    // Ids are case-sensitive, and a HUD mark alone is not enough: "Clock" has no window, so its
    // answer stays false.
    windows::mark_widget_hud(*app, "Clock", true);
    EXPECT_TRUE(windows::is_widget_hud(*app, "clock"));
    EXPECT_FALSE(windows::is_widget_hud(*app, "Clock"));
    EXPECT_TRUE(windows::is_widget_fullscreen(*app, "clock"));

    (*built)->destroy();
    // Gone but not cleaned up yet: the HUD answer already looks at the window.
    EXPECT_FALSE(windows::is_widget_hud(*app, "clock"));
    // The Destroyed event is handed over directly, without draining the loop, so exactly one
    // "widget-closed" is due. The label is the id behind a "widget-" prefix.
    shell::on_window_event(**built, { host::WindowEventKind::Destroyed, "widget-clock", {}, {}, 1.0 });
    EXPECT_FALSE(windows::is_widget_chromeless(*app, "clock"));
    EXPECT_FALSE(windows::is_widget_fullscreen(*app, "clock"));
    EXPECT_EQ(count("widget-closed"), 1u);
    EXPECT_FALSE(windows::mark_widget_chromeless(*app, "clock", false));

    // Only "widget-" labels are touched.
    windows::forget_widget_window_kinds(*app, "detached-Clock");
    windows::mark_widget_hud(*app, "Clock", false);
}

TEST_F(WidgetWindowKinds, detached_close_is_dismissed_then_closed)
{
    auto created = app->create_window(windows::testing::window_options("detached-notes", { 400, 300 }, false));
    ASSERT_TRUE(created.has_value());
    (*created)->listen(
        [this](host::Window& window, const host::WindowEvent& event) { windows::on_detached_window_event(*app, window, event, "notes"); });
    (*created)->close();
    settle();
    // Stops the test here on a wrong count, since the lines below index into the list. The order
    // matters too: the dismissal comes before the close.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "detached-dismissed");
    EXPECT_EQ(events[1], (std::pair<std::string, host::Json>("widget-closed", "notes")));
}

} // namespace
