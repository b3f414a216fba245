/*
 * Checks the detached widget windows and the settings and catalog windows, mostly by sending
 * commands through the program's command table and reading the windows that result. Opening
 * settings or catalog records whether the popover was showing, and the first close within two
 * minutes uses that mark to bring it back. Opening a label that already exists brings the same
 * window forward instead of making another, so tests that need a fresh one destroy the old window
 * or rebuild the application first.
 */
#include "../commands/recorded_call.h"
#include "windows/detached_windows.h"
#include "windows/popover.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

namespace {

using cmd::Json;
using cmd::testing::Answer;
using cmd::testing::invalid_args;
using cmd::testing::missing_key;
using cmd::testing::ok;
using cmd::testing::RecordedCall;
using windows::MonitorRect;
using windows::testing::monitor;

// A monitor whose work area leaves a 40 px panel at the bottom.
host::Monitor screen(host::PhysicalPosition position, double scale = 1.0, host::PhysicalSize size = { 1920, 1080 })
{
    auto each = monitor(size, scale, position);
    // The panel is 40 logical px at each scale: at 1.5 it takes 60 physical px, so 1620 - 60 =
    // 1560, which is 1040 logical.
    each.work_size = { size.width, size.height - static_cast<uint32_t>(40 * scale) };
    return each;
}

class SecondaryWindows : public windows::testing::WindowsTest {
protected:
    Answer call(const std::string& name, Json args = Json::object())
    {
        RecordedCall recorded(name, std::move(args), app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        auto answer = recorded.wait();
        // The answer alone does not mean that the follow-up work has run, so the loop is settled
        // before the caller looks at windows or events.
        settle();
        return answer;
    }

    Answer detach(Json extra = Json::object())
    {
        Json args = { { "id", "notes" }, { "title", "Notas" }, { "width", 400 }, { "height", 300 } };
        // Keys in extra replace the defaults, and a nullptr there is sent as an explicit JSON null
        // rather than dropping the key.
        args.update(extra);
        return call("open_detached_widget_window", std::move(args));
    }

    // Looked up by label on each call, so it gives nullptr once the window is closed.
    std::shared_ptr<host::Window> detached() { return app->window("detached-notes"); }
};

TEST(MonitorRects, primary_first_in_logical_pixels_without_duplicates)
{
    auto primary = screen({ 0, 0 }, 1.5, { 2880, 1620 });
    auto right = screen({ 2880, 0 });
    // The primary is passed separately and again in the list, yet appears once and first. Its 2880
    // px at scale 1.5 are 1920 logical; the second monitor keeps 2880 as its x because its own
    // scale is 1.
    auto rects = windows::monitor_rects(primary, { right, primary, right }, windows::MonitorArea::Work);
    EXPECT_EQ(rects, (std::vector<MonitorRect> { { 0, 0, 1920, 1040 }, { 2880, 0, 1920, 1040 } }));
    EXPECT_EQ(windows::monitor_rects(std::nullopt, { right }, windows::MonitorArea::Full),
        (std::vector<MonitorRect> { { 2880, 0, 1920, 1080 } }));
    EXPECT_TRUE(windows::monitor_rects(std::nullopt, {}, windows::MonitorArea::Work).empty());
}

TEST_F(SecondaryWindows, remembered_position_comes_back_onto_a_monitor)
{
    struct Case {
        const char* name;
        std::vector<host::Monitor> monitors;
        double x, y, width;
        host::PhysicalPosition expected;
    };
    // The first monitor is the primary, and windows are clamped to the work area: x to 1920 - 400
    // = 1520, y to 1040 - 300 = 740. At x 1800 the window covers 120 px of the left monitor and
    // 280 px of the right, so the right one wins; at 1720 it covers 200 px of each and the primary
    // wins. At scale 2 the clamped (1520, 740) becomes (3040, 1480).
    const Case cases[] = {
        { "inside stays", { screen({ 0, 0 }) }, 300, 200, 400, { 300, 200 } },
        { "past the right edge", { screen({ 0, 0 }) }, 1800, 100, 400, { 1520, 100 } },
        { "above and left", { screen({ 0, 0 }) }, -500, -500, 400, { 0, 0 } },
        { "wider than the area keeps to the left", { screen({ 0, 0 }) }, 300, 100, 2500, { 0, 100 } },
        { "off every monitor goes to the primary", { screen({ 0, 0 }) }, 5000, 3000, 400, { 1520, 740 } },
        { "on a monitor that went away", { screen({ 0, 0 }) }, 2200, 300, 400, { 1520, 300 } },
        { "largest overlap wins", { screen({ 0, 0 }), screen({ 1920, 0 }) }, 1800, 100, 400, { 1920, 100 } },
        { "a tie goes to the primary", { screen({ 0, 0 }), screen({ 1920, 0 }) }, 1720, 100, 400, { 1520, 100 } },
        { "off both monitors goes to the primary", { screen({ 1920, 0 }), screen({ 0, 0 }) }, -3000, 100, 400, { 1920, 100 } },
        // Logical 1920 × 1040 at scale 2; the request is logical, the position physical.
        { "scale 2", { screen({ 0, 0 }, 2.0, { 3840, 2160 }) }, 3000, 2000, 400, { 3040, 1480 } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new application for each case: with the window of the previous one still open, the
        // call would only bring it forward and ignore the new position.
        build(each.monitors);
        ASSERT_EQ(detach({ { "x", each.x }, { "y", each.y }, { "width", each.width } }), ok(nullptr));
        auto window = detached();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->outer_position(), each.expected);
        EXPECT_TRUE(window->is_visible());
    }
}

TEST_F(SecondaryWindows, detached_window_attributes)
{
    // The opening size is raised to 240 × 160, which is more than the 220 × 140 down to which the
    // window may be resized later. "Dark" with a capital is not recognised and leaves the system
    // theme, and a null resizable counts as not given.
    ASSERT_EQ(detach({ { "width", 200 }, { "height", 100 }, { "theme", "Dark" }, { "resizable", nullptr } }), ok(nullptr));
    auto shown = detached()->snapshot();
    EXPECT_EQ(shown.inner_size, (host::PhysicalSize { 240, 160 }));
    ASSERT_TRUE(shown.min_inner_size);
    EXPECT_EQ(shown.min_inner_size->width, 220);
    EXPECT_EQ(shown.min_inner_size->height, 140);
    EXPECT_TRUE(shown.always_on_top);
    EXPECT_FALSE(shown.decorations);
    EXPECT_TRUE(shown.resizable);
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.focused);
    EXPECT_EQ(shown.theme, host::Theme::System);
}

TEST_F(SecondaryWindows, a_position_needs_both_coordinates)
{
    host::PhysicalPosition unplaced;
    {
        ASSERT_EQ(detach(), ok(nullptr));
        unplaced = detached()->outer_position();
        // The window has to be gone before the second call, or that call would reuse it and the
        // positions would match without proving anything.
        detached()->destroy();
        settle();
    }
    // An x with a null y is treated as no position at all, so even 5000 is not clamped to the
    // monitor edge.
    ASSERT_EQ(detach({ { "x", 5000 }, { "y", nullptr } }), ok(nullptr));
    EXPECT_EQ(detached()->outer_position(), unplaced);
}

TEST_F(SecondaryWindows, reopening_brings_the_window_forward_unchanged)
{
    ASSERT_EQ(detach({ { "x", 100 }, { "y", 100 }, { "theme", "dark" } }), ok(nullptr));
    auto window = detached();
    window->minimize();
    main()->show();
    // The focus goes to the popover so that the window is both minimised and unfocused before it
    // is opened again.
    main()->set_focus();
    settle();
    ASSERT_FALSE(window->is_focused());

    // The new position and width are ignored for an existing window, but focus is obeyed: false
    // restores it without the focus, and leaving the key out, as in the next call, focuses it.
    ASSERT_EQ(detach({ { "x", 900 }, { "y", 500 }, { "width", 600 }, { "focus", false } }), ok(nullptr));
    EXPECT_EQ(detached(), window);
    EXPECT_FALSE(window->is_minimized());
    EXPECT_TRUE(window->is_visible());
    EXPECT_FALSE(window->is_focused());
    EXPECT_EQ(window->outer_position(), (host::PhysicalPosition { 100, 100 }));
    EXPECT_EQ(window->inner_size(), (host::PhysicalSize { 400, 300 }));

    ASSERT_EQ(detach(), ok(nullptr));
    EXPECT_TRUE(window->is_focused());
}

TEST_F(SecondaryWindows, detached_window_reports_its_close)
{
    ASSERT_EQ(detach(), ok(nullptr));
    events.clear();
    detached()->close();
    settle();
    ASSERT_EQ(count("detached-dismissed"), 1u);
    ASSERT_EQ(count("widget-closed"), 1u);
    // detached-dismissed comes before widget-closed, and its payload is the plain widget id, not
    // the window label with its prefix.
    EXPECT_EQ(events.front(), (std::pair<std::string, host::Json> { "detached-dismissed", "notes" }));
    EXPECT_EQ(detached(), nullptr);
}

TEST_F(SecondaryWindows, arguments_are_checked_before_anything_opens)
{
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Arguments are not converted: the string "10" is refused as a number and the integer 1 as a
    // theme. Each message names the key and the command.
    const Case cases[] = {
        { "open_detached_widget_window", { { "id", "notes" }, { "title", "Notas" }, { "width", 400 } },
            missing_key("height", "open_detached_widget_window") },
        { "open_detached_widget_window", { { "id", "notes" }, { "title", "Notas" }, { "width", 400 }, { "height", 300 }, { "x", "10" } },
            invalid_args("x", "open_detached_widget_window", "invalid type: string \"10\", expected f64") },
        { "open_settings_window", Json::object(), missing_key("title", "open_settings_window") },
        { "open_catalog_window", { { "title", "Catálogo" }, { "theme", 1 } },
            invalid_args("theme", "open_catalog_window", "invalid type: integer `1`, expected a string") },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.command);
        EXPECT_EQ(call(each.command, each.args), cmd::testing::failed(each.error));
    }
    // Only the main window is left, so no refused call opened something before it failed.
    EXPECT_EQ(app->windows().size(), 1u);
}

TEST_F(SecondaryWindows, settings_and_catalog_open_centred_at_their_sizes)
{
    struct Case {
        const char* command;
        const char* label;
        host::PhysicalSize size;
        double min_width, min_height;
    };
    const Case cases[] = {
        { "open_settings_window", "settings", { 680, 560 }, 520, 420 },
        { "open_catalog_window", "catalog", { 920, 720 }, 640, 480 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        ASSERT_EQ(call(each.command, { { "title", "T" }, { "theme", "light" } }), ok(nullptr));
        auto shown = app->window(each.label)->snapshot();
        EXPECT_EQ(shown.inner_size, each.size);
        ASSERT_TRUE(shown.min_inner_size);
        EXPECT_EQ(shown.min_inner_size->width, each.min_width);
        EXPECT_EQ(shown.min_inner_size->height, each.min_height);
        EXPECT_TRUE(shown.decorations);
        EXPECT_FALSE(shown.always_on_top);
        EXPECT_TRUE(shown.visible);
        EXPECT_EQ(shown.theme, host::Theme::Light);
        // Half of what the 1920 × 1080 monitor has left over: settings at ((1920 - 680) / 2, (1080
        // - 560) / 2) = (620, 260), catalog at (500, 180).
        EXPECT_EQ(shown.outer_position,
            (host::PhysicalPosition {
                static_cast<int32_t>((1920 - each.size.width) / 2), static_cast<int32_t>((1080 - each.size.height) / 2) }));
    }
}

TEST_F(SecondaryWindows, closing_settings_or_catalog_brings_the_popover_back_within_two_minutes)
{
    struct Case {
        const char* name;
        const char* command;
        const char* label;
        bool popover_showing;
        uint64_t open_for_ms;
        bool reshown;
    };
    const Case cases[] = {
        { "settings closed after 90 s", "open_settings_window", "settings", true, 90'000, true },
        { "settings closed after 125 s", "open_settings_window", "settings", true, 125'000, false },
        { "catalog over a hidden popover", "open_catalog_window", "catalog", false, 1'000, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        build({ screen({ 0, 0 }) });
        // This has to precede the command, because opening the window is what records whether the
        // popover was showing. 90 s and 125 s then fall on either side of the 120 s limit.
        if (each.popover_showing)
            windows::show_popover(*app);
        ASSERT_EQ(call(each.command, { { "title", "T" } }), ok(nullptr));
        // The new window takes the focus and the popover goes away.
        windows::hide_popover(*app, *main());
        advance(each.open_for_ms);
        app->window(each.label)->close();
        settle();
        EXPECT_EQ(main()->is_visible(), each.reshown);
    }
}

TEST_F(SecondaryWindows, the_first_of_two_windows_to_close_takes_the_reshow)
{
    windows::show_popover(*app);
    ASSERT_EQ(call("open_settings_window", { { "title", "Ajustes" } }), ok(nullptr));
    ASSERT_EQ(call("open_catalog_window", { { "title", "Catálogo" } }), ok(nullptr));
    windows::hide_popover(*app, *main());
    // Both windows were opened over a visible popover, but they share one mark. The catalog's
    // close uses it up, so closing settings afterwards leaves the popover hidden.
    app->window("catalog")->close();
    settle();
    EXPECT_TRUE(main()->is_visible());

    windows::hide_popover(*app, *main());
    app->window("settings")->close();
    settle();
    EXPECT_FALSE(main()->is_visible());
}

TEST_F(SecondaryWindows, reopening_settings_brings_it_forward_and_rewrites_the_mark)
{
    windows::show_popover(*app);
    ASSERT_EQ(call("open_settings_window", { { "title", "Ajustes" } }), ok(nullptr));
    auto window = app->window("settings");
    window->minimize();
    // Hidden between the two calls, so the second one has to overwrite the first call's mark with
    // false.
    windows::hide_popover(*app, *main());
    settle();

    ASSERT_EQ(call("open_settings_window", { { "title", "Otro" }, { "theme", "dark" } }), ok(nullptr));
    EXPECT_EQ(app->window("settings"), window);
    EXPECT_FALSE(window->is_minimized());
    EXPECT_TRUE(window->is_focused());
    // The title and theme of the second call are dropped; the window keeps those it was opened
    // with.
    EXPECT_EQ(window->title(), "Ajustes");
    EXPECT_EQ(window->snapshot().theme, host::Theme::System);
    // The popover was hidden at the second call: closing brings nothing back.
    EXPECT_FALSE(state->reshow_pending.load());
    window->close();
    settle();
    EXPECT_FALSE(main()->is_visible());
}

// A detached window stays above other programs, not above a dialog of the
// program's or the settings window the user turned to; one the user took
// off the top layer stays off it.
TEST_F(SecondaryWindows, detached_windows_give_way_to_dialogs_and_the_settings_window)
{
    ASSERT_EQ(detach(), ok(nullptr));
    ASSERT_EQ(
        call("open_detached_widget_window", { { "id", "clock" }, { "title", "Reloj" }, { "width", 300 }, { "height", 200 } }), ok(nullptr));
    auto unpinned = app->window("detached-clock");
    // Stands for a window the user took off the top layer. It must read false in each check below,
    // which shows that only windows lowered by the program are raised again.
    unpinned->set_always_on_top(false);
    auto on_top = [&] { return std::pair { detached()->is_always_on_top(), unpinned->is_always_on_top() }; };

    windows::track_dialogs_open(*app, +1);
    EXPECT_EQ(on_top(), std::pair(false, false)) << "under a dialog";
    windows::track_dialogs_open(*app, +1);
    // One of two dialogs is still open here. The top layer comes back when the count reaches zero,
    // not at the first close.
    windows::track_dialogs_open(*app, -1);
    EXPECT_EQ(on_top(), std::pair(false, false)) << "under the second of two dialogs";
    windows::track_dialogs_open(*app, -1);
    EXPECT_EQ(on_top(), std::pair(true, false)) << "after the dialogs";

    ASSERT_EQ(call("open_settings_window", { { "title", "Ajustes" } }), ok(nullptr));
    auto settings = app->window("settings");
    settings->set_focus();
    settle();
    EXPECT_EQ(on_top(), std::pair(false, false)) << "under the focused settings window";
    settings->report_focus(false);
    settle();
    EXPECT_EQ(on_top(), std::pair(true, false)) << "the settings window left";
    settings->set_focus();
    settle();
    // Closed while it still has the focus, without a focus loss reported by the test first, so the
    // close too has to give the top layer back.
    settings->close();
    settle();
    EXPECT_EQ(on_top(), std::pair(true, false)) << "the settings window closed";
}

} // namespace
