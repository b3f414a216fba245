/*
 * Tests the upkeep of the app's windows: the backdrop behind the main window, the resync after
 * display changes and the heartbeat that keeps windows on top. The work is scheduled on the
 * fixture's clock, so a test moves time with advance() and counts pending timers. Two process-wide
 * values, EXIT_SEALED and SEEN_KIND, can suspend it, and the tests that set them put them back.
 */
#include "alerts/presentation.h"
#include "base/build_flags.h"
#include "windows/display.h"
#include "windows/surface.h"
#include "windows/topmost.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

namespace {

// Matching is by exact case, and a name that is not recognised falls back to Frost, as "Solid"
// does here.
TEST(Surface, names_map_to_kinds)
{
    EXPECT_EQ(windows::surface_kind("solid"), windows::SurfaceKind::Solid);
    EXPECT_EQ(windows::surface_kind("glass"), windows::SurfaceKind::Glass);
    EXPECT_EQ(windows::surface_kind("frosted"), windows::SurfaceKind::Frost);
    EXPECT_EQ(windows::surface_kind("Solid"), windows::SurfaceKind::Frost);
    EXPECT_EQ(windows::surface_tint(windows::SurfaceKind::Frost), (host::Backdrop { 128, 128, 132, 48 }));
    EXPECT_EQ(windows::surface_tint(windows::SurfaceKind::Glass), (host::Backdrop { 0, 0, 0, 10 }));
}

class Upkeep : public windows::testing::WindowsTest { };

TEST_F(Upkeep, translucent_surfaces_need_a_compositor)
{
    // Both passes use the same window, so the second begins with the Glass the first one left;
    // init_surface must bring it back to Frost.
    for (bool compositing : { false, true }) {
        SCOPED_TRACE(compositing ? "compositor" : "no compositor");
        backend->set_compositing(compositing);
        windows::init_surface(*main());
        EXPECT_EQ(windows::frost_available(*app), compositing);
        EXPECT_EQ(windows::current_surface(*app), windows::SurfaceKind::Frost);
        // The chosen kind is remembered even without a compositor. Only the backdrop depends on
        // one, and Solid has none in either case.
        EXPECT_EQ(main()->snapshot().backdrop.has_value(), compositing);

        windows::set_surface_material(*app, "solid");
        EXPECT_EQ(windows::current_surface(*app), windows::SurfaceKind::Solid);
        EXPECT_FALSE(main()->snapshot().backdrop.has_value());
        windows::set_surface_material(*app, "glass");
        EXPECT_EQ(
            main()->snapshot().backdrop, compositing ? std::optional(windows::surface_tint(windows::SurfaceKind::Glass)) : std::nullopt);
    }
    // After the exit was sealed nothing changes.
    base::EXIT_SEALED.store(true);
    // The loop ended on Glass, so reading Glass afterwards proves that the call was ignored.
    windows::set_surface_material(*app, "solid");
    base::EXIT_SEALED.store(false);
    EXPECT_EQ(windows::current_surface(*app), windows::SurfaceKind::Glass);
}

TEST_F(Upkeep, a_burst_of_display_changes_resyncs_once)
{
    // Watching twice must not schedule twice: the pending timer count below would show it.
    windows::watch_display_changes(*app);
    windows::watch_display_changes(*app);
    backend->set_monitors({ windows::testing::monitor({ 1920, 1080 }), windows::testing::monitor({ 1920, 1080 }, 1, { 1920, 0 }) });
    advance(50);
    backend->set_monitors({ windows::testing::monitor({ 1920, 1080 }) });
    // Three changes, the first 50 before the other two, share a single pending timer.
    backend->set_monitors({ windows::testing::monitor({ 2560, 1440 }, 1.25) });
    EXPECT_EQ(clock->pending_timers(), 1u);
    advance(windows::DISPLAY_RESYNC_DELAY_MS);
    EXPECT_EQ(clock->pending_timers(), 0u);
    // After the resync has run, a new change schedules again; the last advance lets that timer run
    // out.
    backend->set_monitors({ windows::testing::monitor({ 1920, 1080 }) });
    EXPECT_EQ(clock->pending_timers(), 1u);
    advance(windows::DISPLAY_RESYNC_DELAY_MS);
}

TEST_F(Upkeep, display_changes_during_the_exit_schedule_nothing)
{
    windows::watch_display_changes(*app);
    base::EXIT_SEALED.store(true);
    backend->set_monitors({ windows::testing::monitor({ 1920, 1080 }) });
    base::EXIT_SEALED.store(false);
    EXPECT_EQ(clock->pending_timers(), 0u);
}

class Topmost : public windows::testing::WindowsTest {
protected:
    // Creates the window before registering its label, since the heartbeat finds windows by label.
    std::shared_ptr<host::Window> on_top(const std::string& label)
    {
        auto window = *app->create_window(windows::testing::window_options(label, { 300, 100 }, true, true));
        windows::topmost_register(*app, label);
        return window;
    }
};

TEST_F(Topmost, heartbeat_keeps_windows_on_top_until_none_is_left)
{
    auto hud = on_top("widget-hud");
    auto overlay = on_top("overlay-1");
    windows::topmost_register(*app, "overlay-1");
    EXPECT_TRUE(windows::topmost_heartbeat_running(*app));
    // Both windows lose the flag by hand, so finding it set again can only be the heartbeat's
    // work.
    hud->set_always_on_top(false);
    overlay->set_always_on_top(false);
    advance(0);
    // The second registration woke the heartbeat: one pass at once.
    EXPECT_TRUE(hud->is_always_on_top());
    // This time no registration wakes the heartbeat, and the flag returns after one regular
    // interval.
    hud->set_always_on_top(false);
    advance(windows::TOPMOST_HEARTBEAT_MS);
    EXPECT_TRUE(hud->is_always_on_top());

    // The overlay is destroyed without being unregistered. A label whose window is gone must not
    // keep the heartbeat alive, so the next beat ends it and leaves no timer.
    windows::topmost_unregister(*app, "widget-hud");
    windows::topmost_unregister(*app, "never-registered");
    overlay->destroy();
    settle();
    advance(windows::TOPMOST_HEARTBEAT_MS);
    EXPECT_FALSE(windows::topmost_heartbeat_running(*app));
    EXPECT_EQ(clock->pending_timers(), 0u);

    // A later registration starts a new heartbeat.
    on_top("overlay-2");
    EXPECT_TRUE(windows::topmost_heartbeat_running(*app));
    windows::topmost_unregister(*app, "overlay-2");
    advance(0);
    EXPECT_FALSE(windows::topmost_heartbeat_running(*app));
}

TEST_F(Topmost, a_full_screen_game_pauses_the_heartbeat)
{
    auto hud = on_top("widget-game");
    // During a game the beat leaves the window alone but goes on being scheduled, so the flag
    // comes back one interval after the game ends without a new registration.
    alerts::SEEN_KIND.store(alerts::PresentationKind::Game);
    hud->set_always_on_top(false);
    advance(windows::TOPMOST_HEARTBEAT_MS);
    EXPECT_FALSE(hud->is_always_on_top());
    alerts::SEEN_KIND.store(alerts::PresentationKind::Nothing);
    advance(windows::TOPMOST_HEARTBEAT_MS);
    EXPECT_TRUE(hud->is_always_on_top());
    // Removing the last label and running what is due lets the heartbeat end before teardown.
    windows::topmost_unregister(*app, "widget-game");
    advance(0);
}

} // namespace
