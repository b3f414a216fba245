/*
 * Runs the widget full-screen, widget HUD and stream commands through the dispatcher against a
 * headless app, and checks window state, events and the order of window requests. A recording back
 * end stands before the headless one: it notes requests for labels starting with `widget-` and
 * passes them on, so the simulated windows still change state. The fixture's call helper waits for
 * the answer and drains the loop before a test compares anything. Reading the record empties it,
 * so a test takes out the requests of its preparation before the step it measures.
 */
#include "../commands/recorded_call.h"
#include "../support/test_app.h"
#include "host/backend.h"
#include "host/window_cleanup.h"
#include "shell/run_events.h"
#include "windows/popover_state.h"
#include "windows/streams.h"
#include "windows/topmost.h"
#include "windows/widget_modes.h"
#include "windows/widget_windows.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using cmd::Json;
using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::invalid_args;
using cmd::testing::missing_key;
using cmd::testing::ok;
using cmd::testing::RecordedCall;
using Requests = std::vector<std::string>;

// Turns a change into a short word so that an expected sequence can be written as a list of
// strings. A kind without its own word becomes "other" and still takes a place in the list, so an
// unexpected request makes the comparison fail instead of passing unseen.
std::string change_name(host::WindowChange change)
{
    switch (change) {
    case host::WindowChange::Shown:
        return "show";
    case host::WindowChange::Focused:
        return "focus";
    case host::WindowChange::Moved:
        return "position";
    case host::WindowChange::Resized:
        return "size";
    case host::WindowChange::Unminimized:
        return "unminimize";
    case host::WindowChange::AlwaysOnTop:
        return "on-top";
    case host::WindowChange::Decorations:
        return "decorations";
    case host::WindowChange::Fullscreen:
        return "fullscreen";
    case host::WindowChange::SizeConstraints:
        return "minimum";
    default:
        return "other";
    }
}

// The headless back end, recording what reaches the widget windows in
// order; the creation of a label in `failing` fails as a web view that
// cannot be made does.
class RecordingBackend final : public host::Backend {
public:
    // The set of failing labels is shared with the fixture, not copied, so a test can add a label
    // after the app has been built and the next creation already sees it.
    RecordingBackend(std::shared_ptr<std::set<std::string>> failing, std::vector<host::Monitor> monitors)
        : m_failing(std::move(failing))
        , m_inner(host::make_headless_backend(std::move(monitors), false))
    {
    }

    std::string name() const override { return "recording"; }
    std::vector<host::Monitor> monitors() const override { return m_inner->monitors(); }
    host::Tray& tray() override { return m_inner->tray(); }
    host::GlobalHotkeys& hotkeys() override { return m_inner->hotkeys(); }
    platform::Clipboard& clipboard() override { return m_inner->clipboard(); }
    platform::Dialogs& dialogs() override { return m_inner->dialogs(); }
    platform::Notifier& notifier() override { return m_inner->notifier(); }
    void attach(host::App& app) override { m_inner->attach(app); }

    tl::expected<void, std::string> window_created(host::Window& window, const std::string& url) override
    {
        // The refusal comes before the recording and before the inner back end hears of the
        // window, so a failed creation leaves no trace in either.
        if (m_failing->contains(window.label()))
            return tl::unexpected("WebKit could not create the web view of `" + window.label() + "`");
        // The snapshot tells a window born in full screen from one switched later, which shows up
        // as a separate "fullscreen" request.
        if (window.label().starts_with("widget-"))
            record(window.snapshot().fullscreen ? "create full screen" : "create");
        return m_inner->window_created(window, url);
    }
    void window_changed(host::Window& window, host::WindowChange change) override
    {
        // Changes to "main" are forwarded but not recorded, so hiding the popover does not appear
        // in the expected sequences and has to be checked through its visibility.
        if (window.label().starts_with("widget-"))
            record(change_name(change));
        m_inner->window_changed(window, change);
    }
    void window_destroyed(const std::string& label) override { m_inner->window_destroyed(label); }

    // Hands over the requests gathered since the last call and leaves the list empty. The lock is
    // the one record() takes, so no request is lost or torn between the two.
    Requests take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_requests, {});
    }

private:
    void record(std::string request)
    {
        std::lock_guard lock(m_lock);
        m_requests.push_back(std::move(request));
    }

    std::shared_ptr<std::set<std::string>> m_failing;
    std::unique_ptr<host::Backend> m_inner;
    std::mutex m_lock;
    Requests m_requests;
};

// One monitor with a 40 px panel at the bottom, the popover "main" shown,
// the run-event handlers installed and a manual clock (the always-on-top
// heartbeat does not beat on its own).
class WidgetModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        // At scale 1.0 logical and physical sizes have the same numbers, so the tests compare them
        // without conversion. The work area ends at 1040, which is the edge the bottom corners are
        // measured from.
        host::Monitor screen { "M1", { 0, 0 }, { 1920, 1080 }, 1.0, { 0, 0 }, { 1920, 1040 } };
        auto recording = std::make_unique<RecordingBackend>(failing, std::vector { screen });
        // The plain pointer has to be read before ownership moves into the options on the next
        // line.
        backend = recording.get();
        options.backend = std::move(recording);
        options.clock = clock;
        host::WindowOptions main;
        main.label = "main";
        main.visible = true;
        main.decorations = false;
        main.inner_size = { 360, 480 };
        options.context.windows.push_back(main);
        options.configure = [](host::AppBuilder& builder) {
            builder.on_window_event(shell::on_window_event);
            builder.on_page_load(shell::on_page_load);
        };
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        // These two events are kept by name alone, in order of arrival; their payload is dropped.
        for (const char* name : { "popover-hidden", "widget-closed" })
            app->events().listen_native(name, [this](const std::string& event, const Json&) { events.push_back(event); });
        // Here the payload is kept, so a test sees both how often the page was told and which
        // value it got: true when the bar goes, false when it comes back.
        app->events().listen_native(
            "widget-chrome", [this](const std::string&, const Json& payload) { chrome.push_back(payload.get<bool>()); },
            host::EventTarget::any_label("widget-clock"));
    }

    // When SetUp stops at its ASSERT because no app was made, googletest skips the test body but
    // still runs TearDown, so the pointer may be null here.
    void TearDown() override
    {
        if (app)
            app->cleanup();
    }

    // Sends a command as if the window `from` had called it, which matters to the stream commands
    // because they count subscriptions per calling window. Draining the loop after the answer lets
    // queued work finish, so the caller can check events and requests at once.
    Answer call(const std::string& name, Json args, const std::string& from = "main")
    {
        RecordedCall recorded(name, std::move(args), app.get());
        recorded.message.window_label = from;
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        auto answer = recorded.wait();
        app->loop().drain();
        return answer;
    }

    // A leaving call carries an empty title and zero sizes, so a command that applied them would
    // spoil the title and size checked afterwards. Keys in `extra` replace the defaults of the
    // same name.
    Answer fullscreen(bool on, Json extra = Json::object())
    {
        Json args
            = { { "id", "clock" }, { "on", on }, { "title", on ? "Clock" : "" }, { "width", on ? 400 : 0 }, { "height", on ? 300 : 0 } };
        args.update(extra);
        return call("set_widget_fullscreen", args);
    }

    // The default 200x150 lies under the 320x240 minimum of an ordinary widget window, so a plain
    // call already covers the case where the HUD has to lower it.
    Answer hud(bool on, Json extra = Json::object())
    {
        Json args = { { "id", "clock" }, { "on", on }, { "title", "Clock" }, { "width", 200 }, { "height", 150 } };
        args.update(extra);
        return call("set_widget_hud", args);
    }

    std::shared_ptr<host::Window> widget() { return app->window("widget-clock"); }

    // Builds an ordinary 500x400 widget window without going through a command, then throws away
    // what its creation recorded. The loop is drained first so that late requests are thrown away
    // too and the next take() starts with the step under test.
    std::shared_ptr<host::Window> open_widget()
    {
        auto built = windows::build_widget_window(*app, { "clock", "Clock", 500, 400, true, std::nullopt, false });
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // read from a result that holds a window.
        EXPECT_TRUE(built.has_value()) << built.error();
        app->loop().drain();
        backend->take();
        return built ? *built : nullptr;
    }

    bool in_fullscreen_set() { return windows::is_widget_fullscreen(*app, "clock"); }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(1'000'000);
    std::shared_ptr<std::set<std::string>> failing = std::make_shared<std::set<std::string>>();
    // Borrowed: ownership went into the app's options, so this is null until SetUp has run and
    // must not be used once the app is gone.
    RecordingBackend* backend = nullptr;
    std::unique_ptr<host::App> app;
    std::vector<std::string> events;
    std::vector<bool> chrome;
};

// Each case breaks one argument and expects the exact error text. The numbers 1 and "1" show that
// types are not converted: an integer is no boolean and a string is no number.
TEST_F(WidgetModes, arguments_are_checked_before_anything_runs)
{
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const Case cases[] = {
        { "set_widget_fullscreen", { { "id", "clock" }, { "on", true }, { "width", 1 }, { "height", 1 } },
            missing_key("title", "set_widget_fullscreen") },
        { "set_widget_fullscreen",
            { { "id", "clock" }, { "on", true }, { "title", "" }, { "width", 1 }, { "height", 1 }, { "resizable", 1 } },
            invalid_args("resizable", "set_widget_fullscreen", "invalid type: integer `1`, expected a boolean") },
        { "set_widget_hud", { { "id", "clock" }, { "on", true }, { "title", "" }, { "width", 1 }, { "height", 1 }, { "close", "yes" } },
            invalid_args("close", "set_widget_hud", "invalid type: string \"yes\", expected a boolean") },
        { "set_widget_hud", { { "id", "clock" }, { "on", true }, { "title", "" }, { "width", "1" }, { "height", 1 } },
            invalid_args("width", "set_widget_hud", "invalid type: string \"1\", expected f64") },
        { "cpu_stream", Json::object(), missing_key("active", "cpu_stream") },
        { "apps_stream", { { "active", 1 } }, invalid_args("active", "apps_stream", "invalid type: integer `1`, expected a boolean") },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.error);
        EXPECT_EQ(call(each.command, each.args), failed(each.error));
    }
    // Checked after all the cases together: a command that acted before reading its last argument
    // would have left a window or a subscription behind.
    EXPECT_FALSE(widget());
    EXPECT_FALSE(windows::cpu_stream_wanted(*app));
    EXPECT_FALSE(windows::apps_stream_wanted(*app));
}

// Walks the command through the states a widget can be in, comparing the requests, the set of
// full-screen ids and the final window state.
TEST_F(WidgetModes, fullscreen_sends_its_requests_in_order_and_keeps_the_set)
{
    enum class Before { NoWindow, Minimized, Fullscreen };
    struct Case {
        const char* name;
        Before before;
        bool on;
        Requests requests;
        bool in_set;
    };
    // Leaving sends "decorations" both before and after the "fullscreen" request, and the snapshot
    // below expects the window to end without them. Entering sends it once for an existing window
    // and not at all for a new one.
    const Case cases[] = {
        // Creation focuses a new window by itself, before the command's own requests.
        { "enter_without_window", Before::NoWindow, true, { "create full screen", "focus", "fullscreen", "focus" }, true },
        { "enter_minimized", Before::Minimized, true, { "unminimize", "show", "decorations", "fullscreen", "focus" }, true },
        { "leave", Before::Fullscreen, false, { "unminimize", "show", "decorations", "fullscreen", "decorations", "focus" }, false },
        { "leave_without_window", Before::NoWindow, false, {}, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The window of the previous case has to go, or a NoWindow case would find it. Destroying
        // is not recorded, so this step needs no take() of its own.
        if (auto old = widget())
            old->destroy();
        app->loop().drain();
        if (each.before != Before::NoWindow) {
            auto window = open_widget();
            ASSERT_TRUE(window);
            if (each.before == Before::Minimized)
                window->minimize();
            else
                ASSERT_EQ(fullscreen(true), ok(nullptr));
            // Opening, minimizing and the first full-screen call have recorded requests of their
            // own; they are removed so that the comparison starts at the call below.
            app->loop().drain();
            backend->take();
        } else {
            // A stale entry goes too when there is no window.
            app->state().get<windows::FullscreenWidgets>()->ids.insert("clock");
        }

        EXPECT_EQ(fullscreen(each.on), ok(nullptr));
        EXPECT_EQ(backend->take(), each.requests);
        EXPECT_EQ(in_fullscreen_set(), each.in_set);
        auto window = widget();
        // Leaving without a window must not create one, so there is no state left to compare.
        if (!each.on && each.before == Before::NoWindow) {
            EXPECT_FALSE(window);
            continue;
        }
        ASSERT_TRUE(window);
        auto state = window->snapshot();
        EXPECT_EQ(state.fullscreen, each.on);
        EXPECT_FALSE(state.decorations);
        EXPECT_FALSE(state.minimized);
        EXPECT_TRUE(state.visible);
        EXPECT_TRUE(state.focused);
        // The empty title and zero sizes of the leaving call change nothing.
        EXPECT_EQ(state.title, "Clock");
        // The 400x300 of the call counts only when it creates the window. An existing window keeps
        // the 500x400 it got from open_widget(), also on entering.
        EXPECT_EQ(state.inner_size, (each.before == Before::NoWindow ? host::PhysicalSize { 400, 300 } : host::PhysicalSize { 500, 400 }));
        EXPECT_TRUE(state.resizable);
    }
}

// The second call finds the window and the id already there, and the set still holds exactly one
// entry. A plain close() with the loop drained is enough to clear it; no leaving call is needed.
TEST_F(WidgetModes, fullscreen_twice_keeps_one_entry_and_destruction_removes_it)
{
    EXPECT_EQ(fullscreen(true), ok(nullptr));
    EXPECT_EQ(fullscreen(true), ok(nullptr));
    EXPECT_EQ(app->state().get<windows::FullscreenWidgets>()->ids, std::set<std::string> { "clock" });
    widget()->close();
    app->loop().drain();
    EXPECT_FALSE(in_fullscreen_set());
}

// An Escape the page left unhandled (the focus in a frame) takes a widget
// out of full screen as the page's own Escape does; an ordinary widget
// window is left as it is.
TEST_F(WidgetModes, an_escape_the_page_left_ends_full_screen_only)
{
    EXPECT_EQ(fullscreen(true), ok(nullptr));
    backend->take();
    // The report takes the same path as a leaving call: the six requests expected below are those
    // of the "leave" case above.
    widget()->report_escape_unhandled();
    app->loop().drain();
    EXPECT_FALSE(in_fullscreen_set());
    EXPECT_FALSE(widget()->snapshot().fullscreen);
    EXPECT_EQ(backend->take(), (Requests { "unminimize", "show", "decorations", "fullscreen", "decorations", "focus" }));

    // The id has left the set by now, so the same report sends nothing and does not close the
    // window either.
    widget()->report_escape_unhandled();
    app->loop().drain();
    EXPECT_EQ(backend->take(), Requests {});
    EXPECT_TRUE(widget()) << "an Escape in an ordinary widget window is the page's to act on";
}

// Both modes must pass on the back end's own message and leave nothing half done. The HUD is asked
// for without chrome so that a registration made too early would show in the chromeless set as
// well, and the popover has to stay visible because no HUD took its place.
TEST_F(WidgetModes, a_window_that_cannot_be_created_is_the_error_of_both_modes)
{
    failing->insert("widget-clock");
    const std::string refusal = "WebKit could not create the web view of `widget-clock`";
    EXPECT_EQ(fullscreen(true), failed(refusal));
    EXPECT_FALSE(in_fullscreen_set());
    EXPECT_EQ(hud(true, { { "chrome", "none" } }), failed(refusal));
    EXPECT_FALSE(windows::is_widget_hud(*app, "clock"));
    EXPECT_FALSE(windows::is_widget_chromeless(*app, "clock"));
    EXPECT_FALSE(windows::topmost_heartbeat_running(*app));
    EXPECT_TRUE(app->window("main")->is_visible());
    EXPECT_TRUE(chrome.empty());
}

// Anything but the four exact names falls back to the top right, both an upper-case "TL" and no
// text at all.
TEST(WidgetHudCorner, only_the_exact_lower_case_names_pick_a_corner)
{
    struct Case {
        std::optional<std::string> text;
        windows::Corner corner;
    };
    const Case cases[] = {
        { "tl", windows::Corner::TopLeft },
        { "br", windows::Corner::BottomRight },
        { "bl", windows::Corner::BottomLeft },
        { "tr", windows::Corner::TopRight },
        { "TL", windows::Corner::TopRight },
        { std::nullopt, windows::Corner::TopRight },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text.value_or("none"));
        EXPECT_EQ(windows::hud_corner(each.text), each.corner);
    }
}

TEST_F(WidgetModes, hud_without_window_is_created_sized_placed_and_hides_the_popover)
{
    // The first two requests come from the creation, the rest from the HUD. The minimum goes ahead
    // of the size because 200x150 would otherwise lie under the minimum still in force. No
    // "decorations" request follows, since the widget keeps its own bar.
    EXPECT_EQ(hud(true), ok(nullptr));
    EXPECT_EQ(backend->take(), (Requests { "create", "focus", "unminimize", "show", "on-top", "minimum", "size", "position" }));
    auto state = widget()->snapshot();
    EXPECT_EQ(state.inner_size, (host::PhysicalSize { 200, 150 }));
    EXPECT_DOUBLE_EQ(state.min_inner_size->width, 200);
    EXPECT_DOUBLE_EQ(state.min_inner_size->height, 150);
    // 12 px from the top and right edges of the work area.
    EXPECT_EQ(state.outer_position, (host::PhysicalPosition { 1920 - 200 - 12, 12 }));
    EXPECT_TRUE(state.always_on_top);
    EXPECT_FALSE(state.decorations);
    EXPECT_TRUE(windows::is_widget_hud(*app, "clock"));
    EXPECT_FALSE(windows::is_widget_chromeless(*app, "clock"));
    EXPECT_TRUE(windows::topmost_heartbeat_running(*app));
    EXPECT_FALSE(app->window("main")->is_visible());
    EXPECT_EQ(events, (std::vector<std::string> { "popover-hidden" }));
    EXPECT_TRUE(chrome.empty());
}

// The minimum is the smaller of the requested size and 320x240 on each axis, so 500x400 gives
// 320x240 where 200x150 gave 200x150. In the bottom left corner y is 1040 - 400 - 12 = 628,
// measured from the work area and not from the full 1080. The `close` flag has no effect on
// entering.
TEST_F(WidgetModes, hud_minimum_follows_a_large_size_and_a_pinned_popover_stays)
{
    // Pinning has to happen before the call, since the HUD decides then whether to hide the
    // popover. A pinned one stays and sends no event.
    app->state().get<windows::PopoverState>()->pinned.store(true);
    open_widget();
    EXPECT_EQ(
        hud(true, { { "width", 500 }, { "height", 400 }, { "corner", "bl" }, { "level", "overlay" }, { "close", true } }), ok(nullptr));
    auto state = widget()->snapshot();
    EXPECT_DOUBLE_EQ(state.min_inner_size->width, 320);
    EXPECT_DOUBLE_EQ(state.min_inner_size->height, 240);
    EXPECT_EQ(state.inner_size, (host::PhysicalSize { 500, 400 }));
    EXPECT_EQ(state.outer_position, (host::PhysicalPosition { 12, 1040 - 400 - 12 }));
    EXPECT_TRUE(app->window("main")->is_visible());
    EXPECT_TRUE(events.empty());
}

// Going without the bar is announced on every such call, also when nothing changed, while keeping
// the bar is announced only if it was gone before.
TEST_F(WidgetModes, hud_chrome_changes_are_told_to_the_page_each_time)
{
    EXPECT_EQ(hud(true, { { "chrome", "none" } }), ok(nullptr));
    EXPECT_EQ(hud(true, { { "chrome", "none" } }), ok(nullptr));
    EXPECT_EQ(chrome, (std::vector<bool> { true, true }));
    EXPECT_TRUE(windows::is_widget_chromeless(*app, "clock"));
    backend->take();

    EXPECT_EQ(hud(true, { { "chrome", "shell" } }), ok(nullptr));
    EXPECT_EQ(chrome, (std::vector<bool> { true, true, false }));
    EXPECT_FALSE(windows::is_widget_chromeless(*app, "clock"));
    // Bringing the bar back adds one "decorations" request, after the minimum and before the size.
    EXPECT_EQ(backend->take(), (Requests { "unminimize", "show", "on-top", "minimum", "decorations", "size", "position" }));

    // A bar that is already there is not announced again.
    EXPECT_EQ(hud(true), ok(nullptr));
    EXPECT_EQ(chrome.size(), 3u);
}

// Leaving gives up the topmost state in all three cases. Only a chromeless HUD also gets its
// decorations request, the message to the page and the ordinary 320x240 minimum; one with its bar
// keeps the 200x150 minimum.
TEST_F(WidgetModes, leaving_the_hud_undoes_it_and_closes_only_when_asked)
{
    struct Case {
        const char* name;
        // A null here is sent as the argument itself and acts as if no choice had been made.
        Json chrome;
        Json close;
        Requests requests;
        std::vector<bool> told;
        host::LogicalSize minimum;
        bool stays;
    };
    const Case cases[] = {
        { "with_bar_stays", nullptr, nullptr, { "on-top" }, {}, { 200, 150 }, true },
        { "chromeless_stays", "none", false, { "on-top", "decorations", "minimum" }, { false }, { 320, 240 }, true },
        { "closes", nullptr, true, { "on-top" }, {}, { 200, 150 }, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        if (auto old = widget())
            old->destroy();
        app->loop().drain();
        // Entering is preparation, so its requests and events are cleared before the leaving call
        // is measured.
        ASSERT_EQ(hud(true, { { "chrome", each.chrome } }), ok(nullptr));
        backend->take();
        chrome.clear();
        events.clear();

        EXPECT_EQ(hud(false, { { "close", each.close } }), ok(nullptr));
        EXPECT_EQ(backend->take(), each.requests);
        // The heartbeat's next pass finds the registry empty.
        clock->advance(std::chrono::milliseconds(0));
        app->loop().drain();
        EXPECT_EQ(chrome, each.told);
        EXPECT_FALSE(windows::is_widget_hud(*app, "clock"));
        EXPECT_FALSE(windows::is_widget_chromeless(*app, "clock"));
        EXPECT_FALSE(windows::topmost_heartbeat_running(*app));
        auto window = widget();
        EXPECT_EQ(window != nullptr, each.stays);
        // The page hears of the closing once, and not at all when the window stays.
        EXPECT_EQ(std::count(events.begin(), events.end(), "widget-closed"), each.stays ? 0 : 1);
        if (!window)
            continue;
        auto state = window->snapshot();
        EXPECT_FALSE(state.always_on_top);
        EXPECT_DOUBLE_EQ(state.min_inner_size->width, each.minimum.width);
        EXPECT_DOUBLE_EQ(state.min_inner_size->height, each.minimum.height);
        // Leaving sends no position or size request, so the window remains in the corner where the
        // HUD put it.
        EXPECT_EQ(state.outer_position, (host::PhysicalPosition { 1920 - 200 - 12, 12 }));
    }
}

// The id is registered by hand without any window. The leaving call then succeeds without a
// request and keeps the entry, unlike the full-screen command, which drops a stale one.
TEST_F(WidgetModes, leaving_the_hud_without_a_window_touches_nothing)
{
    windows::mark_widget_hud(*app, "clock", true);
    EXPECT_EQ(hud(false, { { "close", true } }), ok(nullptr));
    EXPECT_TRUE(backend->take().empty());
    EXPECT_TRUE(app->state().get<windows::WidgetWindowKinds>()->hud.contains("clock"));
    EXPECT_FALSE(widget());
}

// Follows the count through 2, 1 and gone for "main". A release without a subscription is ignored
// instead of going below zero, so the final subscription counts as 1 again.
TEST(StreamSubscribers, counts_per_label_and_ignores_a_release_without_subscription)
{
    windows::StreamSubscribers subscribers;
    subscribers.set("main", false);
    EXPECT_FALSE(subscribers.wanted());
    subscribers.set("main", true);
    subscribers.set("main", true);
    subscribers.set("widget-a", true);
    subscribers.set("widget-a", false);
    // At zero the entry is removed, so the answer is no count and not 0.
    EXPECT_EQ(subscribers.count("widget-a"), std::nullopt);
    subscribers.set("main", false);
    EXPECT_EQ(subscribers.count("main"), 1u);
    EXPECT_TRUE(subscribers.wanted());
    subscribers.set("main", false);
    subscribers.set("main", false);
    EXPECT_FALSE(subscribers.wanted());
    subscribers.set("main", true);
    EXPECT_EQ(subscribers.count("main"), 1u);
}

TEST_F(WidgetModes, a_reload_or_a_destroyed_window_drops_its_stream_subscriptions)
{
    open_widget();
    // The reference points into the app's state, so the counts read further down are the current
    // ones.
    auto& sets = app->state().require<windows::StreamSubscriberSets>("StreamSubscriberSets");
    for (const char* from : { "main", "widget-clock" }) {
        EXPECT_EQ(call("cpu_stream", { { "active", true } }, from), ok(nullptr));
        EXPECT_EQ(call("cpu_stream", { { "active", true } }, from), ok(nullptr));
    }
    EXPECT_EQ(call("apps_stream", { { "active", true } }, "main"), ok(nullptr));
    EXPECT_EQ(call("apps_stream", { { "active", true } }, "widget-clock"), ok(nullptr));
    EXPECT_EQ(sets.cpu.count("main"), 2u);

    // Only the start of a load drops subscriptions. If the end did so too, the page would lose
    // those it made while loading.
    app->page_load("main", host::PageLoadKind::Finished);
    EXPECT_EQ(sets.cpu.count("main"), 2u);
    app->page_load("main", host::PageLoadKind::Started);
    EXPECT_EQ(sets.cpu.count("main"), std::nullopt);
    EXPECT_EQ(sets.apps.count("main"), std::nullopt);
    EXPECT_EQ(sets.cpu.count("widget-clock"), 2u);
    EXPECT_EQ(sets.apps.count("widget-clock"), 1u);

    // The subscriptions of "main" are already gone, so the widget's are the last ones and the
    // streams stop being wanted only if its destruction drops them.
    widget()->destroy();
    app->loop().drain();
    EXPECT_FALSE(windows::cpu_stream_wanted(*app));
    EXPECT_FALSE(windows::apps_stream_wanted(*app));
}

// The two streams keep separate counts: a release of one, here without a subscription, must not
// end the other.
TEST_F(WidgetModes, the_apps_stream_is_wanted_on_its_own)
{
    EXPECT_EQ(call("apps_stream", { { "active", true } }), ok(nullptr));
    EXPECT_EQ(call("cpu_stream", { { "active", false } }), ok(nullptr));
    EXPECT_TRUE(windows::apps_stream_wanted(*app));
    EXPECT_FALSE(windows::cpu_stream_wanted(*app));
}

} // namespace
