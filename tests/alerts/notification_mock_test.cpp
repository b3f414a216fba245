#include "../commands/recorded_call.h"
#include "../support/bus_double.h"
#include "../support/test_app.h"
#include "alerts/notifications.h"
#include "commands/command.h"
#include "host/headless/headless_backend.h"

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// The headless back end with the desktop's notifier in place of the
// recording one.
class DbusNotifierBackend final : public host::Backend {
public:
    explicit DbusNotifierBackend(std::string service = "org.freedesktop.Notifications")
        : m_inner(std::vector<host::Monitor> { test_support::full_hd_monitor() }, false)
        , m_notifier(platform::make_dbus_notifier(std::move(service)))
    {
    }

    std::string name() const override { return "headless-dbus-notifier"; }
    std::vector<host::Monitor> monitors() const override { return m_inner.monitors(); }
    host::Tray& tray() override { return m_inner.tray(); }
    host::GlobalHotkeys& hotkeys() override { return m_inner.hotkeys(); }
    platform::Clipboard& clipboard() override { return m_inner.clipboard(); }
    platform::Dialogs& dialogs() override { return m_inner.dialogs(); }
    platform::Notifier& notifier() override { return *m_notifier; }
    void attach(host::App& app) override { m_inner.attach(app); }
    tl::expected<void, std::string> window_created(host::Window& window, const std::string& url) override
    {
        return m_inner.window_created(window, url);
    }
    void window_changed(host::Window& window, host::WindowChange change) override { m_inner.window_changed(window, change); }
    void window_destroyed(const std::string& label) override { m_inner.window_destroyed(label); }

private:
    host::HeadlessBackend m_inner;
    std::unique_ptr<platform::Notifier> m_notifier;
};

struct NotifyCall {
    std::string title;
    std::string body;
    bool operator==(const NotifyCall&) const = default;
};

void PrintTo(const NotifyCall& call, std::ostream* out)
{
    *out << "«" << call.title << "» «" << call.body << "»";
}

// The Notify calls python3-dbusmock's server recorded, oldest first.
std::vector<NotifyCall> recorded_notify_calls()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_TRUE(bus) << (error ? error->message : "");
    g_clear_error(&error);
    if (!bus)
        return {};
    GVariant* reply
        = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
            "GetMethodCalls", g_variant_new("(s)", "Notify"), G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    g_object_unref(bus);
    EXPECT_TRUE(reply) << (error ? error->message : "");
    g_clear_error(&error);
    if (!reply)
        return {};
    std::vector<NotifyCall> calls;
    GVariantIter* list = nullptr;
    g_variant_get(reply, "(a(tav))", &list);
    guint64 stamp = 0;
    GVariantIter* arguments = nullptr;
    while (g_variant_iter_next(list, "(tav)", &stamp, &arguments)) {
        std::vector<std::string> texts;
        GVariant* argument = nullptr;
        while (g_variant_iter_next(arguments, "v", &argument)) {
            texts.push_back(g_variant_is_of_type(argument, G_VARIANT_TYPE_STRING) ? g_variant_get_string(argument, nullptr) : "");
            g_variant_unref(argument);
        }
        g_variant_iter_free(arguments);
        // app_name, replaces_id, app_icon, summary, body, …
        if (texts.size() >= 5)
            calls.push_back({ texts[3], texts[4] });
    }
    g_variant_iter_free(list);
    g_variant_unref(reply);
    return calls;
}

// The events of one name, as they arrive on the notifier's thread.
class EventLog {
public:
    EventLog(host::App& app, const std::string& name)
    {
        app.events().listen_native(name, [this](const std::string&, const cmd::Json& payload) {
            std::lock_guard lock(m_lock);
            m_payloads.push_back(payload);
            m_arrived.notify_all();
        });
    }

    // The first `count` payloads once they are there (a bound only for a broken case).
    std::vector<cmd::Json> wait_for(size_t count)
    {
        std::unique_lock lock(m_lock);
        m_arrived.wait_for(lock, std::chrono::seconds(60), [&] { return m_payloads.size() >= count; });
        return m_payloads;
    }

    std::vector<cmd::Json> now()
    {
        std::lock_guard lock(m_lock);
        return m_payloads;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<cmd::Json> m_payloads;
};

TEST(NotificationMock, a_scheduled_notification_reaches_the_desktop_server)
{
    if (!std::getenv("TROVANE_NOTIFICATION_MOCK"))
        GTEST_SKIP() << "runs under tests/alerts/with-notification-mock.sh";
    auto clock = std::make_shared<host::ManualClock>(2'000'000);
    test_support::TestAppOptions options;
    options.backend = std::make_unique<DbusNotifierBackend>();
    options.clock = clock;
    auto app = test_support::test_app(std::move(options));
    ASSERT_TRUE(app);
    EventLog fired(*app, "notification-fired");

    cmd::Json items = cmd::Json::array({
        { { "id", "pomodoro:phase" }, { "at_ms", 2'000'500 }, { "title", "Pomodoro" }, { "body", "Momento de descansar." } },
        { { "id", "timer:1" }, { "at_ms", 1'999'000 }, { "title", "Temporizador" }, { "body", "Se cumplió el tiempo" } },
    });
    cmd::testing::RecordedCall call("set_scheduled_notifications", cmd::Json { { "items", items } }, app.get());
    ASSERT_TRUE(cmd::invoke_handler(call.message));
    ASSERT_EQ(call.wait(), cmd::testing::ok(nullptr));

    // Each walk hands its items to the notifier; the server's answer comes as the event.
    clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(fired.wait_for(1), (std::vector<cmd::Json> { { { "id", "timer:1" }, { "ok", true } } }));
    EXPECT_EQ(recorded_notify_calls(), (std::vector<NotifyCall> { { "Temporizador", "Se cumplió el tiempo" } }));
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(fired.wait_for(2),
        (std::vector<cmd::Json> { { { "id", "timer:1" }, { "ok", true } }, { { "id", "pomodoro:phase" }, { "ok", true } } }));
    EXPECT_EQ(recorded_notify_calls(),
        (std::vector<NotifyCall> { { "Temporizador", "Se cumplió el tiempo" }, { "Pomodoro", "Momento de descansar." } }));
}

// The Notify method of the servers below, as the notification interface declares it.
constexpr std::string_view NOTIFY_METHOD_XML = R"xml(<method name="Notify">
          <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
          <arg type="u" direction="out"/>
        </method>)xml";

// The notification interface with these methods.
std::string notifications_xml(std::string_view methods)
{
    return R"xml(<node><interface name="org.freedesktop.Notifications">)xml" + std::string(methods) + "</interface></node>";
}

// A notification server on the same bus that answers only when the test
// says so: it keeps every Notify call it receives.
class HeldNotifications {
public:
    static constexpr const char* NAME = "org.trovane.test.HeldNotifications";

    HeldNotifications()
        : m_server(NAME, "/org/freedesktop/Notifications", notifications_xml(NOTIFY_METHOD_XML).c_str(), TABLE, this)
    {
    }
    ~HeldNotifications()
    {
        for (auto* call : m_calls)
            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 0u));
    }

    size_t received() const { return m_calls.size(); }
    // Answers the held calls, oldest first, with the ids 1, 2, …
    void answer_all()
    {
        uint32_t id = 0;
        for (auto* call : m_calls)
            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", ++id));
        m_calls.clear();
    }

private:
    std::vector<GDBusMethodInvocation*> m_calls;
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        static_cast<HeldNotifications*>(data)->m_calls.push_back(invocation);
    }
    static inline const GDBusInterfaceVTable TABLE { &on_call, nullptr, nullptr, {} };
    test_support::BusDouble m_server;
};

// The loop (post_notification) and the clock's thread (a scheduled
// notification) hand their notification over and go on while the server
// has not answered; each answer arrives once it does.
TEST(NotificationMock, a_server_that_does_not_answer_holds_neither_the_loop_nor_the_clock)
{
    if (!std::getenv("TROVANE_NOTIFICATION_MOCK"))
        GTEST_SKIP() << "runs under tests/alerts/with-notification-mock.sh";
    HeldNotifications server;
    auto clock = std::make_shared<host::ManualClock>(2'000'000);
    test_support::TestAppOptions options;
    options.backend = std::make_unique<DbusNotifierBackend>(HeldNotifications::NAME);
    options.clock = clock;
    auto app = test_support::test_app(std::move(options));
    ASSERT_TRUE(app);
    EventLog fired(*app, "notification-fired");

    cmd::testing::RecordedCall posted("post_notification", cmd::Json { { "title", "Prueba" }, { "body", "Hola" } }, app.get());
    ASSERT_TRUE(cmd::invoke_handler(posted.message));
    cmd::Json items = cmd::Json::array({ { { "id", "timer:1" }, { "at_ms", 1'999'000 }, { "title", "T" }, { "body", "B" } } });
    cmd::testing::RecordedCall scheduled("set_scheduled_notifications", cmd::Json { { "items", items } }, app.get());
    ASSERT_TRUE(cmd::invoke_handler(scheduled.message));
    clock->advance(std::chrono::milliseconds(0));

    // Both calls reached the server, and nothing was answered meanwhile.
    ASSERT_TRUE(test_support::spin_until([&] { return server.received() == 2; }));
    EXPECT_EQ(*posted.answers, 0) << "the loop waited for the server";
    EXPECT_TRUE(fired.now().empty()) << "the clock's thread waited for the server";

    server.answer_all();
    ASSERT_EQ(posted.settled_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(posted.wait(), cmd::testing::ok(nullptr));
    EXPECT_EQ(fired.wait_for(1), (std::vector<cmd::Json> { { { "id", "timer:1" }, { "ok", true } } }));
}

// A notification server that lists the capabilities it is given and
// answers each Notify at once, keeping the bodies it received.
class ListedCapabilities {
public:
    ListedCapabilities(const char* name, std::vector<std::string> capabilities)
        : m_capabilities(std::move(capabilities))
        , m_server(name, "/org/freedesktop/Notifications",
              notifications_xml(
                  R"xml(<method name="GetCapabilities"><arg type="as" direction="out"/></method>)xml" + std::string(NOTIFY_METHOD_XML))
                  .c_str(),
              TABLE, this)
    {
    }

    const std::vector<std::string>& bodies() const { return m_bodies; }

private:
    std::vector<std::string> m_capabilities;
    std::vector<std::string> m_bodies;
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto& self = *static_cast<ListedCapabilities*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const auto& capability : self.m_capabilities)
                g_variant_builder_add(&list, "s", capability.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
            return;
        }
        const gchar* body = nullptr;
        g_variant_get_child(parameters, 4, "&s", &body);
        self.m_bodies.emplace_back(body);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(self.m_bodies.size())));
    }
    static inline const GDBusInterfaceVTable TABLE { &on_call, nullptr, nullptr, {} };
    test_support::BusDouble m_server;
};

// A server that reads markup in the body gets "<" and "&" escaped; one
// that does not gets the text as it is.
TEST(NotificationMock, the_body_is_escaped_only_for_a_server_that_reads_markup)
{
    if (!std::getenv("TROVANE_NOTIFICATION_MOCK"))
        GTEST_SKIP() << "runs under tests/alerts/with-notification-mock.sh";
    struct Case {
        const char* name;
        std::vector<std::string> capabilities;
        std::string received;
    };
    const Case cases[] = {
        { "org.trovane.test.MarkupNotifications", { "body", "body-markup", "actions" }, "1 &lt; 2 &amp;&amp; 3 &gt; 2" },
        { "org.trovane.test.PlainNotifications", { "body", "actions" }, "1 < 2 && 3 > 2" },
    };
    for (const auto& [name, capabilities, received] : cases) {
        SCOPED_TRACE(name);
        ListedCapabilities server(name, capabilities);
        test_support::TestAppOptions options;
        options.backend = std::make_unique<DbusNotifierBackend>(name);
        auto app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        cmd::testing::RecordedCall posted("post_notification", cmd::Json { { "title", "A < B" }, { "body", "1 < 2 && 3 > 2" } }, app.get());
        ASSERT_TRUE(cmd::invoke_handler(posted.message));
        ASSERT_TRUE(test_support::spin_until([&] { return !server.bodies().empty(); }));
        EXPECT_EQ(server.bodies(), std::vector<std::string> { received });
        ASSERT_EQ(posted.settled_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(posted.wait(), cmd::testing::ok(nullptr));
        app->cleanup();
    }
}

} // namespace
