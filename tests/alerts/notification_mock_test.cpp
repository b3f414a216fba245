#include "../commands/recorded_call.h"
#include "../support/test_app.h"
#include "alerts/notifications.h"
#include "commands/command.h"
#include "host/headless/headless_backend.h"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

// The headless back end with the desktop's notifier in place of the
// recording one.
class DbusNotifierBackend final : public host::Backend {
public:
    DbusNotifierBackend()
        : m_inner(std::vector<host::Monitor> { test_support::full_hd_monitor() }, false)
        , m_notifier(platform::make_dbus_notifier())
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
    std::vector<cmd::Json> fired;
    app->events().listen_native("notification-fired", [&](const std::string&, const cmd::Json& payload) { fired.push_back(payload); });

    cmd::Json items = cmd::Json::array({
        { { "id", "pomodoro:phase" }, { "at_ms", 2'000'500 }, { "title", "Pomodoro" }, { "body", "Momento de descansar." } },
        { { "id", "timer:1" }, { "at_ms", 1'999'000 }, { "title", "Temporizador" }, { "body", "Se cumplió el tiempo" } },
    });
    cmd::testing::RecordedCall call("set_scheduled_notifications", cmd::Json { { "items", items } }, app.get());
    ASSERT_TRUE(cmd::invoke_handler(call.message));
    ASSERT_EQ(call.wait(), cmd::testing::ok(nullptr));

    // Each walk runs inside advance and returns once the server answered.
    clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(recorded_notify_calls(), (std::vector<NotifyCall> { { "Temporizador", "Se cumplió el tiempo" } }));
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(recorded_notify_calls(),
        (std::vector<NotifyCall> { { "Temporizador", "Se cumplió el tiempo" }, { "Pomodoro", "Momento de descansar." } }));
    EXPECT_EQ(fired, (std::vector<cmd::Json> { { { "id", "timer:1" }, { "ok", true } }, { { "id", "pomodoro:phase" }, { "ok", true } } }));
}

} // namespace
