// The window model through the host commands, on each back end: what the
// model answers must stay true once the back end has shown it. The gtk run
// needs tests/gtk/with-display.sh and skips elsewhere.
#include "../support/display.h"
#include "../support/test_app.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/host_commands.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using host::Json;
using test_support::spin_until;

// Runs one app per back end, with a single hidden window labelled main. A test acts through ok,
// which calls a host command by name, and checks through settles_at, which also compares the model
// with the real screen under gtk. The window title is fixed because the screen lookup finds the
// window by it.
class BothBackends : public testing::TestWithParam<host::BackendKind> {
protected:
    void SetUp() override
    {
        std::unique_ptr<host::Backend> backend;
        if (GetParam() == host::BackendKind::Gtk) {
            // Skipping returns from SetUp before m_app is set, yet GoogleTest still runs TearDown.
            // That is why TearDown starts by checking for an empty m_app.
            if (!test_support::own_display())
                GTEST_SKIP() << "no private display (run under tests/gtk/with-display.sh)";
            auto gtk = host::make_gtk_backend();
            ASSERT_TRUE(gtk) << gtk.error();
            backend = std::move(*gtk);
        } else {
            backend = host::make_headless_backend({ { "M1", { 0, 0 }, { 1280, 1024 }, 1.0, { 0, 0 }, { 1280, 1024 } } }, false);
        }
        host::AppContext context;
        context.identity = { "Trovane Test", "0.0.0", "com.example.trovane-test" };
        host::WindowOptions main;
        main.label = "main";
        main.title = "Trovane model test";
        main.inner_size = { 360, 480 };
        main.visible = false;
        main.focus = false;
        main.resizable = false;
        main.decorations = false;
        context.windows.push_back(main);
        // A grant is the prefix plus the operation, so show becomes plugin:window|show. Moving the
        // window has no grant here, because the test moves it through the window object and not
        // through a command. A new command in the test needs its name added to this list.
        for (const char* op :
            { "show", "hide", "close", "is_visible", "is_focused", "set_focus", "inner_size", "outer_position", "set_size" })
            context.grants.add(std::string("plugin:window|") + op, { "*" });
        test_support::TestAppOptions options;
        options.backend = std::move(backend);
        options.runtime_threads = 0;
        options.context = std::move(context);
        options.configure = [this](host::AppBuilder& builder) {
            // Kinds are kept in arrival order, which the test needs to show that the close request
            // came before the destruction.
            builder.on_window_event([this](host::Window&, const host::WindowEvent& event) { events.push_back(event.kind); });
        };
        auto app = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(app) << app.error();
        m_app = std::move(*app);
    }

    void TearDown() override
    {
        if (!m_app)
            return;
        test_support::close_app(m_app);
    }

    // Calls a command as the main window. An error is recorded as a non-fatal failure and a null
    // Json is returned, so the caller's comparison fails as well instead of reading a value that
    // is not there.
    Json ok(const std::string& name, const Json& args = Json::object())
    {
        auto result = host::call_host_command(*m_app, "main", name, args);
        EXPECT_TRUE(result) << name << ": " << result.error();
        return result ? *result : Json();
    }

    // Whether the screen shows the window where and as large as the model
    // says; the headless back end has no screen to disagree.
    bool screen_agrees() const
    {
        auto main = m_app->window("main");
        if (GetParam() == host::BackendKind::Headless || !main)
            return true;
        auto state = main->snapshot();
        auto id = test_support::visible_window_named("Trovane model test");
        // A window the model calls hidden agrees with the screen only when no visible window
        // carries its title.
        if (!state.visible)
            return !id;
        if (!id)
            return false;
        // The id is matched as a prefix because the tool's output may go on after it, for example
        // with a newline. A run that fails gives an empty string and so counts as unfocused.
        bool focused = test_support::run({ "xdotool", "getwindowfocus" }).value_or("").starts_with(*id);
        if (focused != state.focused)
            return false;
        auto info = test_support::window_info(*id);
        return info["Absolute upper-left X"] == state.outer_position.x && info["Absolute upper-left Y"] == state.outer_position.y
            && info["Width"] == state.inner_size.width && info["Height"] == state.inner_size.height;
    }

    // The model answers `expected` once the screen shows what it says.
    testing::AssertionResult settles_at(const std::string& name, const Json& expected)
    {
        // The screen is compared first, and the command is asked only once it agrees. A right
        // answer from the model therefore does not pass while the screen still lags behind it.
        if (spin_until([&] { return screen_agrees() && ok(name) == expected; }, std::chrono::seconds(20)))
            return testing::AssertionSuccess();
        // The details are read again after the wait has run out, so the message shows where the
        // model and the screen ended up.
        auto state = m_app->window("main")->snapshot();
        auto failure = testing::AssertionFailure()
            << name << " is " << ok(name).dump() << "; the model has the window at " << state.outer_position.x << ","
            << state.outer_position.y << " size " << state.inner_size.width << "x" << state.inner_size.height;
        if (auto id = test_support::visible_window_named("Trovane model test")) {
            auto info = test_support::window_info(*id);
            failure << "; the screen at " << info["Absolute upper-left X"] << "," << info["Absolute upper-left Y"] << " size "
                    << info["Width"] << "x" << info["Height"];
        } else {
            failure << "; the screen shows no such window";
        }
        return failure;
    }

    std::unique_ptr<host::App> m_app;
    std::vector<host::WindowEventKind> events;
};

TEST_P(BothBackends, the_model_stays_true_once_shown_moved_resized_and_closed)
{
    EXPECT_EQ(ok("plugin:window|is_visible"), false);
    EXPECT_EQ(ok("plugin:window|inner_size"), Json({ { "width", 360 }, { "height", 480 } }));
    ok("plugin:window|show");
    EXPECT_EQ(ok("plugin:window|is_visible"), true);
    // Shown without taking the focus; focused when asked.
    EXPECT_TRUE(settles_at("plugin:window|is_focused", false));
    ok("plugin:window|set_focus");
    EXPECT_TRUE(settles_at("plugin:window|is_focused", true));

    auto main = m_app->window("main");
    ASSERT_TRUE(main);
    main->set_position({ 300, 200 });
    EXPECT_TRUE(settles_at("plugin:window|outer_position", Json({ { "x", 300 }, { "y", 200 } })));
    // A window that may not be resized still takes the size it is given.
    ok("plugin:window|set_size", { { "width", 400 }, { "height", 300 }, { "logical", false } });
    EXPECT_TRUE(settles_at("plugin:window|inner_size", Json({ { "width", 400 }, { "height", 300 } })));
    // The position is checked a second time because the resize must leave the window where the
    // move put it.
    EXPECT_TRUE(settles_at("plugin:window|outer_position", Json({ { "x", 300 }, { "y", 200 } })));

    ok("plugin:window|hide");
    EXPECT_TRUE(settles_at("plugin:window|is_visible", false));
    ok("plugin:window|close");
    // Waiting for the window list to empty comes before reading events, since the destruction may
    // be recorded some time after the close command returns.
    ASSERT_TRUE(spin_until([&] { return m_app->windows().empty(); }));
    auto close_requested = std::find(events.begin(), events.end(), host::WindowEventKind::CloseRequested);
    ASSERT_NE(close_requested, events.end());
    // The search begins at the close request and not at the start of the list, so a Destroyed
    // event that came earlier would not count.
    EXPECT_NE(std::find(close_requested, events.end(), host::WindowEventKind::Destroyed), events.end());
}

// The suffix becomes the end of the test's name, so a single back end can be picked with a filter
// ending in gtk or headless.
INSTANTIATE_TEST_SUITE_P(Backends, BothBackends, testing::Values(host::BackendKind::Headless, host::BackendKind::Gtk),
    [](const testing::TestParamInfo<host::BackendKind>& param_info) {
        return param_info.param == host::BackendKind::Gtk ? "gtk" : "headless";
    });

} // namespace
