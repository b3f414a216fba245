/*
 * Drives the commands that pages send to the host, from admission through events, windows,
 * monitors, paths and logging, and checks both the answers and their effects. call() sends one
 * command in the name of a window label and hands back its value or error text, and ok() wraps it
 * for steps that have to succeed. SetUp() builds a new app for each fixture test from a small
 * handmade context with two windows, two monitors and a fixed set of grants. Calls within a test
 * act on that same app, so later ones see what earlier ones changed and their order matters. The
 * locale tests at the end need no app.
 */
#include "../support/test_app.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/host_commands.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using host::Json;

// Label patterns for the grants. A trailing star matches whatever follows, even nothing: the label
// "alert-" is admitted below.
const std::vector<std::string> ALL = { "main", "crash", "alert-*", "widget-*", "settings" };
// Leaves out crash and the alert windows, so a test can find a command that is granted to some
// labels and refused to others.
const std::vector<std::string> CONTROL = { "main", "settings", "widget-*" };

// The last two fields are the work area. They repeat position and size, so the whole monitor
// counts as usable.
host::Monitor monitor(std::string name, int32_t x, int32_t y, uint32_t width, uint32_t height, double scale)
{
    return { std::move(name), { x, y }, { width, height }, scale, { x, y }, { width, height } };
}

// Grants are listed by operation, and some name operations the host does not carry, such as
// bundle_type and the updater's check. That lets the admission test tell "not allowed" from "not
// found". A test that needs another command has to add its grant here first.
host::AppContext small_context(std::vector<host::WindowOptions> windows)
{
    host::AppContext context;
    context.identity = { "Trovane", "1.2.3", "com.example.trovane" };
    context.windows = std::move(windows);
    for (const char* op : { "listen", "unlisten", "emit", "emit_to" })
        context.grants.add(std::string("plugin:event|") + op, ALL);
    for (const char* op : { "version", "name", "identifier", "bundle_type" })
        context.grants.add(std::string("plugin:app|") + op, ALL);
    for (const char* op : { "show", "hide", "is_visible", "inner_size", "outer_position", "set_size", "set_theme", "theme", "scale_factor",
             "set_size_constraints", "toggle_maximize", "is_maximized", "available_monitors", "primary_monitor", "current_monitor",
             "monitor_from_point", "cursor_position", "get_all_windows" })
        context.grants.add(std::string("plugin:window|") + op, ALL);
    for (const char* op : { "join", "normalize", "basename", "dirname", "extname", "is_absolute", "resolve", "resolve_directory" })
        context.grants.add(std::string("plugin:path|") + op, ALL);
    context.grants.add("plugin:log|log", ALL);
    context.grants.add("plugin:updater|check", CONTROL);
    // Ties windows whose label matches alert-* to themselves: they keep the grants above, but a
    // command in which they name another window is refused.
    context.grants.confine({ { "alert-*" }, {} });
    return context;
}

host::WindowOptions window_options(std::string label, bool visible)
{
    host::WindowOptions options;
    options.label = std::move(label);
    // In logical pixels; the scale of the window's monitor is applied when the size is read back.
    options.inner_size = { 400, 300 };
    options.visible = visible;
    options.focus = false;
    return options;
}

// Each test owns its app, so windows, listeners and sizes changed in one test are gone in the
// next.
class HostCommands : public testing::Test {
protected:
    // A failed ASSERT only leaves this method, with m_app still null. GoogleTest then skips the
    // test body because the failure happened during SetUp(), so the tests can use m_app without
    // checking it.
    void build(std::vector<host::Monitor> monitors)
    {
        test_support::TestAppOptions options;
        options.monitors = std::move(monitors);
        options.runtime_threads = 0;
        // main starts hidden and widget-a visible; the admission, visibility and confinement tests
        // count on that difference.
        options.context = small_context({ window_options("main", false), window_options("widget-a", true) });
        auto app = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(app) << app.error();
        m_app = std::move(*app);
    }

    // The monitors stand side by side, the second starting at x 1920 where the first ends. Their
    // scales differ, so a size converted with the wrong monitor's scale would show.
    void SetUp() override { build({ monitor("HEADLESS-1", 0, 0, 1920, 1080, 1.5), monitor("HEADLESS-2", 1920, 0, 1280, 1024, 1) }); }

    host::JsonResult call(const std::string& label, const std::string& name, const Json& args = Json::object())
    {
        return host::call_host_command(*m_app, label, name, args);
    }

    // For steps that must succeed. A failure is recorded without ending the test, and the caller
    // goes on with a null Json.
    Json ok(const std::string& label, const std::string& name, const Json& args = Json::object())
    {
        auto result = call(label, name, args);
        // The streamed text is evaluated only when the check fails, so error() is not asked of a
        // result that holds a value.
        EXPECT_TRUE(result) << name << ": " << result.error();
        return result ? *result : Json();
    }

    std::unique_ptr<host::App> m_app;
};

// ---- admission --------------------------------------------------------------

struct AdmissionCase {
    std::string label;
    std::string name;
    // A value when admitted and answered; else the error text.
    std::optional<Json> value;
    // Compared only when value is empty, so the admitted cases leave it blank.
    std::string error;
};

// The decisions come in a fixed order. A malformed name or an unknown service is "not found", then
// a missing grant is "not allowed", and last a granted operation that the host does not carry is
// "not found" again.
TEST_F(HostCommands, admission_follows_grants_then_implementation)
{
    // Labels are matched as text, whether or not such a window exists: widget-clock has no window
    // here and is still admitted by widget-*. The dialog service has no grant in this context but
    // counts as known, so it gets the ACL text, unlike nosuch. is_visible answers false because
    // main was built hidden.
    const std::vector<AdmissionCase> cases = {
        { "main", "plugin:app|version", Json("1.2.3"), "" },
        { "widget-clock", "plugin:app|name", Json("Trovane"), "" },
        { "alert-", "plugin:app|identifier", Json("com.example.trovane"), "" },
        { "main", "plugin:window|is_visible", Json(false), "" },
        // Known service, operation not granted (or not existing at all).
        { "main", "plugin:window|set_position", std::nullopt, "Command plugin:window|set_position not allowed by ACL" },
        { "main", "plugin:window|frobnicate", std::nullopt, "Command plugin:window|frobnicate not allowed by ACL" },
        { "main", "plugin:dialog|open", std::nullopt, "Command plugin:dialog|open not allowed by ACL" },
        // Granted, but only to other windows; labels compare case-sensitively.
        { "crash", "plugin:updater|check", std::nullopt, "Command plugin:updater|check not allowed by ACL" },
        { "Main", "plugin:app|version", std::nullopt, "Command plugin:app|version not allowed by ACL" },
        { "stranger", "plugin:window|show", std::nullopt, "Command plugin:window|show not allowed by ACL" },
        // Granted but not carried by the host.
        { "main", "plugin:app|bundle_type", std::nullopt, "Command plugin:app|bundle_type not found" },
        { "settings", "plugin:updater|check", std::nullopt, "Command plugin:updater|check not found" },
        // Unknown service or malformed names.
        { "main", "plugin:nosuch|version", std::nullopt, "Command plugin:nosuch|version not found" },
        { "main", "plugin:window", std::nullopt, "Command plugin:window not found" },
        { "main", "plugin:|x", std::nullopt, "Command plugin:|x not found" },
        { "main", "plugin:window|", std::nullopt, "Command plugin:window| not found" },
        { "main", "plugin:window|show|x", std::nullopt, "Command plugin:window|show|x not found" },
        { "main", "window|show", std::nullopt, "Command window|show not found" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label + " " + test.name);
        auto result = call(test.label, test.name);
        // Whether a value is present picks the branch. A null answer would have to be written as
        // Json(nullptr), since an empty optional means a refusal is expected.
        if (test.value) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, *test.value);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), test.error);
        }
    }
}

// show is granted to main and works without arguments, so the only thing left to refuse is the
// array.
TEST_F(HostCommands, arguments_that_are_not_an_object_are_refused)
{
    auto result = call("main", "plugin:window|show", Json::array({ 1 }));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid args for command `plugin:window|show`: expected an object");
}

// ---- events -----------------------------------------------------------------

struct SinkRecord {
    // Held by the sink while it appends and by the test while it compares, so the list stays
    // consistent whichever thread the sink runs on.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> frames;
};

TEST_F(HostCommands, emitted_events_reach_the_listening_windows_with_their_ids)
{
    // Shared with the lambda because the app, a member of the fixture, outlives the test body and
    // keeps the sink; a local captured by reference would be gone by then.
    auto sink = std::make_shared<SinkRecord>();
    m_app->events().set_window_sink([sink](const std::string& label, const std::string& frame) {
        std::lock_guard lock(sink->lock);
        sink->frames.emplace_back(label, frame);
    });

    Json main_id = ok("main", "plugin:event|listen", { { "event", "ping" } });
    // Owned by widget-a but aimed at main: the frames go to widget-a's window, for events sent to
    // main as well as to everyone. A bare string serves as the label target.
    Json widget_id = ok("widget-a", "plugin:event|listen", { { "event", "ping" }, { "target", "main" } });
    ok("widget-a", "plugin:event|listen", { { "event", "other" }, { "target", { { "kind", "Any" } } } });
    // An id is what a frame uses to say which listener is meant, so the two windows must not get
    // the same one.
    ASSERT_TRUE(main_id.is_number_unsigned());
    ASSERT_NE(main_id, widget_id);

    const Json payload = { { "n", 1 } };
    ok("widget-a", "plugin:event|emit", { { "event", "ping" }, { "payload", payload } });
    // Sent without a payload; the frame then carries null in its place.
    ok("widget-a", "plugin:event|emit_to", { { "event", "ping" }, { "target", { { "kind", "AnyLabel" }, { "label", "main" } } } });
    // eventId is the number listen answered. Only main's own listener goes, so the last emit still
    // finds widget-a's.
    ok("main", "plugin:event|unlisten", { { "event", "ping" }, { "eventId", main_id } });
    ok("main", "plugin:event|emit_to", { { "event", "ping" }, { "target", "main" }, { "payload", 2 } });

    using Frames = std::vector<std::pair<std::string, std::string>>;
    // Compared as an ordered list: the emits must arrive in the order they were sent, and within
    // one emit main's frame comes before widget-a's. The listener for "other" must add nothing.
    const Frames expected = {
        { "main", host::Events::frame("ping", payload, { main_id.get<uint64_t>() }) },
        { "widget-a", host::Events::frame("ping", payload, { widget_id.get<uint64_t>() }) },
        // To "main": main's own Any listener and widget-a's listener aimed at main.
        { "main", host::Events::frame("ping", nullptr, { main_id.get<uint64_t>() }) },
        { "widget-a", host::Events::frame("ping", nullptr, { widget_id.get<uint64_t>() }) },
        // After main unlistened only widget-a's remains.
        { "widget-a", host::Events::frame("ping", 2, { widget_id.get<uint64_t>() }) },
    };
    std::lock_guard lock(sink->lock);
    EXPECT_EQ(sink->frames, expected);
}

TEST_F(HostCommands, malformed_event_names_and_targets_are_refused)
{
    const std::string name_text = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
    for (const char* op : { "plugin:event|listen", "plugin:event|emit" }) {
        // The empty name contains no forbidden character and is refused all the same. The dot and
        // the accented letter fall outside the permitted set, which takes ASCII letters and digits
        // only.
        for (const char* name : { "", "with space", "dot.ted", "ñandú" }) {
            SCOPED_TRACE(std::string(op) + " \"" + name + "\"");
            auto result = call("main", op, { { "event", name } });
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), name_text);
        }
    }
    // emit_to cannot do without a target, whereas listen accepts a call that has none, as in the
    // test above.
    auto missing = call("main", "plugin:event|emit_to", { { "event", "ping" } });
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("invalid args `target` for command `plugin:event|emit_to`"), std::string::npos) << missing.error();
    auto bad_target = call("main", "plugin:event|listen", { { "event", "ping" }, { "target", 5 } });
    ASSERT_FALSE(bad_target);
    EXPECT_NE(bad_target.error().find("invalid args `target`"), std::string::npos) << bad_target.error();
    // No refused listen may leave a listener behind, not even the last one, whose event name was
    // good and whose target alone was wrong.
    EXPECT_EQ(m_app->events().listener_count("main"), 0u);
}

// ---- windows ----------------------------------------------------------------

TEST_F(HostCommands, show_hide_and_visibility_follow_the_calling_or_named_window)
{
    // Without a label argument the command is about the window that sends it.
    EXPECT_EQ(ok("main", "plugin:window|is_visible"), false);
    ok("main", "plugin:window|show");
    EXPECT_EQ(ok("main", "plugin:window|is_visible"), true);
    // main is not confined, so it may name another window, and only the named window changes. The
    // next checks ask from both sides: main about widget-a, and widget-a about itself.
    ok("main", "plugin:window|hide", { { "label", "widget-a" } });
    EXPECT_EQ(ok("main", "plugin:window|is_visible", { { "label", "widget-a" } }), false);
    EXPECT_EQ(ok("widget-a", "plugin:window|is_visible"), false);
    EXPECT_EQ(ok("main", "plugin:window|is_visible"), true);

    // The caller has the grant, so admission passes and the refusal comes from looking up the
    // window.
    auto missing = call("main", "plugin:window|show", { { "label", "nowhere" } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "window `nowhere` not found");
    // Hidden windows stay in the list: widget-a is hidden at this point.
    EXPECT_EQ(ok("main", "plugin:window|get_all_windows"), Json({ "main", "widget-a" }));
}

// A confined window asks about and acts on its own window only.
TEST_F(HostCommands, a_confined_window_reaches_only_its_own_window)
{
    // One set of arguments serves all four commands. Width and height are there for set_size, so
    // that the label is the only possible reason to refuse.
    for (const char* op : { "plugin:window|hide", "plugin:window|show", "plugin:window|is_visible", "plugin:window|set_size" }) {
        SCOPED_TRACE(op);
        auto refused = call("alert-1", op, { { "label", "widget-a" }, { "width", 10 }, { "height", 10 } });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "window `widget-a` not allowed by ACL");
    }
    // Asked by main, which is free to look at other windows; the refused calls left widget-a
    // visible, as it was built.
    EXPECT_EQ(ok("main", "plugin:window|is_visible", { { "label", "widget-a" } }), true);
    // Its own label passes (this one has no window).
    auto own = call("alert-1", "plugin:window|hide", { { "label", "alert-1" } });
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error(), "window `alert-1` not found");
    // With no label given, the caller's own label is used, and it leads to the same missing
    // window.
    EXPECT_EQ(call("alert-1", "plugin:window|is_visible").error(), "window `alert-1` not found");
}

TEST_F(HostCommands, set_size_is_logical_unless_told_and_scales_by_the_window)
{
    // main takes the 1.5 of the first monitor, so its logical 400 x 300 reads back as 600 x 450:
    // inner_size answers in physical pixels.
    EXPECT_EQ(ok("main", "plugin:window|scale_factor"), 1.5);
    EXPECT_EQ(ok("main", "plugin:window|inner_size"), Json({ { "width", 600 }, { "height", 450 } }));

    ok("main", "plugin:window|set_size", { { "width", 200 }, { "height", 101 } });
    // 200 * 1.5 is 300 exactly. 101 * 1.5 is 151.5 and must be rounded to 152, where cutting off
    // the fraction would give 151.
    EXPECT_EQ(ok("main", "plugin:window|inner_size"), Json({ { "width", 300 }, { "height", 152 } }));

    // With logical set to false the numbers are taken as physical pixels, so 640 x 480 reads back
    // without the factor of 1.5.
    ok("main", "plugin:window|set_size", { { "width", 640 }, { "height", 480 }, { "logical", false } });
    EXPECT_EQ(ok("main", "plugin:window|inner_size"), Json({ { "width", 640 }, { "height", 480 } }));
}

TEST_F(HostCommands, bad_window_arguments_are_refused_and_change_nothing)
{
    // Each entry has one thing wrong and is otherwise acceptable, so the refusal can be traced to
    // it: a missing height, a negative width, text for a number, text for a boolean, a number for
    // a label, an unknown theme, a minimum without height and a point without y.
    const std::vector<std::pair<std::string, Json>> cases = {
        { "plugin:window|set_size", { { "width", 10 } } },
        { "plugin:window|set_size", { { "width", -10 }, { "height", 10 } } },
        { "plugin:window|set_size", { { "width", "10" }, { "height", 10 } } },
        { "plugin:window|set_size", { { "width", 10 }, { "height", 10 }, { "logical", "yes" } } },
        { "plugin:window|set_size", { { "label", 3 }, { "width", 10 }, { "height", 10 } } },
        { "plugin:window|set_theme", { { "value", "purple" } } },
        { "plugin:window|set_size_constraints", { { "min", { { "width", 10 } } } } },
        { "plugin:window|monitor_from_point", { { "x", 10 } } },
    };
    // Read before the loop, so that a refused set_size which had already stored its good width
    // would be noticed at the end.
    Json before = ok("main", "plugin:window|inner_size");
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name + " " + args.dump());
        auto result = call("main", name, args);
        ASSERT_FALSE(result);
        // The offending key differs from case to case, so only the fixed start of the message and
        // the command's name are compared.
        EXPECT_TRUE(result.error().starts_with("invalid args `")) << result.error();
        EXPECT_NE(result.error().find("for command `" + name + "`"), std::string::npos) << result.error();
    }
    EXPECT_EQ(ok("main", "plugin:window|inner_size"), before);
    // null means that no theme was chosen; the refused "purple" must not have been stored.
    EXPECT_EQ(ok("main", "plugin:window|theme"), nullptr);
}

TEST_F(HostCommands, theme_constraints_and_maximize_reach_the_model)
{
    ok("main", "plugin:window|set_theme", { { "value", "dark" } });
    EXPECT_EQ(ok("main", "plugin:window|theme"), "dark");
    // null is a proper value here: it takes back the earlier choice, so theme answers null again.
    ok("main", "plugin:window|set_theme", { { "value", nullptr } });
    EXPECT_EQ(ok("main", "plugin:window|theme"), nullptr);

    ok("main", "plugin:window|set_size_constraints", { { "min", { { "width", 100 }, { "height", 50 } } } });
    // The constraints are read from the window's state itself. Only min was sent, so max has to
    // stay unset and not become zero.
    auto state = m_app->window("main")->snapshot();
    ASSERT_TRUE(state.min_inner_size);
    EXPECT_EQ(state.min_inner_size->width, 100);
    EXPECT_EQ(state.min_inner_size->height, 50);
    EXPECT_FALSE(state.max_inner_size);

    // The toggle has no argument: it turns the current state round, so two in a row lead back to
    // the start.
    ok("main", "plugin:window|toggle_maximize");
    EXPECT_EQ(ok("main", "plugin:window|is_maximized"), true);
    ok("main", "plugin:window|toggle_maximize");
    EXPECT_EQ(ok("main", "plugin:window|is_maximized"), false);
    // Maximised and restored again by the window manager: the toggle goes by that.
    m_app->window("main")->report_maximized(true);
    // The window now counts as maximised because that was reported, so this toggle restores it.
    // One that merely alternated with its own earlier calls would maximise here and answer true.
    ok("main", "plugin:window|toggle_maximize");
    EXPECT_EQ(ok("main", "plugin:window|is_maximized"), false);
}

TEST_F(HostCommands, monitors_are_reported_in_the_page_shape)
{
    // The full shape a page gets for one monitor, with the work area nested under its own position
    // and size. Both pairs hold the same numbers because monitor() above sets them so.
    const Json second = {
        { "name", "HEADLESS-2" },
        { "position", { { "x", 1920 }, { "y", 0 } } },
        { "size", { { "width", 1280 }, { "height", 1024 } } },
        { "scaleFactor", 1.0 },
        { "workArea", { { "position", { { "x", 1920 }, { "y", 0 } } }, { "size", { { "width", 1280 }, { "height", 1024 } } } } },
    };
    Json all = ok("main", "plugin:window|available_monitors");
    // Stops the test on a mismatch, since the next line reads the second element.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], second);
    // The first monitor in the list is the primary one, and main's window is on it as well.
    EXPECT_EQ(ok("main", "plugin:window|primary_monitor")["name"], "HEADLESS-1");
    EXPECT_EQ(ok("main", "plugin:window|current_monitor")["name"], "HEADLESS-1");
    // The second monitor spans x from 1920 up to 3200, so 2000 falls inside it.
    EXPECT_EQ(ok("main", "plugin:window|monitor_from_point", { { "x", 2000 }, { "y", 10 } }), second);
    // Left of every monitor: the answer is null, not the nearest one.
    EXPECT_EQ(ok("main", "plugin:window|monitor_from_point", { { "x", -5 }, { "y", 10 } }), nullptr);
    // The headless pointer rests in the middle of the primary monitor, 1920 / 2 and 1080 / 2.
    EXPECT_EQ(ok("main", "plugin:window|cursor_position"), Json({ { "x", 960 }, { "y", 540 } }));
}

// ---- paths ------------------------------------------------------------------

TEST_F(HostCommands, path_texts_are_joined_and_split_lexically)
{
    struct Case {
        std::string op;
        Json args;
        Json expected;
    };
    // join strings the pieces together, so "a", "" and "/b" give a/b, while resolve starts over at
    // each absolute piece: "/a" drops "/x" and "y", and "./b/.." cancels itself out. Dots are
    // worked out on the text alone, so none of these paths has to exist. basename ignores a
    // trailing slash, extname takes what follows the last dot, and a name that merely begins with
    // a dot has no extension.
    const std::vector<Case> cases = {
        { "join", { { "paths", { "/a", "b/", "../c", "d.txt" } } }, "/a/c/d.txt" },
        { "join", { { "paths", { "a", "", "/b" } } }, "a/b" },
        { "join", { { "paths", Json::array() } }, "." },
        { "resolve", { { "paths", { "/x", "y", "/a", "./b/.." } } }, "/a" },
        { "normalize", { { "path", "/a//b/./c/../" } }, "/a/b" },
        { "normalize", { { "path", "" } }, "." },
        { "basename", { { "path", "/a/b.tar.gz" } }, "b.tar.gz" },
        { "basename", { { "path", "/a/b/" } }, "b" },
        { "dirname", { { "path", "/a/b/c" } }, "/a/b" },
        { "dirname", { { "path", "/a" } }, "/" },
        { "dirname", { { "path", "file" } }, "." },
        { "extname", { { "path", "/a/b.tar.gz" } }, "gz" },
        { "extname", { { "path", "/a/.profile" } }, "" },
        { "is_absolute", { { "path", "/a" } }, true },
        { "is_absolute", { { "path", "a/b" } }, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.op + " " + test.args.dump());
        EXPECT_EQ(ok("main", "plugin:path|" + test.op, test.args), test.expected);
    }
    // With relative pieces only, the result hangs from the working directory, so the expected text
    // is computed at run time.
    auto relative = ok("main", "plugin:path|resolve", { { "paths", { "a", "b" } } });
    EXPECT_EQ(relative, (std::filesystem::current_path() / "a/b").string());

    // The root has neither a last part nor a parent, so both commands answer an error instead of
    // an empty text.
    for (const char* op : { "basename", "dirname" }) {
        SCOPED_TRACE(op);
        EXPECT_FALSE(call("main", std::string("plugin:path|") + op, { { "path", "/" } }));
    }
    // One element that is not text refuses the whole list; it is not skipped.
    EXPECT_FALSE(call("main", "plugin:path|join", { { "paths", { "a", 1 } } }));
}

// Sets an environment variable for the length of a scope. The destructor puts the old value back,
// or removes the variable if there was none, so later tests in the process see the environment
// unchanged.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object, as a string literal does.
    const char* m_name;
    // A copy of its own, because the text getenv points to may be gone after setenv. Empty when
    // the variable was not set.
    std::optional<std::string> m_old;
};

TEST_F(HostCommands, directories_resolve_under_the_application_folders)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time apart. Nothing here creates the
    // folder, which the last check depends on.
    fs::path root = fs::temp_directory_path() / ("trovane-hostcmds-" + std::to_string(::getpid()));
    // Each variable gets a folder of its own under root, so an answer built from the wrong one
    // shows in its path.
    ScopedVariable roaming("APPDATA", (root / "roaming").string());
    ScopedVariable local("LOCALAPPDATA", (root / "local").string());
    ScopedVariable home("HOME", (root / "home").string());

    // The identifier from small_context is appended to the roaming and local folders, and AppLog
    // adds logs below that. Home, Executable and Temp come back without it. /proc/self/exe is the
    // Linux link to the running program, so its parent is the folder of the test binary.
    const std::vector<std::pair<std::string, fs::path>> cases = {
        { "AppData", root / "roaming/com.example.trovane" },
        { "AppConfig", root / "roaming/com.example.trovane" },
        { "AppLocalData", root / "local/com.example.trovane" },
        { "AppLog", root / "local/com.example.trovane/logs" },
        { "Home", root / "home" },
        { "Executable", fs::read_symlink("/proc/self/exe").parent_path() },
        { "Temp", fs::temp_directory_path() },
    };
    for (const auto& [directory, expected] : cases) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(ok("main", "plugin:path|resolve_directory", { { "directory", directory } }), expected.string());
    }
    // A directory name the command does not know is reported as a bad argument; no path is made up
    // for it.
    auto unknown = call("main", "plugin:path|resolve_directory", { { "directory", "Desktop" } });
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("invalid args `directory`"), std::string::npos) << unknown.error();
    EXPECT_FALSE(fs::exists(root)) << "resolving must not create folders";
}

// ---- log and os ---------------------------------------------------------------

TEST_F(HostCommands, log_levels_outside_one_to_five_are_refused)
{
    EXPECT_TRUE(call("main", "plugin:log|log", { { "level", 3 }, { "message", "hello" }, { "file", "x.ts" }, { "line", 4 } }));
    // 0 and 6 lie just outside the range, 2.5 is a number but not a whole one, and "info" is text.
    // Each must be blamed on level, as the message is good.
    for (const Json& level : { Json(0), Json(6), Json(2.5), Json("info") }) {
        SCOPED_TRACE(level.dump());
        auto result = call("main", "plugin:log|log", { { "level", level }, { "message", "hello" } });
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("invalid args `level` for command `plugin:log|log`")) << result.error();
    }
    // A good level is not enough: the message is required too.
    EXPECT_FALSE(call("main", "plugin:log|log", { { "level", 3 } }));
}

TEST(HostLocale, posix_locale_names_become_bcp47_tags)
{
    // Whatever follows a dot or an at sign is cut off, the underscore becomes a hyphen and the
    // region is put in capitals: pt_br.utf8 is cut to pt_br and ends as pt-BR. Languages of two or
    // three letters pass, and so do regions of two letters or three digits, which is why es_419 is
    // accepted and es_ARG is not. C and POSIX name no language, and a text already written with a
    // hyphen is not a locale name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { "es_AR.UTF-8", "es-AR" },
        { "en_US", "en-US" },
        { "pt_br.utf8", "pt-BR" },
        { "de", "de" },
        { "sr_RS@latin", "sr-RS" },
        { "es_419.UTF-8", "es-419" },
        { "ast_ES.UTF-8", "ast-ES" },
        { "C", std::nullopt },
        { "C.UTF-8", std::nullopt },
        { "POSIX", std::nullopt },
        { "", std::nullopt },
        { "e_AR", std::nullopt },
        { "es_ARG", std::nullopt },
        { "es-AR", std::nullopt },
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(host::locale_to_bcp47(name), expected);
    }
}

TEST(HostLocale, lc_all_then_lc_messages_then_lang_decide)
{
    // The arguments stand for LC_ALL, LC_MESSAGES and LANG in that order. An empty text counts as
    // not set and passes the decision on to the next.
    EXPECT_EQ(host::locale_from_variables("fr_FR.UTF-8", "de_DE", "es_AR.UTF-8"), "fr-FR");
    EXPECT_EQ(host::locale_from_variables("", "de_DE", "es_AR.UTF-8"), "de-DE");
    EXPECT_EQ(host::locale_from_variables("", "", "es_AR.UTF-8"), "es-AR");
    // A set variable wins even when it names no language.
    EXPECT_EQ(host::locale_from_variables("C", "", "es_AR.UTF-8"), std::nullopt);
    // With none of the three set the answer is nullopt; no default language is put in its place.
    EXPECT_EQ(host::locale_from_variables("", "", ""), std::nullopt);
}

} // namespace
