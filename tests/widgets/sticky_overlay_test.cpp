/*
 * Drives sticky notes and monitor overlays through the program's command table and checks the
 * windows that result. A test sends a JSON command, waits for its answer and lets the app settle,
 * so assertions see the windows after the work is done. The cascade arithmetic is checked first on
 * its own, without an app. Overlay tests compare the command's answer, the window under its
 * "overlay-" label and that label's entry in the topmost registry, which have to agree.
 * Compositing has to be switched on in the backend before an overlay can open.
 */
#include "../commands/recorded_call.h"
#include "../windows/windows_fixture.h"
#include "base/build_flags.h"
#include "widgets/overlay.h"
#include "widgets/sticky.h"
#include "windows/topmost.h"

#include <gtest/gtest.h>

namespace {

using cmd::Json;
using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::ok;
using cmd::testing::RecordedCall;
using windows::MonitorRect;
using windows::testing::monitor;

class DesktopWindows : public windows::testing::WindowsTest {
protected:
    void TearDown() override
    {
        // The flag is global to the process: left set, it would make overlay commands in later
        // tests answer false.
        base::EXIT_SEALED.store(false);
        WindowsTest::TearDown();
    }

    // The EXPECT checks just that the dispatcher accepts the command. The answer may still be a
    // failure, which callers compare with ok() or failed().
    Answer call(const std::string& name, Json args)
    {
        RecordedCall recorded(name, std::move(args), app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        auto answer = recorded.wait();
        settle();
        return answer;
    }

    // The defaults satisfy the required keys, and update() lets extra replace them or add others:
    // a width of 100 replaces 240 while the height stays 220.
    Answer stick(std::string id, Json extra = Json::object())
    {
        Json args = { { "id", std::move(id) }, { "title", "Nota" }, { "width", 240 }, { "height", 220 } };
        args.update(extra);
        return call("open_sticky_note", std::move(args));
    }

    bool topmost(const std::string& label)
    {
        auto& registry = app->state().require<windows::TopmostRegistry>("TopmostRegistry");
        // The labels are shared state; the lock is held until the lookup has its result.
        std::lock_guard lock(registry.lock);
        return registry.labels.contains(label);
    }
};

TEST(StickyCascade, steps_28_px_from_48_in_and_wraps_without_room)
{
    std::vector<MonitorRect> full_hd { { 0, 0, 1920, 1080 } };
    struct Case {
        std::vector<MonitorRect> monitors;
        host::LogicalSize size;
        size_t open;
        host::LogicalPosition at;
    };
    // The expected values fit a 48 px margin on both sides: 1080 - 220 - 96 = 764 holds 27 whole
    // steps of 28. At 27 open notes x starts over as well, although the width still has room. A
    // height of 371 leaves 55 px, less than two steps.
    for (const auto& each : std::vector<Case> {
             { full_hd, { 240, 220 }, 0, { 48, 48 } },
             { full_hd, { 240, 220 }, 3, { 132, 132 } },
             // 27 steps of vertical room: the 28th note starts over.
             { full_hd, { 240, 220 }, 27, { 48, 48 } },
             // Room below 56 px: every note at the origin.
             { { { 0, 0, 1920, 220 + 151 } }, { 240, 220 }, 5, { 48, 48 } },
             // No monitor: the 1280 × 800 stand-in.
             { {}, { 240, 220 }, 3, { 132, 132 } },
             // An axis without room stops moving.
             { { { 100, 0, 400, 1080 } }, { 320, 220 }, 2, { 148, 104 } },
         }) {
        auto at = widgets::cascade_position(each.size, each.open, each.monitors);
        EXPECT_EQ(at.x, each.at.x) << each.open;
        EXPECT_EQ(at.y, each.at.y) << each.open;
    }
}

TEST_F(DesktopWindows, sticky_notes_cascade_keep_their_minimum_and_come_back_unchanged)
{
    ASSERT_EQ(stick("a"), ok(nullptr));
    auto first = app->window("sticky-note-a");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->outer_position(), (host::PhysicalPosition { 48, 48 }));
    EXPECT_TRUE(first->is_visible());
    EXPECT_FALSE(first->is_always_on_top());
    EXPECT_TRUE(first->snapshot().skip_taskbar);
    EXPECT_TRUE(first->is_focused());

    // Both sides are below the minimum, so 100 × 50 becomes 160 × 120. One note is already open,
    // hence 48 + 28 = 76.
    stick("b", { { "width", 100 }, { "height", 50 }, { "pinned", true }, { "focus", false } });
    auto second = app->window("sticky-note-b");
    EXPECT_EQ(second->inner_size(), (host::PhysicalSize { 160, 120 }));
    EXPECT_EQ(second->outer_position(), (host::PhysicalPosition { 76, 76 }));
    EXPECT_TRUE(second->is_always_on_top());
    EXPECT_FALSE(second->is_focused());

    // "y" null: the cascade, not the remembered place.
    stick("c", { { "x", 900 }, { "y", nullptr } });
    EXPECT_EQ(app->window("sticky-note-c")->outer_position(), (host::PhysicalPosition { 104, 104 }));
    stick("d", { { "x", 900 }, { "y", 500 } });
    EXPECT_EQ(app->window("sticky-note-d")->outer_position(), (host::PhysicalPosition { 900, 500 }));

    // Open already: shown again, nothing else changes.
    first->minimize();
    settle();
    // The id decides that this note is already open, so the new place and pin are ignored and the
    // minimizing is undone.
    ASSERT_EQ(stick("a", { { "width", 600 }, { "x", 0 }, { "y", 0 }, { "pinned", true } }), ok(nullptr));
    EXPECT_FALSE(first->is_minimized());
    EXPECT_EQ(first->outer_position(), (host::PhysicalPosition { 48, 48 }));
    EXPECT_FALSE(first->is_always_on_top());

    // Goes through call() because stick() would fill in the missing height.
    auto missing = call("open_sticky_note", { { "id", "e" }, { "title", "x" }, { "width", 1 } });
    EXPECT_EQ(missing, failed(cmd::testing::missing_key("height", "open_sticky_note")));
}

TEST_F(DesktopWindows, an_overlay_covers_the_chosen_monitor_whole)
{
    auto primary = monitor({ 1920, 1080 });
    // The work area is 40 px shorter than the monitor, so a height of 1080 further down can't have
    // come from it.
    primary.work_size = { 1920, 1040 };
    auto secondary = monitor({ 3840, 2160 }, 1.5, { 1920, 0 });
    build({ primary, secondary });
    backend->set_compositing(true);
    // x = 2500 falls in the second monitor, which spans 1920 to 5760 in physical pixels. The
    // overlay takes its size in those pixels, whatever the scale of 1.5.
    backend->set_cursor_position(host::PhysicalPosition { 2500, 700 });

    EXPECT_EQ(call("set_widget_overlay", { { "id", "paint" }, { "on", true }, { "monitor", "cursor" } }), ok(true));
    auto window = app->window("overlay-paint");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->outer_position(), (host::PhysicalPosition { 1920, 0 }));
    EXPECT_EQ(window->inner_size(), (host::PhysicalSize { 3840, 2160 }));
    auto state = window->snapshot();
    EXPECT_TRUE(state.transparent);
    EXPECT_TRUE(state.always_on_top);
    EXPECT_TRUE(state.visible_on_all_workspaces);
    EXPECT_FALSE(state.decorations);
    EXPECT_TRUE(topmost("overlay-paint"));

    // Again: one window, where it was, even when another monitor is asked for.
    EXPECT_EQ(call("set_widget_overlay", { { "id", "paint" }, { "on", true }, { "monitor", "primary" } }), ok(true));
    EXPECT_EQ(window->outer_position(), (host::PhysicalPosition { 1920, 0 }));
    EXPECT_EQ(call("is_widget_overlay", { { "id", "paint" } }), ok(true));

    // "Primary" in another case is the tray's choice; the full area, panels included.
    EXPECT_EQ(call("set_widget_overlay", { { "id", "ink" }, { "on", true }, { "monitor", "Primary" } }), ok(true));
    EXPECT_EQ(app->window("overlay-ink")->inner_size(), (host::PhysicalSize { 1920, 1080 }));

    EXPECT_EQ(call("set_widget_overlay", { { "id", "paint" }, { "on", false } }), ok(false));
    EXPECT_EQ(call("is_widget_overlay", { { "id", "paint" } }), ok(false));
    EXPECT_FALSE(topmost("overlay-paint"));
    // Switching off an overlay that was not open is no error: the answer is the resulting state,
    // false.
    EXPECT_EQ(call("set_widget_overlay", { { "id", "nothing" }, { "on", false } }), ok(false));
}

// Without a compositor the see-through window would be one opaque sheet
// over the whole monitor: no window, and a code the page words says why.
TEST_F(DesktopWindows, without_a_compositor_an_overlay_is_refused)
{
    EXPECT_EQ(call("set_widget_overlay", { { "id", "paint" }, { "on", true } }), failed("needs-compositor"));
    EXPECT_FALSE(app->window("overlay-paint"));
    EXPECT_FALSE(topmost("overlay-paint"));
    EXPECT_EQ(call("is_widget_overlay", { { "id", "paint" } }), ok(false));
}

TEST_F(DesktopWindows, without_main_the_tray_choice_falls_back_to_the_primary)
{
    build({ monitor({ 1920, 1080 }, 1.0, { 0, 0 }), monitor({ 1280, 1024 }, 1.0, { 1920, 0 }) });
    main()->destroy();
    settle();
    EXPECT_EQ(widgets::resolve_overlay_monitor(*app, widgets::OverlayMonitor::Tray)->position, (host::PhysicalPosition { 0, 0 }));
}

// A closed overlay leaves the always-on-top upkeep however it was closed.
TEST_F(DesktopWindows, an_overlay_closed_elsewhere_leaves_the_topmost_registry)
{
    backend->set_compositing(true);
    call("set_widget_overlay", { { "id", "paint" }, { "on", true } });
    ASSERT_TRUE(topmost("overlay-paint"));
    // Closes the window directly, past the command, so the label has to leave the registry through
    // the closing itself.
    app->window("overlay-paint")->close();
    settle();
    EXPECT_FALSE(topmost("overlay-paint"));
}

TEST_F(DesktopWindows, the_hosts_way_out_closes_every_overlay)
{
    backend->set_compositing(true);
    call("set_widget_overlay", { { "id", "paint" }, { "on", true } });
    call("set_widget_overlay", { { "id", "ink" }, { "on", true } });
    // The count is the number of overlays closed, here paint and ink.
    EXPECT_EQ(widgets::close_widget_overlays(*app), 2u);
    settle();
    EXPECT_FALSE(app->window("overlay-paint"));
    EXPECT_FALSE(app->window("overlay-ink"));
    EXPECT_FALSE(topmost("overlay-ink"));

    // Compositing is still on, so the flag alone stops this overlay. The answer is a plain false,
    // unlike the failure given without a compositor.
    base::EXIT_SEALED.store(true);
    EXPECT_EQ(call("set_widget_overlay", { { "id", "paint" }, { "on", true } }), ok(false));
    EXPECT_FALSE(app->window("overlay-paint"));
}

} // namespace
