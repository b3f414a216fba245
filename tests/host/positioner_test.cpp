/*
 * Checks where windows are placed, first as plain arithmetic and then through the commands a page
 * calls. The table test feeds rectangles straight to window_place_position. The fixture builds an
 * application with one monitor and two windows, and its tests send commands under a window's label
 * and read back the main window's position. Tray places need a rectangle recorded by
 * set_tray_icon_state before the move.
 */
#include "../support/test_app.h"
#include "host/app.h"
#include "host/host_commands.h"
#include "host/positioner.h"

#include <gtest/gtest.h>

namespace {

using host::Json;
using host::PhysicalPosition;
using host::PhysicalRect;
using host::WindowPlace;

TEST(Positioner, places_follow_the_work_area_and_the_tray_icon)
{
    // A 1920 × 1080 monitor with a 40 px panel at the bottom, the icon in it.
    const PhysicalRect area { { 0, 0 }, { 1920, 1040 } };
    // Starts at 48, 30 and still ends at 1920, 1080, so a result that forgets the area's origin
    // comes out wrong.
    const PhysicalRect offset_area { { 48, 30 }, { 1872, 1050 } };
    const PhysicalRect icon { { 1700, 1050 }, { 24, 24 } };
    const PhysicalRect top_icon { { 1700, 5 }, { 24, 24 } };
    struct Case {
        const char* name;
        WindowPlace place;
        PhysicalRect area;
        std::optional<PhysicalRect> tray;
        bool constrained;
        PhysicalPosition expected;
    };
    // The window is 400 × 300 throughout. Bottom right is 1920 - 400 = 1520 and 1040 - 300 = 740;
    // the offset centre is 48 + (1872 - 400) / 2 = 784 and 30 + (1050 - 300) / 2 = 405. Tray left
    // lines up the right edges, 1700 + 24 - 400 = 1324, and tray centre the middles, 1700 + 12 -
    // 200 = 1512. Constraining pulls the result back into the area. A window too large for it
    // would start at -90, -80 and gets the area's corner, 10, 20, instead.
    const Case cases[] = {
        { "top_left", WindowPlace::TopLeft, area, {}, false, { 0, 0 } },
        { "top_right", WindowPlace::TopRight, area, {}, false, { 1520, 0 } },
        { "bottom_left", WindowPlace::BottomLeft, area, {}, false, { 0, 740 } },
        { "bottom_right", WindowPlace::BottomRight, area, {}, false, { 1520, 740 } },
        { "top_center", WindowPlace::TopCenter, area, {}, false, { 760, 0 } },
        { "bottom_center", WindowPlace::BottomCenter, area, {}, false, { 760, 740 } },
        { "left_center", WindowPlace::LeftCenter, area, {}, false, { 0, 370 } },
        { "right_center", WindowPlace::RightCenter, area, {}, false, { 1520, 370 } },
        { "center", WindowPlace::Center, area, {}, false, { 760, 370 } },
        { "center_of_an_offset_area", WindowPlace::Center, offset_area, {}, false, { 784, 405 } },
        // Above the icon, reaching into the panel unless constrained.
        { "tray_left", WindowPlace::TrayLeft, area, icon, false, { 1324, 750 } },
        { "tray_left_constrained", WindowPlace::TrayLeft, area, icon, true, { 1324, 740 } },
        { "tray_right", WindowPlace::TrayRight, area, icon, false, { 1700, 750 } },
        { "tray_right_constrained", WindowPlace::TrayRight, area, icon, true, { 1520, 740 } },
        { "tray_center", WindowPlace::TrayCenter, area, icon, false, { 1512, 750 } },
        { "tray_bottom_center", WindowPlace::TrayBottomCenter, area, icon, false, { 1512, 1074 } },
        { "tray_bottom_center_constrained", WindowPlace::TrayBottomCenter, area, icon, true, { 1512, 740 } },
        { "tray_bottom_left_under_a_top_panel", WindowPlace::TrayBottomLeft, offset_area, top_icon, true, { 1324, 30 } },
        { "tray_bottom_right_under_a_top_panel", WindowPlace::TrayBottomRight, offset_area, top_icon, false, { 1700, 29 } },
        { "larger_than_the_area_sticks_to_its_top_left", WindowPlace::BottomRight, PhysicalRect { { 10, 20 }, { 300, 200 } }, {}, true,
            { 10, 20 } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(host::window_place_position(each.place, each.area, { 400, 300 }, each.tray, each.constrained), each.expected);
    }
}

TEST(Positioner, place_names_are_exact)
{
    EXPECT_EQ(host::window_place_named("TrayBottomCenter"), WindowPlace::TrayBottomCenter);
    EXPECT_EQ(host::window_place_named("Center"), WindowPlace::Center);
    // Names are case-sensitive, and an unknown or empty one gives no value rather than a default
    // place.
    EXPECT_FALSE(host::window_place_named("center").has_value());
    EXPECT_FALSE(host::window_place_named("").has_value());
    EXPECT_TRUE(host::is_tray_place(WindowPlace::TrayLeft));
    EXPECT_FALSE(host::is_tray_place(WindowPlace::BottomRight));
}

class PositionerCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        // The work area is 40 px shorter than the monitor, so a place computed from the full
        // height would show up as 780 instead of 740.
        host::Monitor screen { "M", { 0, 0 }, { 1920, 1080 }, 1.0, { 0, 0 }, { 1920, 1040 } };
        options.monitors = std::vector<host::Monitor> { screen };
        options.runtime_threads = 0;
        for (const char* label : { "main", "crash" }) {
            host::WindowOptions window;
            window.label = label;
            window.inner_size = { 400, 300 };
            window.visible = false;
            options.context.windows.push_back(window);
        }
        // "crash" is left out of the granted labels on purpose: it exists as a window, but its
        // calls must be refused.
        for (const char* op : { "move_window", "move_window_constrained", "set_tray_icon_state" })
            options.context.grants.add(std::string("plugin:positioner|") + op, { "catalog", "main", "settings", "widget-*" });
        auto built = test_support::build_test_app(std::move(options));
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use app
        // without checking it.
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);
    }

    host::JsonResult call(const std::string& label, const std::string& name, const Json& args)
    {
        return host::call_host_command(*app, label, name, args);
    }
    // Relies on the "main" window made in SetUp; the result is not checked for null.
    PhysicalPosition main_position() { return app->window("main")->outer_position(); }

    // Built anew for each test, so a tray rectangle recorded in one is not known in the next.
    std::unique_ptr<host::App> app;
};

TEST_F(PositionerCommands, moves_the_calling_window_and_uses_the_recorded_tray_rectangle)
{
    ASSERT_TRUE(call("main", "plugin:positioner|move_window", { { "position", "BottomRight" } }));
    EXPECT_EQ(main_position(), (PhysicalPosition { 1520, 740 }));

    // No rectangle has been recorded yet, so a tray place fails with an error instead of falling
    // back to another place.
    auto unknown = call("main", "plugin:positioner|move_window", { { "position", "TrayCenter" } });
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "the tray icon's position is not known");
    // An empty rectangle says nothing either.
    ASSERT_TRUE(call("main", "plugin:positioner|set_tray_icon_state",
        { { "position", { { "x", 0 }, { "y", 0 } } }, { "size", { { "width", 0 }, { "height", 0 } } } }));
    // The call with zero width and height succeeded, but the tray's position still counts as
    // unknown.
    EXPECT_FALSE(call("main", "plugin:positioner|move_window", { { "position", "TrayCenter" } }));

    ASSERT_TRUE(call("main", "plugin:positioner|set_tray_icon_state",
        { { "position", { { "x", 1700 }, { "y", 1050 } } }, { "size", { { "width", 24 }, { "height", 24 } } } }));
    ASSERT_TRUE(call("main", "plugin:positioner|move_window", { { "position", "TrayCenter" } }));
    EXPECT_EQ(main_position(), (PhysicalPosition { 1512, 750 }));
    // Same place and icon as before: 1050 - 300 = 750 reaches into the panel, and the constrained
    // command stops at 740.
    ASSERT_TRUE(call("main", "plugin:positioner|move_window_constrained", { { "position", "TrayCenter" } }));
    EXPECT_EQ(main_position(), (PhysicalPosition { 1512, 740 }));
}

TEST_F(PositionerCommands, bad_arguments_and_other_windows_are_refused)
{
    struct Case {
        const char* name;
        const char* label;
        const char* command;
        Json args;
        // Only a part of the message is compared, so the rest of its wording may change.
        const char* error_part;
    };
    // Taken before the refused calls, to show at the end that none of them moved the window.
    auto before = main_position();
    const Case cases[] = {
        { "not_a_control_window", "crash", "plugin:positioner|move_window", { { "position", "Center" } }, "not allowed" },
        { "unknown_position", "main", "plugin:positioner|move_window", { { "position", "Middle" } }, "unknown position `Middle`" },
        { "missing_position", "main", "plugin:positioner|move_window_constrained", Json::object(), "position" },
        { "rect_without_size", "main", "plugin:positioner|set_tray_icon_state", { { "position", { { "x", 1 }, { "y", 2 } } } }, "size" },
        { "negative_size", "main", "plugin:positioner|set_tray_icon_state",
            { { "position", { { "x", 1 }, { "y", 2 } } }, { "size", { { "width", -1 }, { "height", 2 } } } }, "negative" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto result = call(each.label, each.command, each.args);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(each.error_part), std::string::npos) << result.error();
    }
    EXPECT_EQ(main_position(), before);
    // Neither the rectangle without a size nor the one with a negative width may leave anything
    // recorded.
    EXPECT_FALSE(app->backend().tray().known_rect().has_value());
}

} // namespace
