// The gtk back end on a real X server. These cases run under
// tests/gtk/with-display.sh (Xvfb, openbox, a private session bus) and skip
// elsewhere, so they never touch the user's own desktop.
#include "../shell/test_folders.h"
#include "../support/bus_double.h"
#include "../support/display.h"
#include "../support/free_port.h"
#include "../support/test_app.h"
#include "assistant/mcp.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "context/csp.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/gtk/configure_place.h"
#include "host/host_commands.h"
#include "lan/lan_service.h"
#include "platform/net_sockets.h"
#include "windows/placement.h"
#include "windows/tray.h"
#include "windows/tray_badge.h"
#include "windows/tray_icon.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <webkit2/webkit2.h>

// clang-format off
// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
// clang-format on

namespace {

using test_support::close_app;
using test_support::own_display;
using test_support::run;
using test_support::spin_for;
using test_support::spin_until;
using test_support::visible_window_named;
using test_support::window_info;

class GtkDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!own_display())
            GTEST_SKIP() << "no private display (run under tests/gtk/with-display.sh)";
        auto backend = host::make_backend({ "trovane", "--host=gtk" });
        ASSERT_TRUE(backend) << backend.error();
        ASSERT_EQ((*backend)->name(), "gtk");
        test_support::TestAppOptions options;
        options.backend = std::move(*backend);
        options.context = ctx::build_app_context(ctx::embedded_asset_tables());
        options.configure = [this](host::AppBuilder& builder) {
            builder.invoke_handler([this](host::InvokeMessage& message) {
                calls.emplace_back(message.window_label, message.command);
                if (auto* payload = std::get_if<host::Json>(&message.payload))
                    payloads.emplace_back(message.command, *payload);
                auto answer = answers.find(message.command);
                message.reply->answer(answer == answers.end() ? host::Json(false) : answer->second);
                return true;
            });
            builder.on_page_load([this](host::Window& window, host::PageLoadKind kind) {
                if (kind == host::PageLoadKind::Started) {
                    sockets.insert(window.label());
                    ++page_loads[window.label()];
                }
            });
            builder.page_policy(ctx::page_policy);
        };
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);
    }

    void TearDown() override
    {
        if (!app)
            return;
        close_app(app);
        spin_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
    }

    // Shows the window with its corner at (x, y) and answers a reader of
    // where its corner is on screen.
    std::function<std::pair<long, long>()> show_at(host::Window& window, long x, long y)
    {
        window.set_position({ static_cast<int32_t>(x), static_cast<int32_t>(y) });
        window.show();
        std::optional<std::string> id;
        EXPECT_TRUE(spin_until([&] { return (id = visible_window_named(window.title())).has_value(); }));
        auto corner = [id = id.value_or("")] {
            auto info = window_info(id);
            return std::pair { info["Absolute upper-left X"], info["Absolute upper-left Y"] };
        };
        EXPECT_TRUE(spin_until([&] { return corner() == std::pair { x, y }; })) << "the window did not come to its place";
        return corner;
    }

    bool called(const std::string& label, const std::string& command) const
    {
        for (auto& [from, name] : calls) {
            if (from == label && name == command)
                return true;
        }
        return false;
    }

    std::unique_ptr<host::App> app;
    std::vector<std::pair<std::string, std::string>> calls;
    // Each call's command and arguments, and the answers other than false.
    std::vector<std::pair<std::string, host::Json>> payloads;
    std::map<std::string, host::Json> answers;
    std::set<std::string> sockets;
    // How many pages each window has loaded (a reload is a page of its own).
    std::map<std::string, int> page_loads;
};

// How many colours the screen shows inside the rectangle.
size_t distinct_colours(int x, int y, int width, int height)
{
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (!shot)
        return 0;
    std::set<uint32_t> colours;
    int channels = gdk_pixbuf_get_n_channels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    for (int row = 0; row < height && colours.size() < 16; ++row) {
        for (int column = 0; column < width; ++column) {
            const guchar* pixel = pixels + row * stride + column * channels;
            colours.insert(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
        }
    }
    g_object_unref(shot);
    return colours.size();
}

TEST_F(GtkDisplay, main_window_shows_its_page_as_declared)
{
    auto monitors = app->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].position, (host::PhysicalPosition { 0, 0 }));
    EXPECT_EQ(monitors[0].size, (host::PhysicalSize { 1280, 1024 }));
    EXPECT_EQ(monitors[0].scale_factor, 1.0);

    auto main = app->window("main");
    ASSERT_TRUE(main);
    main->set_position({ 200, 150 });
    main->show();
    std::optional<std::string> id;
    ASSERT_TRUE(spin_until([&] { return (id = visible_window_named(main->title())).has_value(); })) << "no visible main window";

    std::map<std::string, long> info;
    ASSERT_TRUE(spin_until([&] {
        info = window_info(*id);
        return info["Absolute upper-left X"] == 200 && info["Absolute upper-left Y"] == 150;
    })) << "the window is at "
        << info["Absolute upper-left X"] << "," << info["Absolute upper-left Y"];
    EXPECT_EQ(info["Width"], 360);
    EXPECT_EQ(info["Height"], 480);

    auto state = run({ "xprop", "-id", *id, "_NET_WM_STATE" });
    ASSERT_TRUE(state);
    EXPECT_NE(state->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *state;
    EXPECT_NE(state->find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << *state;
    EXPECT_NE(state->find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << *state;
    // Flags 2 (decorations given), decorations 0.
    auto motif = run({ "xprop", "-id", *id, "_MOTIF_WM_HINTS" });
    ASSERT_TRUE(motif);
    EXPECT_NE(motif->find("= 0x2, 0x0"), std::string::npos) << *motif;

    // The page's first call once it is up: the first-start gate asks whether
    // the set-up is forced (every call here answers false, so no store opens
    // and the panel behind the gate never mounts).
    ASSERT_TRUE(spin_until([&] { return sockets.contains("main") && called("main", "force_onboarding"); }))
        << "the page's event socket or boot call did not arrive";
    EXPECT_TRUE(spin_until([&] { return distinct_colours(200, 150, 360, 480) > 1; })) << "the window shows one colour";
    EXPECT_EQ(main->outer_position(), (host::PhysicalPosition { 200, 150 }));

    // Back in the taskbar, a tool window stays out of the pager.
    main->set_tool_window(true);
    main->set_skip_taskbar(false);
    std::string flags;
    EXPECT_TRUE(spin_until([&] {
        auto now = run({ "xprop", "-id", *id, "_NET_WM_STATE" });
        flags = now.value_or("");
        return flags.find("_NET_WM_STATE_SKIP_TASKBAR") == std::string::npos;
    })) << flags;
    EXPECT_NE(flags.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << flags;
}

// Windows the program does not place open where the window manager puts new
// windows (openbox: each in the middle of the space still free), not all at
// the model's centre on one another, and come back there when shown again.
TEST_F(GtkDisplay, unplaced_windows_open_where_the_window_manager_puts_them)
{
    std::vector<std::pair<long, long>> corners;
    for (int index = 0; index < 3; ++index) {
        host::WindowOptions options;
        options.label = fmt::format("widget-w{}", index);
        options.title = fmt::format("Trovane ventana {}", index);
        options.inner_size = { 400, 300 };
        options.decorations = false;
        auto window = app->create_window(options);
        ASSERT_TRUE(window) << window.error();
        std::optional<std::string> id;
        ASSERT_TRUE(spin_until([&] { return (id = visible_window_named(options.title)).has_value(); })) << "window " << index;
        std::map<std::string, long> info;
        // The model hears where the window manager put it.
        ASSERT_TRUE(spin_until([&] {
            info = window_info(*id);
            auto at = (*window)->outer_position();
            return at.x == info["Absolute upper-left X"] && at.y == info["Absolute upper-left Y"];
        })) << "window "
            << index << " is at " << info["Absolute upper-left X"] << "," << info["Absolute upper-left Y"];
        corners.emplace_back(info["Absolute upper-left X"], info["Absolute upper-left Y"]);
    }
    EXPECT_EQ(std::set(corners.begin(), corners.end()).size(), corners.size()) << "windows stacked on one another";

    auto first = app->window("widget-w0");
    first->hide();
    auto id = test_support::run({ "xdotool", "search", "--name", "Trovane ventana 0" });
    ASSERT_TRUE(id);
    std::string window = id->substr(0, id->find('\n'));
    ASSERT_TRUE(spin_until([&] { return !visible_window_named("Trovane ventana 0"); }));
    first->show();
    std::map<std::string, long> info;
    EXPECT_TRUE(spin_until([&] {
        info = window_info(window);
        return visible_window_named("Trovane ventana 0")
            && std::pair<long, long> { info["Absolute upper-left X"], info["Absolute upper-left Y"] } == corners[0];
    })) << "shown again at "
        << info["Absolute upper-left X"] << "," << info["Absolute upper-left Y"];
}

// The page asks for a window drag after the press; when the button is up by
// then (a quick click), no move starts to follow the pointer until the next
// click. (A held drag is the next case's.)
TEST_F(GtkDisplay, a_drag_asked_for_after_the_button_went_up_moves_nothing)
{
    auto main = app->window("main");
    ASSERT_TRUE(main);
    auto corner = show_at(*main, 300, 200);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(run({ "xdotool", "mousemove", "400", "220", "click", "1" }));
    main->start_dragging();
    spin_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(run({ "xdotool", "mousemove", "700", "600" }));
    spin_for(std::chrono::milliseconds(700));
    EXPECT_EQ(corner(), (std::pair { 300L, 200L })) << "a move followed the pointer after a click";
    ASSERT_TRUE(run({ "xdotool", "click", "1" }));
}

// The GtkWindow the back end made for `label` (its role is the label).
GtkWindow* toplevel_of(const std::string& label)
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* each = all; each && !found; each = each->next) {
        const char* role = gtk_window_get_role(GTK_WINDOW(each->data));
        if (role && label == role)
            found = GTK_WINDOW(each->data);
    }
    g_list_free(all);
    return found;
}

// A quick click whose release comes after the back end saw the button held
// and before the window manager took the pointer (here: while openbox is
// stopped) reaches the window, not the window manager, which would then move
// the window with the pointer until the next click. The back end sees the
// button up and ends the move; a held drag still ends where it was let go.
TEST_F(GtkDisplay, a_move_the_window_manager_began_after_the_release_ends_with_the_button)
{
    const char* wm = std::getenv("TROVANE_TEST_WM_PID");
    if (!wm)
        GTEST_SKIP() << "no window manager of the test's own (run under tests/gtk/with-display.sh)";
    pid_t openbox = static_cast<pid_t>(std::stol(wm));
    Display* watcher = XOpenDisplay(nullptr);
    ASSERT_TRUE(watcher);
    // The window manager's requests go to the root with SubstructureNotify
    // too, so a client listening there hears them.
    XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureNotifyMask);
    XSync(watcher, False);
    Atom moveresize = XInternAtom(watcher, "_NET_WM_MOVERESIZE", False);
    // The window manager is asked to move (8) and to cancel (11).
    constexpr long MOVE = 8;
    constexpr long CANCEL = 11;
    int moves = 0;
    auto cancels = [&] {
        int seen = 0;
        while (XPending(watcher) > 0) {
            XEvent event;
            XNextEvent(watcher, &event);
            if (event.type != ClientMessage || event.xclient.message_type != moveresize)
                continue;
            moves += event.xclient.data.l[2] == MOVE ? 1 : 0;
            seen += event.xclient.data.l[2] == CANCEL ? 1 : 0;
        }
        return seen;
    };

    auto main = app->window("main");
    ASSERT_TRUE(main);
    auto corner = show_at(*main, 300, 200);
    ASSERT_FALSE(HasFailure());
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    auto held = [&] {
        GdkModifierType mask {};
        gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
        return (mask & GDK_BUTTON1_MASK) != 0;
    };

    // Another client's window, beside the popover, that takes its clicks.
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    Window beside = XCreateWindow(watcher, DefaultRootWindow(watcher), 40, 40, 120, 120, 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(watcher, beside);
    XSync(watcher, False);

    // Whether the window manager is stopped now: a sandbox or job control
    // may resume a stopped process behind the test's back.
    auto stopped = [openbox] {
        std::ifstream stat("/proc/" + std::to_string(openbox) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
    };
    // The press lands on the other window, which openbox does not manage:
    // a press on a window it manages activates its synchronous button grab,
    // and while it is stopped the pointer would stay frozen with the button
    // down. Where the press was does not matter to the move.
    ASSERT_TRUE(run({ "xdotool", "mousemove", "100", "100", "mousedown", "1" }));
    ASSERT_TRUE(spin_until(held));
    ASSERT_EQ(kill(openbox, SIGSTOP), 0);
    bool held_back = spin_until(stopped, std::chrono::seconds(2));
    main->start_dragging();
    gdk_display_flush(gdk_display_get_default());
    int seen = 0;
    // The move is asked for while the button is still down.
    ASSERT_TRUE(spin_until([&] { return (seen += cancels(), moves > 0); }, std::chrono::seconds(5))) << "no move was asked for";
    // A quick flick: the button comes up over the other window.
    bool released = run({ "xdotool", "mousemove", "100", "100", "mouseup", "1" }).has_value();
    held_back = held_back && stopped();
    bool cancelled = released && spin_until([&] { return (seen += cancels()) > 0; }, std::chrono::seconds(5));
    ASSERT_EQ(kill(openbox, SIGCONT), 0);
    ASSERT_TRUE(released);
    if (!held_back) {
        ASSERT_TRUE(run({ "xdotool", "click", "1" }));
        XCloseDisplay(watcher);
        GTEST_SKIP() << "the window manager did not stay stopped through the release (something resumed it), so the late release "
                        "this case needs could not be made";
    }
    EXPECT_TRUE(cancelled) << "the move was not ended when the button went up";
    ASSERT_TRUE(run({ "xdotool", "mousemove", "700", "600" }));
    spin_for(std::chrono::milliseconds(700));
    EXPECT_EQ(corner(), (std::pair { 300L, 200L })) << "a move followed the pointer after the button went up";
    // Whatever moves on, the next click ends it.
    ASSERT_TRUE(run({ "xdotool", "click", "1" }));
    ASSERT_TRUE(spin_until([&] { return !held(); }));

    // A move asked for while openbox still handles the press (its own
    // click grab) is now and then not taken up: the drag is asked again.
    bool followed = false;
    for (int attempt = 0; attempt < 3 && !followed; ++attempt) {
        ASSERT_TRUE(run({ "xdotool", "mousemove", "400", "220", "mousedown", "1" }));
        ASSERT_TRUE(spin_until(held));
        main->start_dragging();
        // The pointer goes on moving until openbox, once it has taken the
        // move up, brings the window along: it ends 100 px right and down.
        followed = spin_until(
            [&] {
                return run({ "xdotool", "mousemove", "501", "321", "mousemove", "500", "320" }).has_value()
                    && spin_until(
                        [&] {
                            return corner() == std::pair { 400L, 300L };
                        },
                        std::chrono::seconds(1));
            },
            std::chrono::seconds(5));
        if (!followed) {
            ASSERT_TRUE(run({ "xdotool", "mouseup", "1", "click", "1" }));
            ASSERT_TRUE(spin_until([&] { return !held(); }));
            cancels();
        }
    }
    EXPECT_TRUE(followed) << "a held drag did not move the window";
    ASSERT_TRUE(run({ "xdotool", "mouseup", "1" }));
    seen = 0;
    EXPECT_TRUE(spin_until([&] { return (seen += cancels()) > 0; }, std::chrono::seconds(5))) << "the release went unwatched";
    spin_for(std::chrono::milliseconds(300));
    EXPECT_EQ(corner(), (std::pair { 400L, 300L })) << "a drag let go was undone";
    XCloseDisplay(watcher);
}

bool shows_state(GtkWindow* window, GdkWindowState wanted)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    return surface && (gdk_window_get_state(surface) & wanted) == wanted;
}

// The web view inside a window the back end made.
WebKitWebView* view_of(GtkWindow* window)
{
    WebKitWebView* found = nullptr;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        if (found)
            return;
        if (WEBKIT_IS_WEB_VIEW(widget)) {
            found = WEBKIT_WEB_VIEW(widget);
            return;
        }
        if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* each = children; each; each = each->next)
                walk(GTK_WIDGET(each->data));
            g_list_free(children);
        }
    };
    walk(GTK_WIDGET(window));
    return found;
}

// What the body of a function run in the view's page returns, as text; it
// comes back through the page's title (a JavaScriptCore value handed to this
// process trips the sanitizer when the web view goes), nothing when it fails.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& body)
{
    static int serial = 0;
    std::string mark = fmt::format("probe-{}:", ++serial);
    std::string script = fmt::format("document.title = '{}' + (() => {{ {} }})();", mark, body);
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::optional<std::string> answer;
    spin_until(
        [&] {
            const char* title = webkit_web_view_get_title(view);
            if (title && std::string_view(title).starts_with(mark))
                answer = std::string(title + mark.size());
            return answer.has_value();
        },
        std::chrono::seconds(10));
    return answer;
}

// Escape in a widget shown full screen leaves full screen wherever the
// focus is in the page: a text field, a frame the page embeds, nothing.
// Cases that run scripts in a page: the JavaScriptCore machine that brings
// into this process trips the sanitizer's type check when it goes, so they
// run in a process of their own (the ctest gtk_backend_page).
class GtkDisplayPage : public GtkDisplay { };

TEST_F(GtkDisplayPage, escape_leaves_full_screen_wherever_the_focus_is)
{
    answers["is_widget_fullscreen"] = true;
    host::WindowOptions options;
    options.label = "widget-calendar";
    options.title = "calendar full";
    options.inner_size = { 400, 300 };
    options.decorations = false;
    options.fullscreen = true;
    auto made = app->create_window(options);
    ASSERT_TRUE(made) << made.error();
    auto window = *made;
    GtkWindow* shown = nullptr;
    ASSERT_TRUE(spin_until([&] { return (shown = toplevel_of("widget-calendar")) && gtk_widget_get_mapped(GTK_WIDGET(shown)); }));
    ASSERT_TRUE(spin_until([&] { return shows_state(shown, GDK_WINDOW_STATE_FULLSCREEN); }));
    ASSERT_TRUE(spin_until([&] { return called("widget-calendar", "is_widget_fullscreen"); }));
    WebKitWebView* view = view_of(shown);
    ASSERT_TRUE(view);
    ASSERT_TRUE(
        spin_until([&] { return evaluate(view, "return String(document.querySelector('.widget-window-head') !== null);") == "true"; }));

    int unhandled = 0;
    window->listen([&](host::Window&, const host::WindowEvent& event) {
        if (event.kind == host::WindowEventKind::EscapeUnhandled)
            ++unhandled;
    });
    // Who leaves full screen: the page, or the back end for an Escape the
    // page never heard; neither when the widget took the key.
    enum class Leaves { Page, BackEnd, No };
    struct Case {
        const char* name;
        const char* focus;
        Leaves leaves;
    };
    const Case cases[] = {
        { "nothing", "document.activeElement && document.activeElement.blur(); return String(document.activeElement === document.body);",
            Leaves::Page },
        { "a text field",
            "const field = document.createElement('input'); document.body.append(field); field.focus();"
            "return String(document.activeElement === field);",
            Leaves::Page },
        { "a frame",
            "const frame = document.createElement('iframe'); document.body.append(frame);"
            "frame.contentDocument.body.innerHTML = '<input id=inner>'; frame.contentWindow.focus();"
            "frame.contentDocument.getElementById('inner').focus(); return String(document.activeElement === frame);",
            Leaves::BackEnd },
        { "a field that takes Escape",
            "const taker = document.createElement('input'); document.body.append(taker);"
            "taker.addEventListener('keydown', (event) => event.key === 'Escape' && event.preventDefault()); taker.focus();"
            "return String(document.activeElement === taker);",
            Leaves::No },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        payloads.clear();
        unhandled = 0;
        window->set_focus();
        ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(shown); }));
        EXPECT_EQ(evaluate(view, each.focus), "true");
        ASSERT_TRUE(run({ "xdotool", "key", "Escape" }));
        auto page_left = [&] {
            for (auto& [command, payload] : payloads)
                if (command == "set_widget_fullscreen" && payload.value("on", true) == false)
                    return true;
            return false;
        };
        bool either = spin_until([&] { return page_left() || unhandled > 0; }, std::chrono::seconds(5));
        EXPECT_EQ(either, each.leaves != Leaves::No);
        EXPECT_EQ(page_left(), each.leaves == Leaves::Page) << "the page's own leave";
        EXPECT_EQ(unhandled, each.leaves == Leaves::BackEnd ? 1 : 0) << "Escapes the page left to the back end";
    }
}

TEST_F(GtkDisplay, sticky_windows_show_on_every_workspace_and_maximise_toggles_by_what_is_on_screen)
{
    host::WindowOptions options;
    options.label = "widget-clock";
    options.title = "clock";
    options.inner_size = { 400, 300 };
    options.decorations = false;
    options.visible_on_all_workspaces = true;
    auto made = app->create_window(options);
    ASSERT_TRUE(made) << made.error();
    auto window = *made;
    GtkWindow* shown = nullptr;
    ASSERT_TRUE(spin_until([&] { return (shown = toplevel_of("widget-clock")) && gtk_widget_get_mapped(GTK_WIDGET(shown)); }));
    EXPECT_TRUE(spin_until([&] { return shows_state(shown, GDK_WINDOW_STATE_STICKY); })) << "the window is not on every workspace";

    auto toggle = [&] { return host::call_host_command(*app, "widget-clock", "plugin:window|toggle_maximize", host::Json::object()); };
    ASSERT_TRUE(toggle());
    ASSERT_TRUE(spin_until([&] { return shows_state(shown, GDK_WINDOW_STATE_MAXIMIZED); })) << "not maximised";
    EXPECT_TRUE(window->is_maximized());

    // Restored behind the model's back, as the window manager's own keys do:
    // the next toggle maximises again.
    gtk_window_unmaximize(shown);
    ASSERT_TRUE(spin_until([&] { return !window->is_maximized(); })) << "the restore did not reach the model";
    ASSERT_TRUE(toggle());
    EXPECT_TRUE(spin_until([&] { return shows_state(shown, GDK_WINDOW_STATE_MAXIMIZED); })) << "the toggle did not maximise";
    ASSERT_TRUE(toggle());
    EXPECT_TRUE(spin_until([&] { return !shows_state(shown, GDK_WINDOW_STATE_MAXIMIZED); })) << "the toggle did not restore";
    EXPECT_FALSE(window->is_maximized());
}

// The web processes WebKit runs for this process's views: its children
// named after WebKit's web process.
std::set<pid_t> web_processes(pid_t parent = getpid())
{
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "<pid> (<name>) <state> <parent> …"; the name may hold spaces.
        size_t open = line.find('(');
        size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t their_parent = 0;
        rest >> state >> their_parent;
        if (their_parent == parent && line.compare(open + 1, close - open - 1, "WebKitWebProces") == 0)
            found.insert(static_cast<pid_t>(std::stoi(line.substr(0, open))));
    }
    return found;
}

// Each window's label (its role) and its web view's hardware-acceleration policy.
std::map<std::string, WebKitHardwareAccelerationPolicy> acceleration_policies()
{
    std::map<std::string, WebKitHardwareAccelerationPolicy> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each; each = each->next) {
        GtkWindow* window = GTK_WINDOW(each->data);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        const char* role = gtk_window_get_role(window);
        if (!role || !child || !WEBKIT_IS_WEB_VIEW(child))
            continue;
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(child));
        found[role] = webkit_settings_get_hardware_acceleration_policy(settings);
    }
    g_list_free(toplevels);
    return found;
}

// The main window's view as WebKit has views by default; every other window's
// draws in software. The labels are those of the windows now open.
std::map<std::string, WebKitHardwareAccelerationPolicy> popover_alone_composited(const std::set<std::string>& labels)
{
    WebKitSettings* fresh = webkit_settings_new();
    auto usual = webkit_settings_get_hardware_acceleration_policy(fresh);
    g_object_unref(fresh);
    std::map<std::string, WebKitHardwareAccelerationPolicy> expected;
    for (const auto& label : labels)
        expected[label] = label == "main" ? usual : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    return expected;
}

TEST_F(GtkDisplay, windows_share_one_web_process_and_reload_together_when_it_crashes)
{
    ASSERT_TRUE(spin_until([&] { return page_loads["main"] == 1; })) << "the main page did not load";
    for (const char* label : { "alert", "widget-clock" }) {
        host::WindowOptions options;
        options.label = label;
        options.title = label;
        options.inner_size = { 300, 200 };
        options.visible = false;
        ASSERT_TRUE(app->create_window(options));
    }
    ASSERT_TRUE(spin_until([&] { return page_loads["alert"] == 1 && page_loads["widget-clock"] == 1; })) << "a page did not load";
    std::set<pid_t> shared = web_processes();
    ASSERT_EQ(shared.size(), 1u) << "the three pages run in " << shared.size() << " web processes";
    // Only the popover pays for a GPU context and its layers' buffers (the
    // ctest gtk_views_composited runs this where WebKit composites).
    EXPECT_EQ(acceleration_policies(), popover_alone_composited({ "alert", "main", "widget-clock" }));

    // A window of its own process: a crash of the shared one leaves it be.
    host::WindowOptions own;
    own.label = "crash";
    own.title = "crash";
    own.visible = false;
    own.web_process = host::WebProcess::Own;
    ASSERT_TRUE(app->create_window(own));
    ASSERT_TRUE(spin_until([&] { return page_loads["crash"] == 1; })) << "the isolated page did not load";
    std::set<pid_t> both = web_processes();
    ASSERT_EQ(both.size(), 2u);

    ASSERT_EQ(kill(*shared.begin(), SIGKILL), 0);
    EXPECT_TRUE(spin_until([&] { return page_loads["main"] == 2 && page_loads["alert"] == 2 && page_loads["widget-clock"] == 2; }))
        << "main " << page_loads["main"] << ", alert " << page_loads["alert"] << ", widget-clock " << page_loads["widget-clock"];
    std::set<pid_t> after;
    EXPECT_TRUE(spin_until([&] {
        after = web_processes();
        return after.size() == 2 && !after.contains(*shared.begin());
    })) << "after the crash the pages run in "
        << after.size() << " web processes";
    EXPECT_EQ(page_loads["crash"], 1) << "the isolated page reloaded";
    EXPECT_EQ(acceleration_policies(), popover_alone_composited({ "alert", "crash", "main", "widget-clock" }))
        << "the views made anew after the crash";
}

// The descriptors from 3 up that a process holds, with what each is.
std::map<int, std::string> descriptors_from_3(pid_t pid)
{
    std::map<int, std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
        int number = std::stoi(entry.path().filename().string());
        if (number > 2)
            found[number] = std::filesystem::read_symlink(entry.path(), error).string();
    }
    return found;
}

// Whether the process waits in its sleep: in clock_nanosleep, or sleeping
// where its system call cannot be read.
bool asleep(pid_t pid)
{
    std::ifstream call(fmt::format("/proc/{}/syscall", pid));
    long number = -1;
    if (call >> number)
        return number == SYS_clock_nanosleep;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close, 3, ") S") == 0;
}

// One request to the loopback port; the whole answer, empty when nothing came.
std::string loopback_exchange(uint16_t port, const std::string& bytes)
{
    platform::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that never answers fails the test instead of hanging it.
    struct timeval patience {
        20, 0
    };
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    if (::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        return {};
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(count));
    return answer;
}

// With the services running, a program started the way WebKit starts its
// web processes (every descriptor not marked close-on-exec left open) holds
// only 0 to 2, and so the web process started again after a crash holds
// none of the services' sockets: the agent server, toggled off and on,
// binds its port again and answers.
TEST_F(GtkDisplay, programs_started_beside_the_services_inherit_none_of_their_descriptors)
{
    ASSERT_TRUE(spin_until([&] { return page_loads["main"] == 1; })) << "the main page did not load";

    const std::string token = "0123456789abcdef0123456789abcdef";
    auto mcp = std::make_shared<assistant::McpState>();
    assistant::McpHooks hooks;
    hooks.emit_agent_action = [](const host::Json&) { return false; };
    hooks.now_ms = [] { return uint64_t { 0 }; };
    ASSERT_TRUE(assistant::start_mcp_server(mcp, true, token, 0, hooks, false));
    uint16_t mcp_port = mcp->bound_port.load();
    // A request the server took and still reads.
    platform::FileDescriptor held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(mcp_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(held.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(held.get(), "POST /mcp HTTP/1.1\r\n", 20, MSG_NOSIGNAL), 20);

    // The LAN receiver.
    uint16_t lan_port = test_support::port_free_for_udp_and_tcp();
    ASSERT_NE(lan_port, 0);
    auto environment = std::make_shared<lan::LanEnvironment>();
    environment->port = lan_port;
    environment->broadcast_address = 0x7f000001;
    environment->downloads_dir = []() -> tl::expected<std::filesystem::path, std::string> { return tl::unexpected(std::string("none")); };
    environment->emit = [](const std::string&, const host::Json&) {};
    auto lan_state = std::make_shared<lan::LanState>();
    ASSERT_TRUE(lan::lan_start_listeners(*lan_state, environment, "Equipo", ""));

    // Once the server has taken the held request, nothing is waiting to be accepted.
    ASSERT_TRUE(spin_until(
        [&] { return loopback_exchange(mcp_port, "GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").find("404") != std::string::npos; }));

    gchar* argv[] = { const_cast<gchar*>("sleep"), const_cast<gchar*>("60"), nullptr };
    GPid child = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_LEAVE_DESCRIPTORS_OPEN | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        &child, nullptr));
    // Only once it sleeps: the loader and the locale open files of their own on the way.
    EXPECT_TRUE(spin_until([&] { return asleep(child); })) << "the child never slept";
    auto inherited = descriptors_from_3(child);
    // WebKit's own readers (its random device, its memory-pressure monitor)
    // keep these open without close-on-exec; nothing of ours keeps them.
    std::erase_if(inherited, [](const auto& entry) {
        const std::string& what = entry.second;
        return what == "/dev/urandom" || what.starts_with("/proc/") || what.starts_with("/sys/fs/cgroup/");
    });
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    g_spawn_close_pid(child);
    std::string listed;
    for (auto& [number, what] : inherited)
        listed += fmt::format(" {} → {}", number, what);
    EXPECT_TRUE(inherited.empty()) << "the child inherited" << listed;

    std::set<pid_t> shared = web_processes();
    ASSERT_EQ(shared.size(), 1u);
    ASSERT_EQ(kill(*shared.begin(), SIGKILL), 0);
    ASSERT_TRUE(spin_until([&] { return page_loads["main"] == 2; })) << "the main page did not reload";
    held.reset();
    lan::lan_stop(*lan_state);

    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    std::string ping = fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
                                   "Content-Length: {}\r\n\r\n{}",
        token, body.size(), body);
    auto answer = loopback_exchange(mcp_port, ping);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << "after the crash: " << answer;
    // Toggled off and on, on the same port, the server answers.
    ASSERT_TRUE(assistant::start_mcp_server(mcp, false, "", 0, hooks, false));
    auto again = assistant::start_mcp_server(mcp, true, token, mcp_port, hooks, false);
    ASSERT_TRUE(again) << again.error();
    answer = loopback_exchange(mcp_port, ping);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << "after the toggle: " << answer;
    EXPECT_TRUE(assistant::start_mcp_server(mcp, false, "", 0, hooks, false));
}

// Configure events of a 240 × 220 window at 300, 200, with the reads after
// each as a window manager mapping it gave them.
TEST(GtkConfigure, the_frame_corner_goes_by_the_window_managers_word_while_the_frame_is_made)
{
    struct Case {
        const char* name;
        host::ConfigureReading reading;
        std::optional<std::pair<int, int>> corner;
    };
    using host::ConfigureReading;
    // From the window manager, reparented; the event's x, y, width and
    // height; the frame's x, y, width and height; the client's origin.
    const std::vector<Case> cases = {
        { "the frame just made, smaller than the window", ConfigureReading { true, true, 300, 200, 240, 220, 0, 0, 1, 1, 300, 200 },
            std::nullopt },
        { "the window manager's word, the frame not yet moved", ConfigureReading { true, true, 300, 200, 240, 220, 0, 0, 240, 220, 0, 0 },
            std::pair { 300, 200 } },
        { "the window manager's word, all settled", ConfigureReading { true, true, 300, 200, 240, 220, 300, 200, 240, 220, 300, 200 },
            std::pair { 300, 200 } },
        { "the window manager's word in a frame with borders and a title bar",
            ConfigureReading { true, true, 305, 230, 240, 220, 300, 200, 250, 255, 305, 230 }, std::pair { 300, 200 } },
        { "the server's event in a frame, settled", ConfigureReading { false, true, 0, 0, 240, 220, 300, 200, 240, 220, 300, 200 },
            std::nullopt },
        { "the server's event in a frame not yet moved", ConfigureReading { false, true, 0, 0, 240, 220, 0, 0, 240, 220, 0, 0 },
            std::nullopt },
        { "the server's event on the root, before the frame",
            ConfigureReading { false, false, 300, 200, 240, 220, 300, 200, 240, 220, 300, 200 }, std::pair { 300, 200 } },
        { "the server's event on the root, the reads behind", ConfigureReading { false, false, 300, 200, 240, 220, 0, 0, 240, 220, 0, 0 },
            std::pair { 300, 200 } },
    };
    for (const auto& test : cases)
        EXPECT_EQ(host::configured_frame_corner(test.reading), test.corner) << test.name;
}

// A StatusNotifierWatcher of our own on the private bus: it records every
// item that registers, and calls the item as a panel would.
class WatcherDouble {
public:
    WatcherDouble()
        : m_double("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
            <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
            <property name="ProtocolVersion" type="i" access="read"/>
          </interface></node>)xml",
            table(), this)
    {
    }

    const std::vector<std::pair<std::string, std::string>>& registrations() const { return m_registrations; }

    // Calls the item's method and runs the loop until it answers.
    GVariant* call(const std::string& service, const char* path, const char* interface, const char* method, GVariant* parameters)
    {
        struct Pending {
            GVariant* reply = nullptr;
            bool done = false;
        } pending;
        g_dbus_connection_call(
            m_double.bus(), service.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Pending*>(data);
                answer->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                answer->done = true;
            },
            &pending);
        spin_until([&] { return pending.done; });
        return pending.reply;
    }

    // The item's whole menu tree (ia{sv}av), owned by the caller; nothing
    // when the item did not answer.
    GVariant* menu_layout(const std::string& service)
    {
        GVariant* reply = call(
            service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (!reply)
            return nullptr;
        guint32 revision = 0;
        GVariant* layout = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
        g_variant_unref(reply);
        return layout;
    }

    // A left click on the item at (x, y), as a panel reports it; the
    // secondary activation is a middle click.
    GVariant* activate(const std::string& service, int x, int y, const char* method = "Activate")
    {
        return call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", x, y));
    }

    // A click on the menu entry `id`.
    GVariant* click_menu_entry(const std::string& service, gint32 id)
    {
        return call(
            service, "/MenuBar", "com.canonical.dbusmenu", "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    }

private:
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        static_cast<WatcherDouble*>(data)->m_registrations.emplace_back(sender, service);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer)
    {
        if (g_strcmp0(name, "ProtocolVersion") == 0)
            return g_variant_new_int32(0);
        return g_variant_new_boolean(TRUE);
    }

    static const GDBusInterfaceVTable& table()
    {
        static const GDBusInterfaceVTable vtable { on_call, on_property, nullptr, {} };
        return vtable;
    }

    std::vector<std::pair<std::string, std::string>> m_registrations;
    // Last: calls may arrive once it is built.
    test_support::BusDouble m_double;
};

std::string png_of_size(int width, int height)
{
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(image, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(image);
    std::string png(buffer, size);
    g_free(buffer);
    return png;
}

// Label, type and toggle state of each entry of a dbusmenu layout, depth first.
void flatten(GVariant* node, std::vector<std::string>& out)
{
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    const char* label = "";
    const char* type = "";
    gint32 toggle = -1;
    g_variant_lookup(properties, "label", "&s", &label);
    g_variant_lookup(properties, "type", "&s", &type);
    g_variant_lookup(properties, "toggle-state", "i", &toggle);
    if (id != 0)
        out.push_back(fmt::format("{}|{}|{}", label, type, toggle));
    for (gsize index = 0; index < g_variant_n_children(children); ++index) {
        GVariant* child = g_variant_get_child_value(children, index);
        GVariant* inner = g_variant_get_variant(child);
        flatten(inner, out);
        g_variant_unref(inner);
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
}

// The dbusmenu id of the entry with this label.
std::optional<gint32> menu_id(GVariant* node, std::string_view wanted)
{
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    const char* label = nullptr;
    std::optional<gint32> found;
    if (g_variant_lookup(properties, "label", "&s", &label) && wanted == label)
        found = id;
    for (gsize index = 0; !found && index < g_variant_n_children(children); ++index) {
        GVariant* child = g_variant_get_child_value(children, index);
        GVariant* inner = g_variant_get_variant(child);
        found = menu_id(inner, wanted);
        g_variant_unref(inner);
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return found;
}

TEST_F(GtkDisplay, tray_item_registers_serves_its_menu_and_reports_clicks)
{
    WatcherDouble watcher;
    using Kind = host::TrayMenuItem::Kind;
    host::Tray& tray = app->backend().tray();
    std::vector<host::TrayClick> clicks;
    std::vector<std::string> picks;
    tray.on_click([&](const host::TrayClick& click) { clicks.push_back(click); });
    tray.on_menu_pick([&](const std::string& id) { picks.push_back(id); });
    host::TrayMenuItem more { Kind::Submenu, "more", "More", true, false, {} };
    more.children = { { Kind::Normal, "quit", "Quit", true, false, {} } };
    host::TrayMenuItem locked { Kind::Submenu, "locked", "Locked", false, false, {} };
    locked.children = { { Kind::Normal, "reset", "Reset", true, false, {} } };
    tray.set_menu({ { Kind::Normal, "show", "Show", true, false, {} }, { Kind::Check, "capture", "Capture", true, true, {} },
        { Kind::Separator, "", "", true, false, {} }, more, locked });
    EXPECT_FALSE(tray.set_icon_png("not a png"));
    ASSERT_TRUE(tray.set_icon_png(png_of_size(22, 20)));
    tray.set_tooltip("Trovane");

    ASSERT_TRUE(spin_until([&] { return !watcher.registrations().empty(); })) << "the item never registered";
    auto [sender, service] = watcher.registrations().front();
    EXPECT_EQ(service, fmt::format("org.kde.StatusNotifierItem-{}-1", getpid()));

    GVariant* pixmap = watcher.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"));
    ASSERT_TRUE(pixmap);
    GVariant* images = nullptr;
    g_variant_get(pixmap, "(v)", &images);
    ASSERT_EQ(g_variant_n_children(images), 1u);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(images, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 22);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(g_variant_n_children(bytes), 22u * 20u * 4u);
    // ARGB, big-endian: opaque, then 0x33 0x66 0xcc.
    const guchar* argb = static_cast<const guchar*>(g_variant_get_data(bytes));
    EXPECT_EQ((std::vector<int> { argb[0], argb[1], argb[2], argb[3] }), (std::vector<int> { 0xff, 0x33, 0x66, 0xcc }));
    g_variant_unref(bytes);
    g_variant_unref(images);
    g_variant_unref(pixmap);

    GVariant* layout = watcher.menu_layout(service);
    ASSERT_TRUE(layout);
    std::vector<std::string> entries;
    flatten(layout, entries);
    EXPECT_EQ(entries,
        (std::vector<std::string> { "Show||-1", "Capture||1", "|separator|-1", "More||-1", "Quit||-1", "Locked||-1", "Reset||-1" }));
    auto quit = menu_id(layout, "Quit");
    auto reset = menu_id(layout, "Reset");
    ASSERT_TRUE(quit && reset);
    g_variant_unref(layout);

    // A click inside the disabled submenu is not a pick; the one after it is.
    for (gint32 entry : { *reset, *quit }) {
        GVariant* event = watcher.click_menu_entry(service, entry);
        ASSERT_TRUE(event);
        g_variant_unref(event);
    }
    for (const char* method : { "Activate", "SecondaryActivate" }) {
        GVariant* activate = watcher.activate(service, 1234, 5, method);
        ASSERT_TRUE(activate) << method;
        g_variant_unref(activate);
    }
    ASSERT_TRUE(spin_until([&] { return !picks.empty() && clicks.size() == 2; }));
    EXPECT_EQ(picks, (std::vector<std::string> { "quit" }));
    EXPECT_EQ(clicks.front().point, (host::PhysicalPosition { 1234, 5 }));
    EXPECT_FALSE(clicks.front().icon_rect);
    EXPECT_EQ(clicks.front().button, host::TrayButton::Left);
    EXPECT_EQ(clicks.back().point, (host::PhysicalPosition { 1234, 5 }));
    EXPECT_EQ(clicks.back().button, host::TrayButton::Middle);
}

// The item's IconPixmap images as (width, height, ARGB bytes).
std::vector<std::tuple<int, int, std::vector<uint8_t>>> icon_pixmaps(WatcherDouble& watcher, const std::string& service)
{
    std::vector<std::tuple<int, int, std::vector<uint8_t>>> found;
    GVariant* reply = watcher.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"));
    if (!reply)
        return found;
    GVariant* images = nullptr;
    g_variant_get(reply, "(v)", &images);
    for (gsize index = 0; index < g_variant_n_children(images); ++index) {
        gint32 width = 0;
        gint32 height = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(images, index, "(ii@ay)", &width, &height, &bytes);
        const auto* data = static_cast<const uint8_t*>(g_variant_get_data(bytes));
        found.emplace_back(width, height, std::vector<uint8_t>(data, data + g_variant_n_children(bytes)));
        g_variant_unref(bytes);
    }
    g_variant_unref(images);
    g_variant_unref(reply);
    return found;
}

TEST_F(GtkDisplay, a_title_badge_reaches_the_item_as_its_pixmap)
{
    WatcherDouble watcher;
    ASSERT_TRUE(windows::build_tray_menu(*app));
    ASSERT_TRUE(windows::build_tray_icon(*app, { windows::TRAY_ICON_ID, "Trovane", false, false, {} }));
    ASSERT_TRUE(spin_until([&] { return !watcher.registrations().empty(); })) << "the item never registered";
    auto service = watcher.registrations().front().second;

    ASSERT_TRUE(windows::set_tray_title_badge(*app, "0:09"));
    auto rgba = windows::render_tray_badge(9, 0xeb5050);
    std::vector<uint8_t> argb(rgba.size());
    for (size_t at = 0; at < rgba.size(); at += 4) {
        argb[at] = rgba[at + 3];
        argb[at + 1] = rgba[at];
        argb[at + 2] = rgba[at + 1];
        argb[at + 3] = rgba[at + 2];
    }
    auto pixmaps = icon_pixmaps(watcher, service);
    ASSERT_EQ(pixmaps.size(), 1u);
    EXPECT_EQ(std::get<0>(pixmaps[0]), 32);
    EXPECT_EQ(std::get<1>(pixmaps[0]), 32);
    EXPECT_TRUE(std::get<2>(pixmaps[0]) == argb) << "the pixmap is not the badge of 9";

    ASSERT_TRUE(windows::set_tray_title_badge(*app, ""));
    pixmaps = icon_pixmaps(watcher, service);
    ASSERT_EQ(pixmaps.size(), 1u);
    EXPECT_NE(std::get<0>(pixmaps[0]), 32) << "the plain icon did not come back";
}

TEST_F(GtkDisplay, the_item_registers_again_when_the_watcher_comes_back)
{
    auto watcher = std::make_unique<WatcherDouble>();
    ASSERT_TRUE(windows::build_tray_menu(*app));
    ASSERT_TRUE(windows::build_tray_icon(*app, { windows::TRAY_ICON_ID, "Trovane", false, false, {} }));
    ASSERT_TRUE(spin_until([&] { return !watcher->registrations().empty(); })) << "the item never registered";
    auto service = watcher->registrations().front().second;

    watcher.reset();
    watcher = std::make_unique<WatcherDouble>();
    ASSERT_TRUE(spin_until([&] { return !watcher->registrations().empty(); })) << "no registration with the new watcher";
    EXPECT_EQ(watcher->registrations().front().second, service);
    EXPECT_EQ(icon_pixmaps(*watcher, service).size(), 1u);
}

TEST_F(GtkDisplay, hotkey_fires_on_sent_keys_with_or_without_num_lock)
{
    host::GlobalHotkeys& hotkeys = app->backend().hotkeys();
    std::vector<host::HotkeyState> seen;
    ASSERT_TRUE(hotkeys.register_shortcut("ctrl+alt+super+KeyW", [&](host::HotkeyState state) { seen.push_back(state); }));

    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+super+w" }));
    ASSERT_TRUE(spin_until([&] { return seen.size() >= 2; })) << "the grab saw " << seen.size() << " events";
    EXPECT_EQ(seen, (std::vector { host::HotkeyState::Pressed, host::HotkeyState::Released }));

    seen.clear();
    ASSERT_TRUE(run({ "xdotool", "key", "Num_Lock", "ctrl+alt+super+w", "Num_Lock" }));
    ASSERT_TRUE(spin_until([&] { return seen.size() >= 2; })) << "with NumLock on the grab saw " << seen.size() << " events";

    hotkeys.unregister_shortcut("ctrl+alt+super+KeyW");
    EXPECT_FALSE(hotkeys.is_registered("ctrl+alt+super+KeyW"));
}

TEST_F(GtkDisplay, hotkeys_held_elsewhere_or_unreadable_fail_with_their_text)
{
    host::GlobalHotkeys& hotkeys = app->backend().hotkeys();
    auto unreadable = hotkeys.register_shortcut("ctrl+alt+KeyWW", {});
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().find("cannot be read"), std::string::npos) << unreadable.error();

    // Another X client holds ctrl+alt+T first.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    ::Window root = DefaultRootWindow(other);
    KeyCode code = XKeysymToKeycode(other, XK_t);
    XGrabKey(other, code, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    auto taken = hotkeys.register_shortcut("ctrl+alt+KeyT", {});
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), host::shortcut_taken_text("ctrl+alt+KeyT"));
    EXPECT_FALSE(hotkeys.is_registered("ctrl+alt+KeyT"));
    XCloseDisplay(other);

    // Once the other client is gone, the combination is free, and a failed
    // attempt left no half grab behind.
    ASSERT_TRUE(hotkeys.register_shortcut("ctrl+alt+KeyT", {}));
    auto again = hotkeys.register_shortcut("ctrl+alt+KeyT", {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), host::shortcut_duplicate_text("ctrl+alt+KeyT"));
    hotkeys.unregister_all();
}

TEST_F(GtkDisplay, clipboard_round_trips_text_html_and_images)
{
    platform::Clipboard& clipboard = app->backend().clipboard();
    uint64_t before = clipboard.sequence_number();
    ASSERT_TRUE(clipboard.write_text("hola"));
    EXPECT_EQ(clipboard.read_text().value(), "hola");
    ASSERT_TRUE(spin_until([&] { return clipboard.sequence_number() > before; })) << "no change was seen";

    ASSERT_TRUE(clipboard.write_html("<b>hola</b>", "hola"));
    EXPECT_EQ(clipboard.read_html().value(), "<b>hola</b>");
    EXPECT_EQ(clipboard.read_text().value(), "hola");

    EXPECT_FALSE(clipboard.write_png("not a png"));
    ASSERT_TRUE(clipboard.write_png(png_of_size(3, 2)));
    auto png = clipboard.read_png();
    ASSERT_TRUE(png && *png);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>((*png)->data()), (*png)->size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_TRUE(image);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 3);
    EXPECT_EQ(gdk_pixbuf_get_height(image), 2);
    g_object_unref(loader);
}

// A notification server of our own on the private bus.
TEST_F(GtkDisplay, notifications_reach_the_notification_server)
{
    const char* xml = R"xml(<node><interface name="org.freedesktop.Notifications">
        <method name="Notify">
          <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
          <arg type="u" direction="out"/>
        </method>
        <method name="CloseNotification"><arg type="u" direction="in"/></method>
      </interface></node>)xml";
    struct Seen {
        std::vector<std::string> notified;
        std::vector<guint32> closed;
    } seen;
    static const GDBusInterfaceVTable table {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
            auto* recorded = static_cast<Seen*>(data);
            if (g_strcmp0(method, "Notify") == 0) {
                const char* sender = nullptr;
                const char* summary = nullptr;
                const char* body = nullptr;
                gint32 timeout = 0;
                g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &sender, nullptr, nullptr, &summary, &body, nullptr, nullptr, &timeout);
                recorded->notified.push_back(fmt::format("{}|{}|{}|{}", sender, summary, body, timeout));
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 41u));
                return;
            }
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            recorded->closed.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}
    };
    test_support::BusDouble server("org.freedesktop.Notifications", "/org/freedesktop/Notifications", xml, table, &seen);

    // Notify answers on the notifier's thread, the close blocks its caller;
    // the server answers on this thread.
    std::optional<tl::expected<uint32_t, std::string>> shown;
    std::atomic<bool> answered { false };
    app->backend().notifier().show({ "Trovane", "Alarma", "Son las 7", "", 5000 }, [&](tl::expected<uint32_t, std::string> answer) {
        shown = std::move(answer);
        answered = true;
    });
    ASSERT_TRUE(spin_until([&] { return answered.load(); }));
    std::optional<tl::expected<void, std::string>> closed;
    std::atomic<bool> finished { false };
    std::jthread caller([&] {
        closed = app->backend().notifier().close(41);
        finished = true;
    });
    ASSERT_TRUE(spin_until([&] { return finished.load(); }));
    caller.join();
    ASSERT_TRUE(shown && *shown) << (shown ? shown->error() : "");
    EXPECT_EQ(**shown, 41u);
    EXPECT_TRUE(closed && *closed);
    EXPECT_EQ(seen.notified, (std::vector<std::string> { "Trovane|Alarma|Son las 7|5000" }));
    EXPECT_EQ(seen.closed, (std::vector<guint32> { 41 }));
}

TEST_F(GtkDisplay, file_pickers_answer_the_choice_or_a_cancel)
{
    shell_test::TempFolder scratch("trovane-picker-");
    const auto& folder = scratch.path();
    struct Case {
        platform::PickerKind kind;
        std::string keys;
        std::optional<std::vector<std::filesystem::path>> expected;
    };
    const std::vector<Case> cases = {
        { platform::PickerKind::OpenFile, "Escape", std::nullopt },
        { platform::PickerKind::SaveFile, "Return", std::vector { folder / "notes.txt" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.keys);
        platform::PickerOptions options;
        options.kind = test.kind;
        options.title = "Trovane picker";
        options.folder = folder;
        options.file_name = "notes.txt";
        options.filters = { { "Text", { "txt" } } };
        bool answered = false;
        std::optional<std::vector<std::filesystem::path>> chosen;
        app->backend().dialogs().pick(options, [&](std::optional<std::vector<std::filesystem::path>> answer) {
            answered = true;
            chosen = std::move(answer);
        });
        std::optional<std::string> id;
        ASSERT_TRUE(spin_until([&] { return (id = visible_window_named("Trovane picker")).has_value(); })) << "no dialog";
        // The dialog takes keys once it is mapped and focused.
        ASSERT_TRUE(spin_until([&] {
            run({ "xdotool", "windowfocus", "--sync", *id });
            return run({ "xdotool", "getwindowfocus" }).value_or("").starts_with(*id);
        }));
        ASSERT_TRUE(run({ "xdotool", "key", "--window", *id, test.keys }));
        ASSERT_TRUE(spin_until([&] { return answered; })) << "the picker never answered";
        EXPECT_EQ(chosen, test.expected);
    }
}

// Without a StatusNotifierWatcher the icon goes to the XEmbed tray, which
// tells where the icon is; a click on it reports that rectangle.
TEST_F(GtkDisplay, without_a_watcher_the_xembed_icon_gives_its_rectangle)
{
    gchar* argv[] = { const_cast<gchar*>("trayer"), const_cast<gchar*>("--edge"), const_cast<gchar*>("bottom"),
        const_cast<gchar*>("--align"), const_cast<gchar*>("right"), const_cast<gchar*>("--width"), const_cast<gchar*>("10"), nullptr };
    GPid tray_host = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
        &tray_host, nullptr));
    host::Tray& tray = app->backend().tray();
    std::vector<host::TrayClick> clicks;
    tray.on_click([&](const host::TrayClick& click) { clicks.push_back(click); });
    ASSERT_TRUE(tray.set_icon_png(png_of_size(16, 16)));

    std::optional<host::PhysicalRect> rect;
    // Until the tray has placed it the icon is a 1×1 window at the origin.
    bool embedded = spin_until([&] { return (rect = tray.icon_rect()) && rect->size.width > 1 && rect->size.height > 1; });
    if (embedded) {
        int x = rect->position.x + static_cast<int>(rect->size.width / 2);
        int y = rect->position.y + static_cast<int>(rect->size.height / 2);
        ASSERT_TRUE(run({ "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1" }));
        EXPECT_TRUE(spin_until([&] { return !clicks.empty(); })) << "the click did not arrive";
    }
    kill(tray_host, SIGTERM);
    g_spawn_close_pid(tray_host);
    ASSERT_TRUE(embedded) << "the icon never sat in the XEmbed tray";
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].icon_rect, rect);
    EXPECT_EQ(clicks[0].point,
        (host::PhysicalPosition { rect->position.x + static_cast<int32_t>(rect->size.width / 2),
            rect->position.y + static_cast<int32_t>(rect->size.height / 2) }));
}

// The program itself on the gtk back end (its path in TROVANE_BINARY), seen
// from a StatusNotifierWatcher double: the item registers, Activate(x, y)
// toggles the popover and shows it hanging from that point, the menu's
// "Mostrar" shows it and "Salir" ends the program with 0.
class Program {
public:
    // `stores`: store files to begin with, by file name, beside the accepted terms.
    explicit Program(const std::string& binary, const std::map<std::string, std::string>& stores = {})
    {
        auto config = config_folder();
        std::filesystem::create_directories(config);
        // Terms not yet accepted would pin the popover.
        std::ofstream(config / "legal.json") << R"({"data":{"acceptedVersion":"1.5"}})";
        for (const auto& [name, text] : stores)
            std::ofstream(config / name) << text;
        gchar** environment = g_get_environ();
        for (auto [name, sub] : { std::pair { "APPDATA", "appdata" }, { "LOCALAPPDATA", "local" }, { "XDG_RUNTIME_DIR", "runtime" },
                 { "XDG_DATA_HOME", "data" }, { "XDG_CONFIG_HOME", "config" } }) {
            std::filesystem::create_directories(m_folder.path() / sub);
            environment = g_environ_setenv(environment, name, (m_folder.path() / sub).c_str(), TRUE);
        }
        gchar* argv[] = { const_cast<gchar*>(binary.c_str()), const_cast<gchar*>("--host=gtk"), nullptr };
        m_started = g_spawn_async(nullptr, argv, environment,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
            &m_pid, nullptr);
        g_strfreev(environment);
        if (m_started)
            g_child_watch_add(m_pid, on_exit, this);
    }

    ~Program()
    {
        if (m_started && !m_status) {
            kill(m_pid, SIGKILL);
            spin_until([this] { return m_status.has_value(); }, std::chrono::seconds(10));
        }
    }

    bool started() const { return m_started; }
    GPid pid() const { return m_pid; }
    std::filesystem::path config_folder() const { return m_folder.path() / "appdata" / "com.quorvantel.trovane" / "config"; }
    const std::optional<gint>& status() const { return m_status; }

    // The X window whose role is the label "main".
    std::optional<std::string> main_window() const
    {
        auto found = run({ "xdotool", "search", "--pid", std::to_string(m_pid), "." });
        if (!found)
            return std::nullopt;
        std::istringstream ids(*found);
        std::string id;
        while (std::getline(ids, id)) {
            auto role = run({ "xprop", "-id", id, "WM_WINDOW_ROLE" });
            if (role && role->find("= \"main\"") != std::string::npos)
                return id;
        }
        return std::nullopt;
    }

    // Nothing logged for half a second: the window manager's focus changes
    // have settled, and the last hide is past the 200 ms in which the toggle
    // ignores a click.
    bool log_quiet() const
    {
        auto before = log_size();
        spin_for(std::chrono::milliseconds(500));
        return log_size() == before;
    }

private:
    std::uintmax_t log_size() const
    {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(m_folder.path() / "local", error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename() == "trovane.log")
                return std::filesystem::file_size(it->path(), error);
        }
        return 0;
    }

    static void on_exit(GPid pid, gint status, gpointer data)
    {
        static_cast<Program*>(data)->m_status = status;
        g_spawn_close_pid(pid);
    }

    shell_test::TempFolder m_folder { "trovane-program-" };
    GPid m_pid = 0;
    bool m_started = false;
    std::optional<gint> m_status;
};

bool viewable(const std::string& window)
{
    auto info = run({ "xwininfo", "-id", window });
    return info && info->find("Map State: IsViewable") != std::string::npos;
}

// Sticky notes stuck at remembered places open there at start, and their
// pages, reading where their windows are while the window manager maps them,
// remember those same places, also once a crash of their web process has
// rebuilt their views.
TEST(GtkProgram, sticky_notes_opened_at_their_remembered_places_keep_remembering_them)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!own_display() || !binary)
        GTEST_SKIP() << "no private display or no TROVANE_BINARY (run as the ctest gtk_program_tray)";
    constexpr int NOTES = 8;
    auto place = [](int index) { return std::pair(300L + 60 * index, 200L + 40 * index); };
    nlohmann::json tabs = nlohmann::json::array();
    nlohmann::json open = nlohmann::json::object();
    for (int index = 0; index < NOTES; ++index) {
        tabs.push_back({ { "id", fmt::format("n{}", index) }, { "title", fmt::format("nota {}", index) }, { "text", "hola" } });
        open[fmt::format("n{}", index)] = { { "w", 240 }, { "h", 220 }, { "x", place(index).first }, { "y", place(index).second } };
    }
    Program program(binary,
        { { "note.data.json", nlohmann::json { { "data", { { "tabs", tabs } } } }.dump() },
            { "note.stickies.json", nlohmann::json { { "data", { { "version", 2 }, { "open", open } } } }.dump() } });
    ASSERT_TRUE(program.started());
    for (int index = 0; index < NOTES; ++index) {
        std::optional<std::string> note;
        ASSERT_TRUE(
            spin_until([&] { return (note = visible_window_named(fmt::format("nota {}", index))).has_value(); }, std::chrono::seconds(30)))
            << "note " << index << " did not appear";
        auto info = window_info(*note);
        EXPECT_EQ(std::pair(info["Absolute upper-left X"], info["Absolute upper-left Y"]), place(index)) << "note " << index;
    }
    // Each page stores its place 400 ms after its window last moved.
    auto expect_remembered = [&](const char* when) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        spin_until([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(10));
        std::ifstream in(program.config_folder() / "note.stickies.json");
        std::stringstream text;
        text << in.rdbuf();
        auto stored = nlohmann::json::parse(text.str(), nullptr, false);
        for (int index = 0; index < NOTES; ++index) {
            auto entry = stored["data"]["open"][fmt::format("n{}", index)];
            EXPECT_EQ(std::pair(entry.value("x", -1L), entry.value("y", -1L)), place(index))
                << when << ", note " << index << ": " << entry.dump();
            if (auto note = visible_window_named(fmt::format("nota {}", index))) {
                auto info = window_info(*note);
                EXPECT_EQ(std::pair(info["Absolute upper-left X"], info["Absolute upper-left Y"]), place(index))
                    << when << ", note " << index << " on screen";
            } else {
                ADD_FAILURE() << when << ", note " << index << " is not on screen";
            }
        }
    };
    expect_remembered("at start");

    // The notes' views are rebuilt after a crash of their web process.
    std::set<pid_t> shared = web_processes(program.pid());
    ASSERT_EQ(shared.size(), 1u);
    ASSERT_EQ(kill(*shared.begin(), SIGKILL), 0);
    ASSERT_TRUE(spin_until([&] {
        auto now = web_processes(program.pid());
        return now.size() == 1 && !now.contains(*shared.begin());
    })) << "no web process came back";
    expect_remembered("after the crash");
}

TEST(GtkProgram, status_notifier_clicks_and_menu_drive_the_popover)
{
    const char* binary = std::getenv("TROVANE_BINARY");
    if (!own_display() || !binary)
        GTEST_SKIP() << "no private display or no TROVANE_BINARY (run as the ctest gtk_program_tray)";
    WatcherDouble watcher;
    Program program(binary);
    ASSERT_TRUE(program.started());
    std::string service = fmt::format("org.kde.StatusNotifierItem-{}-1", program.pid());
    ASSERT_TRUE(spin_until([&] {
        for (auto& [sender, name] : watcher.registrations()) {
            if (name == service)
                return true;
        }
        return false;
    })) << "the program's item never registered";
    std::optional<std::string> window;
    ASSERT_TRUE(spin_until([&] { return (window = program.main_window()) && viewable(*window); })) << "the popover was not shown at start";

    auto activate = [&](int x, int y) {
        GVariant* reply = watcher.activate(service, x, y);
        ASSERT_TRUE(reply);
        g_variant_unref(reply);
    };
    // A click on the visible popover's icon puts it away; the next one brings
    // it up below the 1×1 anchor at the click point (a panel at the top). On
    // a busy machine a blur of the window manager's may come after the 250 ms
    // grace and put it away first, so the first click is sent only while the
    // popover is up.
    constexpr host::PhysicalPosition click { 900, 6 };
    auto put_away = [&] {
        if (viewable(*window)) {
            activate(click.x, click.y);
            if (!spin_until([&] { return !viewable(*window); }))
                return false;
        }
        return program.log_quiet() && !viewable(*window);
    };
    bool away = false;
    for (int attempt = 0; attempt < 5 && !away; ++attempt)
        away = put_away();
    ASSERT_TRUE(away) << "Activate did not hide the popover";
    activate(click.x, click.y);
    ASSERT_TRUE(spin_until([&] { return viewable(*window); })) << "Activate did not show the popover";

    auto root = run({ "xwininfo", "-root" });
    ASSERT_TRUE(root);
    auto screen = test_support::xwininfo_fields(*root);
    host::Monitor monitor;
    monitor.size = { static_cast<uint32_t>(screen["Width"]), static_cast<uint32_t>(screen["Height"]) };
    monitor.work_size = monitor.size;
    std::pair<long, long> actual;
    std::pair<long, long> expected;
    bool placed = spin_until(
        [&] {
            auto info = window_info(*window);
            auto placement = windows::place_near_tray(
                { click, { 1, 1 } }, monitor, { static_cast<double>(info["Width"]), static_cast<double>(info["Height"]) });
            actual = { info["Absolute upper-left X"], info["Absolute upper-left Y"] };
            expected = { windows::physical_coordinate(placement.visible.x, 1.0), windows::physical_coordinate(placement.visible.y, 1.0) };
            return actual == expected;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(placed) << "the popover is at " << actual.first << "," << actual.second << ", the rule puts it at " << expected.first << ","
                        << expected.second;

    GVariant* layout = watcher.menu_layout(service);
    ASSERT_TRUE(layout);
    // The menu speaks the native-text language: Spanish or English.
    auto show = menu_id(layout, "Mostrar");
    if (!show)
        show = menu_id(layout, "Show");
    auto quit = menu_id(layout, "Salir");
    if (!quit)
        quit = menu_id(layout, "Quit");
    g_variant_unref(layout);
    ASSERT_TRUE(show && quit) << "the menu has no show or quit item";
    auto pick = [&](gint32 id) {
        GVariant* reply = watcher.click_menu_entry(service, id);
        ASSERT_TRUE(reply);
        g_variant_unref(reply);
    };

    activate(click.x, click.y);
    ASSERT_TRUE(spin_until([&] { return !viewable(*window); })) << "Activate did not hide the popover";
    pick(*show);
    EXPECT_TRUE(spin_until([&] { return viewable(*window); })) << "«Mostrar» did not show the popover";
    pick(*quit);
    ASSERT_TRUE(spin_until([&] { return program.status().has_value(); })) << "«Salir» did not end the program";
    EXPECT_TRUE(g_spawn_check_wait_status(*program.status(), nullptr)) << "the program ended with status " << *program.status();
}

} // namespace
