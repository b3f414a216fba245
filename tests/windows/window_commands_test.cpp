/*
 * Runs the window commands by name, as a page would, against a headless app with one 1920 × 1080
 * screen whose bottom 40 px are a taskbar. Each call goes through the command table, waits for its
 * answer and drains the loop; the tests then compare the answer, the popover's stored state, the
 * window's geometry and the recorded events. The expected positions follow from the screen, the
 * work area and the tray icon set up for each test, so changing one of these moves the numbers.
 */
#include "../commands/recorded_call.h"
#include "base/build_flags.h"
#include "windows/popover.h"
#include "windows/rail_menu.h"
#include "windows/surface.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

namespace {

using cmd::Json;
using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::invalid_args;
using cmd::testing::missing_key;
using cmd::testing::ok;
using cmd::testing::RecordedCall;

class WindowCommands : public windows::testing::WindowsTest {
protected:
    // Replaces the fixture's own SetUp, so the app is built once, with the smaller work area. The
    // icon comes last because build() creates the backend that holds it.
    void SetUp() override
    {
        host::Monitor screen = windows::testing::monitor({ 1920, 1080 });
        screen.work_size = { 1920, 1040 };
        build({ screen });
        icon_at(1700, 1050);
    }

    // Sends one command and returns its answer. Dispatch is expected to return true even when the
    // arguments are rejected, because that error arrives in the answer. The loop is drained
    // afterwards so that work the command posted is done before the caller checks anything.
    Answer call(const std::string& name, Json args = Json::object())
    {
        RecordedCall recorded(name, std::move(args), app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        auto answer = recorded.wait();
        settle();
        return answer;
    }

    host::PhysicalSize size() { return main()->inner_size(); }
    host::PhysicalPosition position() { return main()->outer_position(); }
};

TEST_F(WindowCommands, arguments_are_checked_before_anything_runs)
{
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Values are not converted: the string "true" is no boolean, 5 is no string and 1.5 is no u64.
    // The error texts are compared in full, so their wording is part of the contract.
    const Case cases[] = {
        { "set_pinned", Json::object(), missing_key("pinned", "set_pinned") },
        { "set_window_all_spaces", { { "on", "true" } },
            invalid_args("on", "set_window_all_spaces", "invalid type: string \"true\", expected a boolean") },
        { "popover_action", { { "action", "goto-widget" }, { "id", 5 } },
            invalid_args("id", "popover_action", "invalid type: integer `5`, expected a string") },
        { "rail_menu_fit", { { "id", 1.5 }, { "width", 10 }, { "height", 10 } },
            invalid_args("id", "rail_menu_fit", "invalid type: floating point `1.5`, expected u64") },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.command);
        EXPECT_EQ(call(each.command, each.args), failed(each.error));
    }
    EXPECT_FALSE(state->pinned.load());
}

TEST_F(WindowCommands, flag_commands_store_and_touch_nothing_else)
{
    // These commands only store flags: even with docked set, the hidden popover keeps its place
    // and no recorded event is sent.
    auto before = position();
    EXPECT_EQ(call("set_pinned", { { "pinned", true } }), ok(nullptr));
    EXPECT_EQ(call("mark_popover_moved"), ok(nullptr));
    EXPECT_EQ(call("set_dock_collapsed", { { "collapsed", true } }), ok(nullptr));
    EXPECT_EQ(call("set_docked", { { "docked", true } }), ok(nullptr));
    EXPECT_EQ(call("set_window_all_spaces", { { "on", true } }), ok(nullptr));
    EXPECT_TRUE(state->pinned.load());
    EXPECT_TRUE(state->moved.load());
    EXPECT_TRUE(state->docked.load());
    EXPECT_TRUE(state->dock_collapsed.load());
    EXPECT_EQ(position(), before);
    EXPECT_FALSE(main()->is_visible());
    EXPECT_TRUE(events.empty());
}

TEST_F(WindowCommands, dock_and_undock_change_the_window_model)
{
    windows::show_popover(*app);
    events.clear();
    EXPECT_EQ(call("dock_right_edge"), ok(nullptr));
    // The dock keeps 8 px from the work area's edges: the height is 1040 - 16 = 1024 and x is 1920
    // - 8 - 128 = 1784.
    EXPECT_EQ(size(), (host::PhysicalSize { 128, 1024 }));
    EXPECT_EQ(position(), (host::PhysicalPosition { 1784, 8 }));
    EXPECT_GE(count("popover-shown"), 1u);
    ASSERT_TRUE(state->undocked_size.get().has_value());
    EXPECT_DOUBLE_EQ(state->undocked_size.get()->width, 360);

    call("set_dock_collapsed", { { "collapsed", true } });
    EXPECT_EQ(size(), (host::PhysicalSize { 46, 1024 }));
    EXPECT_EQ(position(), (host::PhysicalPosition { 1866, 8 }));
    call("set_dock_body", { { "shown", true } });
    // The body adds 360 px to the strip, collapsed or not: 46 + 360 = 406 here and 128 + 360 = 488
    // below. The right edge stays at 1912, so x becomes 1912 - 488 = 1424.
    EXPECT_EQ(size(), (host::PhysicalSize { 406, 1024 }));
    call("set_dock_collapsed", { { "collapsed", false } });
    EXPECT_EQ(size(), (host::PhysicalSize { 488, 1024 }));
    EXPECT_EQ(position(), (host::PhysicalPosition { 1424, 8 }));

    // Docking again keeps the size saved the first time.
    call("dock_right_edge");
    // The window is 488 px wide at this point; saving its size again would make the undocked
    // popover come back that wide.
    EXPECT_DOUBLE_EQ(state->undocked_size.get()->width, 360);

    events.clear();
    EXPECT_EQ(call("undock_popover"), ok(nullptr));
    EXPECT_FALSE(state->docked.load());
    EXPECT_FALSE(state->dock_geom.load());
    EXPECT_EQ(size(), (host::PhysicalSize { 360, 480 }));
    // 4 px above the 40 px taskbar, which ends the work area at 1040.
    EXPECT_EQ(position(), (host::PhysicalPosition { 1532, 556 }));
    EXPECT_EQ(count("popover-shown"), 1u);
}

TEST_F(WindowCommands, undock_while_hidden_only_resizes)
{
    // Sets the docked state by hand, without dock_right_edge, so the window is never shown.
    // Undocking must then restore the size without moving the popover or announcing it.
    state->dock_geom.store(true);
    state->docked.store(true);
    main()->set_logical_size({ 46, 1024 });
    auto before = position();
    EXPECT_EQ(call("undock_popover"), ok(nullptr));
    EXPECT_EQ(size(), (host::PhysicalSize { 360, 480 }));
    EXPECT_EQ(position(), before);
    EXPECT_TRUE(events.empty());
}

TEST_F(WindowCommands, bar_row_height_is_clamped_and_resizes_only_on_change)
{
    windows::show_popover(*app);
    call("set_bar_row_height", { { "px", 150 } });
    // The height is limited to 120 px and stored in hundredths, hence 12000. The row is added to
    // the 480 px popover, and since the bottom edge stays at 1036, y becomes 1036 - 600 = 436.
    EXPECT_EQ(state->bar_row_centipx.load(), 12000u);
    EXPECT_EQ(size(), (host::PhysicalSize { 360, 600 }));
    EXPECT_EQ(position(), (host::PhysicalPosition { 1532, 436 }));
    call("set_bar_row_height", { { "px", -5 } });
    EXPECT_EQ(state->bar_row_centipx.load(), 0u);
    EXPECT_EQ(size(), (host::PhysicalSize { 360, 480 }));
    // A size no command would choose shows whether a resize happens: 0 is already stored, so
    // sending it again must leave 300 × 300 alone.
    main()->set_logical_size({ 300, 300 });
    call("set_bar_row_height", { { "px", 0 } });
    EXPECT_EQ(size(), (host::PhysicalSize { 300, 300 }));

    // Docked, only the value is stored; the next undocked show fits to it.
    state->docked.store(true);
    call("set_bar_row_height", { { "px", 24.5 } });
    EXPECT_EQ(state->bar_row_centipx.load(), 2450u);
    EXPECT_EQ(size(), (host::PhysicalSize { 300, 300 }));
    state->docked.store(false);
    windows::show_popover(*app);
    // 480 + 24.5 = 504.5, which rounds up to 505.
    EXPECT_EQ(size(), (host::PhysicalSize { 360, 505 }));
}

TEST_F(WindowCommands, popover_action_and_park)
{
    EXPECT_EQ(call("popover_action", { { "action", "goto-widget" }, { "id", "notes" } }), ok(nullptr));
    EXPECT_TRUE(main()->is_visible());
    EXPECT_EQ(events.back().second, Json("notes"));
    // A null id is accepted and passed on as a null payload, unlike the number that is rejected as
    // an argument.
    EXPECT_EQ(call("popover_action", { { "action", "goto-widget" }, { "id", nullptr } }), ok(nullptr));
    EXPECT_EQ(events.back().second, Json(nullptr));
    EXPECT_EQ(call("park_popover"), ok(nullptr));
    EXPECT_FALSE(main()->is_visible());
    EXPECT_GE(count("popover-hidden"), 1u);
}

TEST_F(WindowCommands, presence_modes_map_to_taskbar_and_switcher_hints)
{
    call("set_taskbar_mode", { { "enabled", false } });
    EXPECT_TRUE(main()->snapshot().skip_taskbar);
    call("set_app_switcher_mode", { { "enabled", false } });
    EXPECT_TRUE(main()->snapshot().tool_window);
    call("set_app_switcher_mode", { { "enabled", true } });
    EXPECT_FALSE(main()->snapshot().tool_window);

    // While the exit is sealed the mode is still stored, but the window's hints stay as they were.
    // The flag is global to the process, so it is put back at once to keep it from reaching other
    // tests.
    base::EXIT_SEALED.store(true);
    call("set_app_switcher_mode", { { "enabled", false } });
    base::EXIT_SEALED.store(false);
    EXPECT_FALSE(state->app_switcher_mode.load());
    EXPECT_FALSE(main()->snapshot().tool_window);
}

TEST_F(WindowCommands, rail_menu_requests_keep_the_latest)
{
    // At scale 2 the physical position (2000, 40) is (1000, 20) in logical pixels; the requested
    // top of 100 is added to that 20.
    main()->report_scale_factor(2.0);
    main()->set_position({ 2000, 40 });
    auto first = call("open_rail_menu", { { "entries", "[]" }, { "right", 0 }, { "top", 100 }, { "theme", "" } });
    ASSERT_TRUE(first.ok);
    auto second = call("open_rail_menu", { { "entries", "[\"separator\"]" }, { "right", 0 }, { "top", 100 }, { "theme", "dark" } });
    // Each request takes the next id, which lets a late fit be matched to the menu it was measured
    // for.
    EXPECT_EQ(second.value.get<uint64_t>(), first.value.get<uint64_t>() + 1);
    auto taken = call("take_rail_menu");
    EXPECT_EQ(taken, ok(Json { { "id", second.value }, { "entries", "[\"separator\"]" }, { "theme", "dark" } }));
    // Taking the menu does not use it up: a second take gives the same request. The window exists
    // by now but stays hidden until its size is known.
    EXPECT_EQ(call("take_rail_menu"), taken);
    ASSERT_TRUE(app->window("rail-menu"));
    EXPECT_FALSE(app->window("rail-menu")->is_visible());

    // A fit of the superseded menu changes nothing.
    call("rail_menu_fit", { { "id", first.value }, { "width", 220 }, { "height", 400 } });
    EXPECT_FALSE(app->window("rail-menu")->is_visible());
    // The anchor is (1000, 120): the menu's right edge at the popover's left.
    call("rail_menu_fit", { { "id", second.value }, { "width", 220 }, { "height", 400 } });
    auto menu = app->window("rail-menu");
    EXPECT_TRUE(menu->is_visible());
    // x is the anchor less the menu's width: 1000 - 220 = 780.
    EXPECT_EQ(menu->outer_position(), (host::PhysicalPosition { 780, 120 }));
    call("rail_menu_close");
}

TEST_F(WindowCommands, open_rail_menu_needs_the_popover)
{
    // The loop is drained so that the popover is gone before the command looks for it.
    main()->destroy();
    settle();
    EXPECT_EQ(
        call("open_rail_menu", { { "entries", "[]" }, { "right", 0 }, { "top", 0 }, { "theme", "light" } }), failed("sin ventana main"));
}

TEST_F(WindowCommands, widget_kind_queries_answer_false_for_unknown_ids)
{
    for (const char* name : { "is_widget_hud", "is_widget_chromeless", "is_widget_fullscreen" })
        EXPECT_EQ(call(name, { { "id", "never" } }), ok(false)) << name;
    windows::init_surface(*main());
    // The headless window offers no frost, even after the surface has been set up.
    EXPECT_EQ(call("surface_frost_available"), ok(false));
    EXPECT_EQ(call("set_tray_right_aligned", { { "right", true } }), ok(nullptr));
}

} // namespace
