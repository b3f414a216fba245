/*
 * Tests how the end of a desktop session is recognised and how a shutdown is held up while work is
 * saved. Plain checks on hand-made signs come first. The LogindBus tests then use a SessionWatch
 * on a private bus, where FakeDesktop plays logind and the session manager from its own thread,
 * and they are skipped when that bus is absent. A test that needs the double makes it first and
 * checks that it is ready, then makes the watch. Signals go out through the double's connection,
 * and the test iterates its main context until the watch shows them.
 */
#include "../shell/test_folders.h"
#include "platform/session.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using platform::SessionSigns;
using shell_test::ScopedEnv;

namespace {

TEST(SessionEnd, judged_from_logind_and_the_session_manager)
{
    struct Case {
        const char* name;
        SessionSigns signs;
        bool ending;
        std::string_view source;
    };
    // The signs are, in order, the logind state, the shutdown flag and the session manager's word.
    // Either flag ends the session by itself: { std::nullopt, true, false } is ending although no
    // state is known. A state such as "lingering" counts as not ending, and the source is then
    // empty.
    const std::vector<Case> cases = {
        { "no logind", {}, false, "" },
        { "active", { "active", false, false }, false, "" },
        { "online", { "online", false, false }, false, "" },
        { "closing", { "closing", false, false }, true, "logind" },
        { "shutdown under way", { "active", true, false }, true, "logind" },
        { "shutdown without a session", { std::nullopt, true, false }, true, "logind" },
        { "session manager ended it", { "active", false, true }, true, "gestor de sesión" },
        { "unknown state", { "lingering", false, false }, false, "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(platform::session_is_ending(test.signs), test.ending);
        EXPECT_EQ(platform::session_end_source(test.signs), test.source);
    }
}

TEST(SessionEnd, no_bus_means_not_ending)
{
    // No connection can be made to this path, so the test needs no private bus. The calls below
    // must still return normally, with no state and a delay that is not held.
    platform::SessionWatch watch({ "unix:path=/nonexistent/trovane-bus", "unix:path=/nonexistent/trovane-bus" });
    watch.start();
    auto signs = watch.signs();
    EXPECT_EQ(signs.state, std::nullopt);
    EXPECT_FALSE(watch.session_is_ending());
    EXPECT_FALSE(watch.delay_shutdown("Trovane", "saving").held());
}

// logind and the session manager on a private bus, served on a thread of
// their own so the watch's blocking calls get answers.
class FakeDesktop {
public:
    // Set once, before the thread starts, so the serving thread reads it without the lock. The
    // tests fill the fields by position: { "closing", false, false } is a closing session that
    // GetSessionByPID refuses to find.
    struct Settings {
        std::string state = "active";
        bool answers_by_pid = true;
        bool preparing_for_shutdown = false;
    };

    FakeDesktop(std::string address, Settings settings)
        : m_address(std::move(address))
        , m_settings(std::move(settings))
    {
        // The thread starts in the constructor's body, when the members are already initialised.
        // Waiting for the promise makes what the thread has set up, such as m_loop and m_bus,
        // visible to the test thread before the constructor returns.
        std::promise<bool> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, ready = std::move(ready)]() mutable { serve(ready); });
        m_ready = started.get();
    }
    ~FakeDesktop()
    {
        // The quit is queued on the serving thread's context, not called from here. A direct quit
        // that came before g_main_loop_run would be lost, because running the loop marks it as
        // running; a queued one is dispatched once the loop runs.
        if (m_context)
            g_main_context_invoke(
                m_context,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                m_loop);
        // Joined before the descriptors are closed: with the thread gone, on_method can add no
        // more to the list.
        m_thread.join();
        for (int descriptor : m_inhibitor_ends)
            ::close(descriptor);
    }

    bool ready() const { return m_ready; }

    void emit(const char* path, const char* interface, const char* member, GVariant* parameters)
    {
        // Needs ready() to be true, as there may be no connection otherwise. The null destination
        // makes this a broadcast. A floating parameters value is consumed by the call, so each
        // emission needs a fresh one.
        g_dbus_connection_emit_signal(m_bus, nullptr, path, interface, member, parameters, nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

    // Our ends of the inhibitors handed out: they read end-of-file once the holder closed its end.
    std::vector<int> inhibitor_ends()
    {
        // A copy is returned because the serving thread adds to the list. The descriptors still
        // belong to the double, so a test must neither close them nor use them after the double is
        // gone.
        std::lock_guard guard(m_lock);
        return m_inhibitor_ends;
    }
    std::vector<std::string> inhibit_calls()
    {
        std::lock_guard guard(m_lock);
        return m_inhibit_calls;
    }

private:
    // GDBus checks incoming calls against this XML and refuses unknown methods before on_method
    // runs. The interfaces are registered by position, Manager first and Session second, so their
    // order here matters.
    static constexpr const char* INTROSPECTION = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/></method>
    <property name="PreparingForShutdown" type="b" access="read"/>
    <signal name="PrepareForShutdown"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="State" type="s" access="read"/>
  </interface>
</node>)";
    // One connection owns both names, so its signals pass for logind's and for the session
    // manager's.
    static constexpr std::array<const char*, 2> NAMES = { "org.freedesktop.login1", "org.gnome.SessionManager" };
    static constexpr const char* SESSION_PATH = "/org/freedesktop/login1/session/_33";

    void serve(std::promise<bool>& ready)
    {
        m_context = g_main_context_new();
        // Must precede the registration of the objects: GDBus delivers their calls to the context
        // that is the thread's default at that moment, and the loop below runs this one.
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, FALSE);
        bool ok = connect_and_register();
        // The constructor may return from here on. A call that arrives before the loop runs waits
        // in the context until the loop takes it up.
        ready.set_value(ok);
        if (ok)
            g_main_loop_run(m_loop);
        if (m_bus) {
            // Give the names back before the next double asks for them.
            for (const char* name : NAMES) {
                // The call waits for the bus to answer, so the names are free when the
                // destructor's join returns. The tests with a table make a new double each round,
                // and it would not be ready if a name were still taken.
                GVariant* reply
                    = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "ReleaseName", g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
                if (reply)
                    g_variant_unref(reply);
            }
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
        if (m_node)
            g_dbus_node_info_unref(m_node);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    bool connect_and_register()
    {
        m_bus = g_dbus_connection_new_for_address_sync(m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, nullptr);
        if (!m_bus)
            return false;
        m_node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
        static const GDBusInterfaceVTable vtable = { on_method, on_property, nullptr, { nullptr } };
        // The objects are exported before the names are requested, so a caller that finds a name
        // also finds its objects.
        g_dbus_connection_register_object(m_bus, "/org/freedesktop/login1", m_node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_connection_register_object(m_bus, SESSION_PATH, m_node->interfaces[1], &vtable, this, nullptr, nullptr);
        for (const char* name : NAMES) {
            // Not queued: answer 1 when the name is ours.
            GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
            if (!reply)
                return false;
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
            if (answer != 1)
                return false;
        }
        return true;
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        // Runs on the serving thread. Each path answers the invocation once; an unanswered caller
        // would wait for its timeout. With answers_by_pid off, GetSessionByPID falls through to
        // the last branch and gets NoSessionForPID.
        auto* self = static_cast<FakeDesktop*>(data);
        std::string name(method);
        if (name == "GetSessionByPID" && self->m_settings.answers_by_pid) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", SESSION_PATH));
        } else if (name == "GetSession") {
            const gchar* id = nullptr;
            g_variant_get(parameters, "(&s)", &id);
            // One known id lets the tests set a lookup that succeeds, "3", against one that fails,
            // "9".
            if (std::string_view(id) == "3")
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", SESSION_PATH));
            else
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSuchSession", "no such session");
        } else if (name == "Inhibit") {
            const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
            g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
            int ends[2];
            if (::pipe(ends) != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no pipe");
                return;
            }
            // The list takes over the write end. Once the reply is sent and the list is gone, the
            // caller's copy alone keeps the pipe open, so closing that copy gives end-of-file on
            // ends[0].
            GUnixFDList* list = g_unix_fd_list_new_from_array(&ends[1], 1);
            {
                // Recorded before the reply goes out, so a test finds the call and the pipe end as
                // soon as delay_shutdown has returned with its delay.
                std::lock_guard guard(self->m_lock);
                self->m_inhibit_calls.push_back(fmt_call(what, who, why, mode));
                self->m_inhibitor_ends.push_back(ends[0]);
            }
            // The 0 is an index into the descriptor list, not a descriptor.
            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
            g_object_unref(list);
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSessionForPID", "no session");
        }
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**, gpointer data)
    {
        auto* self = static_cast<FakeDesktop*>(data);
        // The XML declares two properties, so what is not State is PreparingForShutdown.
        if (std::string_view(property) == "State")
            return g_variant_new_string(self->m_settings.state.c_str());
        return g_variant_new_boolean(self->m_settings.preparing_for_shutdown);
    }

    static std::string fmt_call(const char* what, const char* who, const char* why, const char* mode)
    {
        return std::string(what) + "|" + who + "|" + why + "|" + mode;
    }

    std::string m_address;
    Settings m_settings;
    std::thread m_thread;
    bool m_ready = false;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    // Guards the two lists below, filled by the serving thread and read by the test's.
    std::mutex m_lock;
    std::vector<int> m_inhibitor_ends;
    std::vector<std::string> m_inhibit_calls;
};

// The private bus of tests/platform/with-bus.sh.
std::string test_bus()
{
    // The address alone is not enough: it may be that of the user's real session, where the double
    // would claim these names.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return std::getenv("TROVANE_TEST_BUS") && address ? address : "";
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// body.
#define REQUIRE_TEST_BUS()                                                                                                                 \
    if (test_bus().empty())                                                                                                                \
    GTEST_SKIP() << "runs under tests/platform/with-bus.sh"

platform::SessionWatch::Buses both_on_test_bus()
{
    return { test_bus(), test_bus() };
}

// Iterates the calling thread's main context until `done` or the bound.
template<class Done> bool wait_on_context(Done done, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    // The blocking iteration below returns only when a source has something to do. This tick fires
    // every 50 ms, so done and the deadline are checked again even if no signal arrives; without
    // it the wait could outlast its bound.
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    return done();
}

TEST(LogindBus, session_state_decides)
{
    REQUIRE_TEST_BUS();
    struct Case {
        const char* name;
        FakeDesktop::Settings logind;
        std::optional<std::string> session_id;
        std::optional<std::string> state;
        bool ending;
    };
    // The fourth case turns the lookup by process off and gives id 3, so the state can come only
    // through GetSession. With no id, or with 9, neither lookup works: the state is nullopt and
    // the session counts as going on, though the double's own state is closing. In the last case
    // the state stays active and the PreparingForShutdown property alone decides.
    const std::vector<Case> cases = {
        { "active", { "active", true, false }, std::nullopt, "active", false },
        { "online", { "online", true, false }, std::nullopt, "online", false },
        { "closing", { "closing", true, false }, std::nullopt, "closing", true },
        { "closing, found by XDG_SESSION_ID", { "closing", false, false }, "3", "closing", true },
        { "no session for the process", { "closing", false, false }, std::nullopt, std::nullopt, false },
        { "unknown session id", { "closing", false, false }, "9", std::nullopt, false },
        { "shutdown under way", { "active", true, true }, std::nullopt, "active", true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedEnv session_id("XDG_SESSION_ID", test.session_id);
        FakeDesktop logind(test_bus(), test.logind);
        ASSERT_TRUE(logind.ready());
        // Made after the double and therefore destroyed before it. The watch is not started: signs
        // has to find the state without that.
        platform::SessionWatch watch(both_on_test_bus());
        auto signs = watch.signs();
        EXPECT_EQ(signs.state, test.state);
        EXPECT_EQ(platform::session_is_ending(signs), test.ending);
    }
}

TEST(LogindBus, no_logind_on_the_bus_means_not_ending)
{
    REQUIRE_TEST_BUS();
    platform::SessionWatch watch(both_on_test_bus());
    watch.start();
    EXPECT_EQ(watch.signs().state, std::nullopt);
    EXPECT_FALSE(watch.session_is_ending());
    EXPECT_FALSE(watch.delay_shutdown("Quorvantel Trovane", "saving").held());
}

// Emits a signal until the watch shows `seen` (a subscription takes effect
// a little after it is made), iterating this thread's main context.
template<class Seen>
bool emit_until(FakeDesktop& desktop, const char* path, const char* interface, const char* member, GVariant* (*parameters)(), Seen seen)
{
    // Up to 200 ms of waiting follow each signal, so the 20 seconds allow roughly a hundred tries.
    // The parameters come from a function because every emission uses up its value.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen() && std::chrono::steady_clock::now() < deadline) {
        desktop.emit(path, interface, member, parameters());
        wait_on_context(seen, std::chrono::milliseconds(200));
    }
    return seen();
}

TEST(LogindBus, end_signals_are_remembered)
{
    REQUIRE_TEST_BUS();
    struct Case {
        const char* name;
        const char* path;
        const char* interface;
        const char* member;
        GVariant* (*parameters)();
    };
    // EndSession comes from a client's own path, here Client7. The watch is given only the bus
    // addresses, so it has to notice the signal without knowing that path beforehand.
    const std::vector<Case> cases = {
        { "PrepareForShutdown", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown",
            [] { return g_variant_new("(b)", TRUE); } },
        { "EndSession to a client", "/org/gnome/SessionManager/Client7", "org.gnome.SessionManager.ClientPrivate", "EndSession",
            [] { return g_variant_new("(u)", 0u); } },
        { "SessionOver", "/org/gnome/SessionManager", "org.gnome.SessionManager", "SessionOver", [] { return g_variant_new("()"); } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FakeDesktop desktop(test_bus(), {});
        ASSERT_TRUE(desktop.ready());
        platform::SessionWatch watch(both_on_test_bus());
        watch.start();
        // Shows that the watch does not report an end from the outset, so the result below is owed
        // to the signal.
        EXPECT_FALSE(watch.session_is_ending());
        EXPECT_TRUE(
            emit_until(desktop, test.path, test.interface, test.member, test.parameters, [&] { return watch.session_is_ending(); }));
    }
}

TEST(LogindBus, cancelled_shutdown_is_forgotten)
{
    REQUIRE_TEST_BUS();
    FakeDesktop logind(test_bus(), {});
    ASSERT_TRUE(logind.ready());
    platform::SessionWatch watch(both_on_test_bus());
    watch.start();
    const char* path = "/org/freedesktop/login1";
    const char* manager = "org.freedesktop.login1.Manager";
    // The TRUE must be seen first; otherwise the wait for FALSE would pass at once on a watch that
    // had noticed nothing.
    ASSERT_TRUE(emit_until(
        logind, path, manager, "PrepareForShutdown", [] { return g_variant_new("(b)", TRUE); },
        [&] { return watch.signs().preparing_for_shutdown; }));
    EXPECT_TRUE(emit_until(
        logind, path, manager, "PrepareForShutdown", [] { return g_variant_new("(b)", FALSE); },
        [&] { return !watch.signs().preparing_for_shutdown; }));
    EXPECT_FALSE(watch.session_is_ending());
}

TEST(LogindBus, shutdown_delay_is_held_until_released)
{
    REQUIRE_TEST_BUS();
    FakeDesktop logind(test_bus(), {});
    ASSERT_TRUE(logind.ready());
    platform::SessionWatch watch(both_on_test_bus());
    auto delay = watch.delay_shutdown("Quorvantel Trovane", "saving");
    ASSERT_TRUE(delay.held());
    EXPECT_EQ(logind.inhibit_calls(), (std::vector<std::string> { "shutdown|Quorvantel Trovane|saving|delay" }));
    auto ends = logind.inhibitor_ends();
    ASSERT_EQ(ends.size(), 1u);

    pollfd end { ends[0], POLLIN, 0 };
    EXPECT_EQ(::poll(&end, 1, 0), 0) << "held: nothing to read yet";
    delay.release();
    EXPECT_FALSE(delay.held());
    // Closing the last write end wakes poll, which reports a hang-up even though only POLLIN was
    // asked for. The read of 0 bytes then tells end-of-file from data.
    ASSERT_EQ(::poll(&end, 1, 20'000), 1);
    char byte;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "released: end of file";
}

} // namespace
