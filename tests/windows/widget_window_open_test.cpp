/*
 * Tests the commands that open widget, private and instance windows, close instance windows and
 * let a page handle its own close requests. Commands go through the dispatcher, and the fixture
 * settles the app after each answer before the windows and events are looked at. The path followed
 * is the whole life of such a window: creation from checked arguments, being brought forward when
 * asked for again, and closing with or without an event to the pages. A last plain test checks the
 * text that reports the size an instance window got.
 */
#include "../commands/recorded_call.h"
#include "windows/popover_state.h"
#include "windows/widget_window_open.h"
#include "windows/widget_windows.h"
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

// Adds command calls to the shared window fixture, which supplies the app, the clock, the recorded
// events and settle().
class OwnWindows : public windows::testing::WindowsTest {
protected:
    Answer call(const std::string& name, Json args)
    {
        RecordedCall recorded(name, std::move(args), app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        auto answer = recorded.wait();
        settle();
        return answer;
    }

    // For commands that act on the window they are called from. The label need not belong to an
    // open window, which lets a test check how a missing one is answered.
    Answer call_from(const std::string& label, const std::string& name, Json args)
    {
        RecordedCall recorded(name, std::move(args), app.get());
        recorded.message.window_label = label;
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        auto answer = recorded.wait();
        settle();
        return answer;
    }

    // The instant of the last secondary window, as the popover's blur rule reads it.
    std::chrono::steady_clock::time_point secondary_opened() { return state->secondary_opened_at.get(); }

    // Counts all windows of the app, so the fixture's own window is included and the count is 1
    // before a test opens any.
    size_t windows_open() { return app->windows().size(); }
};

// Uses WithParamInterface because OwnWindows already derives from googletest's Test; TestWithParam
// would bring in a second Test base.
class OwnWindowsAtScale : public OwnWindows, public ::testing::WithParamInterface<double> {
protected:
    // Replaces the inherited set-up to get one monitor at the scale under test. At scale 2 its
    // 3840x2160 pixels leave 1920x1080 logical ones, enough for the largest window below.
    void SetUp() override { build({ windows::testing::monitor({ 3840, 2160 }, GetParam()) }); }
};

TEST_P(OwnWindowsAtScale, each_kind_opens_with_its_label_size_floor_and_flags)
{
    struct Case {
        const char* command;
        Json args;
        std::string label;
        host::LogicalSize size;
        host::LogicalSize minimum;
        bool always_on_top;
        bool resizable;
        host::Theme theme;
    };
    // A request of 200x100 is raised to the floor on both axes: 320x240 for widget and private
    // windows, 360x240 for instances. Themes match in lower case only, so "Dark" and null both
    // give the system theme. In instance labels a dot becomes _2E and a percent sign _25, which
    // turns `checklists.Lista%201` into `checklists_2ELista_25201`. Private windows, and instances
    // that leave `resizable` out, can be resized.
    const Case cases[] = {
        { "open_widget_window",
            { { "id", "calc" }, { "title", "Calc" }, { "width", 200 }, { "height", 100 }, { "resizable", false }, { "theme", "Dark" } },
            "widget-calc", { 320, 240 }, { 320, 240 }, false, false, host::Theme::System },
        { "open_widget_window",
            { { "id", "notes" }, { "title", "Notes" }, { "width", 900.4 }, { "height", 640 }, { "resizable", true }, { "theme", "dark" } },
            "widget-notes", { 900.4, 640 }, { 320, 240 }, false, true, host::Theme::Dark },
        // Beside the widget window of the same id.
        { "open_private_widget_window",
            { { "id", "calc" }, { "title", "Calc — Privado" }, { "width", 200 }, { "height", 100 }, { "theme", "light" } }, "private-calc",
            { 320, 240 }, { 320, 240 }, true, true, host::Theme::Light },
        { "open_instance_window",
            { { "key", "checklists.Lista%201" }, { "title", "Lista 1" }, { "width", 200 }, { "height", 100 }, { "theme", nullptr } },
            "winst-checklists_2ELista_25201", { 360, 240 }, { 360, 240 }, false, true, host::Theme::System },
        { "open_instance_window",
            { { "key", "checklists.a.b" }, { "title", "a.b" }, { "width", 720 }, { "height", 620 }, { "resizable", false },
                { "theme", "dark" } },
            "winst-checklists_2Ea_2Eb", { 720, 620 }, { 360, 240 }, false, false, host::Theme::Dark },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        EXPECT_EQ(call(each.command, each.args), ok(nullptr));
        auto window = app->window(each.label);
        ASSERT_TRUE(window);
        auto shown = window->snapshot();
        EXPECT_EQ(shown.title, each.args["title"].get<std::string>());
        // The inner size is physical, so 320x240 must read 640x480 at scale 2, while the minimum
        // below stays logical and is the same at both scales.
        EXPECT_EQ(shown.inner_size, host::to_physical(each.size, GetParam()));
        ASSERT_TRUE(shown.min_inner_size.has_value());
        EXPECT_DOUBLE_EQ(shown.min_inner_size->width, each.minimum.width);
        EXPECT_DOUBLE_EQ(shown.min_inner_size->height, each.minimum.height);
        // Holds for the windows that cannot be resized as well: they are fixed by the flag and not
        // by a maximum equal to their size.
        EXPECT_FALSE(shown.max_inner_size.has_value());
        EXPECT_EQ(shown.always_on_top, each.always_on_top);
        EXPECT_EQ(shown.resizable, each.resizable);
        EXPECT_EQ(shown.theme, each.theme);
        EXPECT_FALSE(shown.decorations);
        EXPECT_FALSE(shown.fullscreen);
        EXPECT_FALSE(shown.skip_taskbar);
        EXPECT_TRUE(shown.visible);
        EXPECT_TRUE(shown.focused);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, OwnWindowsAtScale, ::testing::Values(1.0, 2.0));

// The second call differs from the first in title, size and, where given, theme and resizability.
// None of that may reach the open window.
TEST_F(OwnWindows, asking_again_brings_the_open_window_forward_and_changes_nothing_else)
{
    struct Case {
        const char* command;
        Json first;
        Json again;
        std::string label;
    };
    const Case cases[] = {
        { "open_widget_window", { { "id", "calc" }, { "title", "Calc" }, { "width", 500 }, { "height", 400 }, { "resizable", true } },
            { { "id", "calc" }, { "title", "Other" }, { "width", 800 }, { "height", 700 }, { "resizable", false }, { "theme", "dark" } },
            "widget-calc" },
        { "open_private_widget_window", { { "id", "calc" }, { "title", "Calc" }, { "width", 500 }, { "height", 400 } },
            { { "id", "calc" }, { "title", "Other" }, { "width", 800 }, { "height", 700 }, { "theme", "dark" } }, "private-calc" },
        { "open_instance_window", { { "key", "notes.a" }, { "title", "a" }, { "width", 500 }, { "height", 400 } },
            { { "key", "notes.a" }, { "title", "Other" }, { "width", 800 }, { "height", 700 }, { "resizable", false } },
            "winst-notes_2Ea" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        ASSERT_EQ(call(each.command, each.first), ok(nullptr));
        auto window = app->window(each.label);
        ASSERT_TRUE(window);
        // Puts the window out of sight in three ways, so that the second call has to undo each of
        // them.
        window->minimize();
        window->hide();
        window->report_focus(false);
        // Windows of earlier cases are still open, so the count is compared with itself and not
        // with a fixed number.
        size_t open = windows_open();
        auto before = secondary_opened();
        // Without this step the old and the new instant would be equal, and a call that forgot to
        // write it would go unnoticed.
        clock->advance(std::chrono::milliseconds(50));

        EXPECT_EQ(call(each.command, each.again), ok(nullptr));
        EXPECT_EQ(app->window(each.label), window);
        EXPECT_EQ(windows_open(), open);
        auto shown = window->snapshot();
        EXPECT_FALSE(shown.minimized);
        EXPECT_TRUE(shown.visible);
        EXPECT_TRUE(shown.focused);
        EXPECT_EQ(shown.title, each.first["title"].get<std::string>());
        EXPECT_EQ(shown.inner_size, (host::PhysicalSize { 500, 400 }));
        EXPECT_TRUE(shown.resizable);
        EXPECT_EQ(shown.theme, host::Theme::System);
        // The instant is written on every call, also when the window was open.
        EXPECT_EQ(secondary_opened() - before, std::chrono::milliseconds(50));
    }
}

// Covers two layers: arguments that are missing or of the wrong type, then keys of the right type
// but the wrong form. Neither may open a window.
TEST_F(OwnWindows, arguments_and_keys_are_checked_before_any_window_is_touched)
{
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const Json size = { { "title", "T" }, { "width", 400 }, { "height", 300 } };
    // Adds the arguments of one case to the common title and size; a key given in both takes the
    // value of the case.
    auto with = [&size](Json extra) {
        Json args = size;
        args.update(extra);
        return args;
    };
    const Case cases[] = {
        { "open_widget_window", with({ { "id", "calc" } }), missing_key("resizable", "open_widget_window") },
        { "open_widget_window", with({ { "id", "calc" }, { "resizable", true }, { "theme", 5 } }),
            invalid_args("theme", "open_widget_window", "invalid type: integer `5`, expected a string") },
        { "open_private_widget_window", { { "id", "calc" }, { "title", "T" }, { "width", "wide" }, { "height", 300 } },
            invalid_args("width", "open_private_widget_window", "invalid type: string \"wide\", expected f64") },
        { "open_instance_window", with(Json::object()), missing_key("key", "open_instance_window") },
        { "open_instance_window", with({ { "key", "notes.a" }, { "resizable", "yes" } }),
            invalid_args("resizable", "open_instance_window", "invalid type: string \"yes\", expected a boolean") },
        { "close_instance_window", Json::object(), missing_key("key", "close_instance_window") },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.error);
        EXPECT_EQ(call(each.command, each.args), failed(each.error));
    }

    auto before = secondary_opened();
    clock->advance(std::chrono::milliseconds(50));
    // A key needs a dot with text on both sides, and the space, the slash and the bytes outside
    // ASCII are refused as well. Opening answers with an error that quotes the key, while closing
    // with the same key succeeds and does nothing.
    for (const char* key : { "checklists", ".x", "checklists.", "", "checklists.a b", "checklists.\xc3\xa9", "a/b.c" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(call("open_instance_window", with({ { "key", key } })), failed(std::string("clave de instancia inválida: ") + key));
        EXPECT_EQ(call("close_instance_window", { { "key", key } }), ok(nullptr));
    }
    // A refused key must not count as a window just opened, because the popover's blur rule reads
    // this instant.
    EXPECT_EQ(secondary_opened(), before);
    EXPECT_EQ(windows_open(), 1u);
}

// All three windows are open at once, and the widget and the private window share the id `calc`,
// so an event sent for the wrong one would show up in the counts.
TEST_F(OwnWindows, closing_tells_the_pages_except_for_a_private_window)
{
    const Json size = { { "title", "T" }, { "width", 400 }, { "height", 300 } };
    auto with = [&size](Json extra) {
        Json args = size;
        args.update(extra);
        return args;
    };
    ASSERT_EQ(call("open_widget_window", with({ { "id", "calc" }, { "resizable", true } })), ok(nullptr));
    ASSERT_EQ(call("open_private_widget_window", with({ { "id", "calc" } })), ok(nullptr));
    ASSERT_EQ(call("open_instance_window", with({ { "key", "checklists.Lista%201" } })), ok(nullptr));
    // Entered by hand, without the window being in full screen, to check at the end that closing
    // the window also clears its entry.
    app->state().get<windows::FullscreenWidgets>()->ids.insert("calc");

    app->window("private-calc")->close();
    settle();
    EXPECT_FALSE(app->window("private-calc"));
    EXPECT_EQ(count("widget-closed"), 0u);

    EXPECT_EQ(call("close_instance_window", { { "key", "checklists.Lista%201" } }), ok(nullptr));
    EXPECT_FALSE(app->window("winst-checklists_2ELista_25201"));
    ASSERT_EQ(count("widget-closed"), 1u);
    // The pages get the key as it was given and not the encoded window label.
    EXPECT_EQ(events.back().second, Json("checklists.Lista%201"));
    // Already gone: nothing happens.
    EXPECT_EQ(call("close_instance_window", { { "key", "checklists.Lista%201" } }), ok(nullptr));
    EXPECT_EQ(count("widget-closed"), 1u);

    app->window("widget-calc")->close();
    settle();
    ASSERT_EQ(count("widget-closed"), 2u);
    EXPECT_EQ(events.back().second, Json("calc"));
    EXPECT_FALSE(windows::is_widget_fullscreen(*app, "calc"));
}

// The window is kept only when it asked for close requests and its page has a listener; in the
// other combinations close() really closes it.
TEST_F(OwnWindows, a_private_window_hands_close_requests_to_its_listening_page)
{
    struct Case {
        const char* name;
        bool to_page;
        bool page_listens;
        bool kept;
    };
    const Case cases[] = {
        { "asked and listening: the page decides", true, true, true },
        // A page that reloaded or crashed registers no listener: the window still closes.
        { "asked but no page listens", true, false, false },
        { "asked, then taken back", false, true, false },
    };
    size_t handed = 0;
    // This native listener stays registered throughout, yet in the second case the window closes
    // without an event. A native listener therefore does not count as a listening page.
    app->events().listen_native(host::CLOSE_REQUESTED_EVENT, [&](const std::string&, const Json&) { ++handed; });
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_EQ(
            call("open_private_widget_window", { { "id", "calc" }, { "title", "T" }, { "width", 400 }, { "height", 300 } }), ok(nullptr));
        // Each case opens a new window and turns the setting on, including the third, which then
        // shows that turning it off again takes effect.
        ASSERT_EQ(call_from("private-calc", "set_window_close_to_page", { { "on", true } }), ok(nullptr));
        if (!each.to_page) {
            ASSERT_EQ(call_from("private-calc", "set_window_close_to_page", { { "on", false } }), ok(nullptr));
        }
        std::optional<uint64_t> listener;
        if (each.page_listens)
            listener = app->events().listen("private-calc", host::CLOSE_REQUESTED_EVENT, host::EventTarget::any());
        // `handed` runs on over all cases, so each one is judged by the difference.
        size_t before = handed;
        auto window = app->window("private-calc");
        ASSERT_TRUE(window);
        // What the window manager's close button and the page's close operation do.
        window->close();
        settle();
        EXPECT_EQ(app->window("private-calc") != nullptr, each.kept);
        EXPECT_EQ(handed - before, each.kept ? 1u : 0u);
        // destroy() does not ask the page, so it removes a window that has just refused close().
        if (each.kept) {
            // The page's discard: the window goes for real.
            window->destroy();
            settle();
            EXPECT_FALSE(app->window("private-calc"));
        }
        // Without this a listener left from one case would make the page of the next one seem to
        // listen.
        if (listener)
            app->events().unlisten("private-calc", host::CLOSE_REQUESTED_EVENT, *listener);
    }
    EXPECT_EQ(call_from("gone", "set_window_close_to_page", { { "on", true } }), failed("window `gone` not found"));
}

// Sizes got are divided by the scale and rounded: 1126 / 1.25 = 900.8 gives 901 and 776 / 1.25 =
// 620.8 gives 621. The request is rounded without scaling, so 620.5 gives 621. A missing outer
// size is written as -1 and a missing scale counts as 1. The request of -0.2 checks that rounding
// prints 0 and not -0.
TEST(InstanceWindowReport, gives_the_request_and_the_logical_sizes_got)
{
    struct Case {
        host::LogicalSize requested;
        host::PhysicalSize inner;
        std::optional<host::PhysicalSize> outer;
        std::optional<double> scale;
        const char* line;
    };
    const Case cases[] = {
        { { 200, 100 }, { 360, 240 }, host::PhysicalSize { 360, 240 }, 1.0,
            "instancia winst-a_2Eb: pedido=200x100 real=360x240 outer_h=240 (logical, scale 1)" },
        { { 900.4, 620.5 }, { 1126, 776 }, std::nullopt, 1.25,
            "instancia winst-a_2Eb: pedido=900x621 real=901x621 outer_h=-1 (logical, scale 1.25)" },
        { { 0.2, -0.2 }, { 720, 480 }, host::PhysicalSize { 720, 481 }, std::nullopt,
            "instancia winst-a_2Eb: pedido=0x0 real=720x480 outer_h=481 (logical, scale 1)" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        EXPECT_EQ(windows::instance_window_report("winst-a_2Eb", each.requested, each.inner, each.outer, each.scale), each.line);
    }
}

} // namespace
