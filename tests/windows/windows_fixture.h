/*
 * Gives the window tests a complete app that runs without a real desktop or real time. build()
 * joins a headless backend, a manual clock and the popover's window options into one app, then
 * attaches event recorders and the tray. Tests act on the app, drain its loop with settle() or
 * advance(), and read the outcome from the windows, the shared popover state or the events list.
 * TearDown() takes the app down while the members its listeners use still exist.
 */
#pragma once

#include "../support/test_app.h"
#include "host/app.h"
#include "host/headless/headless_backend.h"
#include "shell/run_events.h"
#include "windows/popover_state.h"
#include "windows/rail_menu.h"
#include "windows/tray.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace windows::testing {

// The work area equals the whole screen, so a test that wants a taskbar shrinks work_size
// afterwards.
inline host::Monitor monitor(host::PhysicalSize size, double scale = 1.0, host::PhysicalPosition position = {})
{
    return { "M", position, size, scale, position, size };
}

inline host::WindowOptions window_options(std::string label, host::LogicalSize size, bool visible, bool always_on_top = false)
{
    host::WindowOptions options;
    options.label = std::move(label);
    options.inner_size = size;
    options.visible = visible;
    options.always_on_top = always_on_top;
    return options;
}

// One headless application with the popover "main" (hidden, 360 × 480), a
// manual clock and the events it emits recorded.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override { build({ monitor({ 1920, 1080 }) }); }

    // May be called again for other monitors or grants: the old app goes first, and backend and
    // state then point into the new one. The clock and the recorded events carry over.
    void build(std::vector<host::Monitor> monitors)
    {
        app.reset();
        test_support::TestAppOptions options;
        auto headless = std::make_unique<host::HeadlessBackend>(std::move(monitors), false);
        backend = headless.get();
        options.backend = std::move(headless);
        options.clock = clock;
        options.context.identity = { "Quorvantel Trovane", "1.4.0", "com.quorvantel.trovane" };
        host::WindowOptions main;
        main.label = "main";
        main.visible = false;
        main.decorations = false;
        main.inner_size = { 360, 480 };
        options.context.windows.push_back(main);
        options.context.grants = grants;
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built.has_value()) << built.error();
        app = std::move(*built);
        state = app->state().get<PopoverState>();
        // Only the names listed here are recorded. An event missing from the list never shows up
        // in count(), and an empty events list says nothing about it.
        for (const char* name : { "popover-shown", "popover-hidden", "trovane:goto-widget", "trovane:start-tour", "open-notif-center",
                 "rail-menu-open", "rail-menu-pick", "widget-closed", "detached-moved", "detached-dismissed", "library-palette",
                 "launch-widget", "open-launch", "open-settings", "open-about", "capture-clipboard-to-library", "timer-changed" }) {
            app->events().listen_native(
                name, [this](const std::string& event, const host::Json& payload) { events.emplace_back(event, payload); });
        }
        ASSERT_TRUE(build_tray_menu(*app).has_value());
        ASSERT_TRUE(
            build_tray_icon(*app, { TRAY_ICON_ID, "Trovane", false, false, { shell::restart_app, shell::request_quit } }).has_value());
    }

    void TearDown() override
    {
        // The order matters: the menu is hidden and the work this posts is run while the app still
        // exists. The app is then reset explicitly because events is declared after it and would
        // otherwise be destroyed first, with the listeners still able to write to it.
        hide_rail_menu(*app, Refocus::No);
        settle();
        app.reset();
    }

    std::shared_ptr<host::Window> main() { return app->window("main"); }

    // What the pages may touch; none confined unless a test sets it before build().
    host::GrantTable grants;

    // The tray icon at a physical rectangle.
    void icon_at(int32_t x, int32_t y, uint32_t width = 24, uint32_t height = 24)
    {
        backend->tray_model().set_icon_rect(host::PhysicalRect { { x, y }, { width, height } });
    }

    // Moves the clock on, running the timers that fall due and the work they post.
    void advance(uint64_t ms)
    {
        clock->advance(std::chrono::milliseconds(ms));
        settle();
    }
    // Runs the work waiting on the loop; needed before checking anything that was posted, such as
    // the effects of closing a window.
    void settle() { app->loop().drain(); }

    size_t count(const std::string& name) const
    {
        size_t found = 0;
        for (const auto& [event, payload] : events)
            found += event == name;
        return found;
    }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(1'000'000);
    std::shared_ptr<PopoverState> state;
    std::unique_ptr<host::App> app;
    // Borrowed from the app, which owns the backend, so it is valid only while that app lives.
    host::HeadlessBackend* backend = nullptr;
    std::vector<std::pair<std::string, host::Json>> events;
};

} // namespace windows::testing
