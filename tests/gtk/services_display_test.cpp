// The host services of the pages under the gtk back end, on the private
// display and session bus of tests/gtk/with-display.sh; they skip elsewhere.
#include "../shell/test_folders.h"
#include "../support/bus_double.h"
#include "../support/display.h"
#include "../support/test_app.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/host_commands.h"

#include <atomic>
#include <fmt/format.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using host::Json;
using test_support::close_app;
using test_support::own_display;
using test_support::spin_until;

// Each test gets an application built over the gtk back end and reaches its services through
// call(). SetUp skips or fails before app is set when the display, the back end or the build is
// not there, so app may be null in TearDown.
class GtkDisplayServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp here and the test body does not run, but gtest still runs
        // TearDown.
        if (!own_display())
            GTEST_SKIP() << "no private display (run under tests/gtk/with-display.sh)";
        auto backend = host::make_backend({ "trovane", "--host=gtk" });
        ASSERT_TRUE(backend) << backend.error();
        test_support::TestAppOptions options;
        options.backend = std::move(*backend);
        options.context = ctx::build_app_context(ctx::embedded_asset_tables());
        // With the declared windows dropped, the build has none to open; call() passes "main" as a
        // label all the same.
        options.context.windows.clear();
        // Copied now because options is moved into the build below.
        product = options.context.identity.product_name;
        // These args must end up on the command line of the autostart entry, which the last test
        // reads back.
        options.configure = [](host::AppBuilder& builder) {
            builder.plugin({ "autostart", Json { { "args", { "--autostart" } } }, nullptr });
        };
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);
    }

    void TearDown() override
    {
        if (app)
            close_app(app);
    }

    // Calls the host command on a thread of its own while this thread serves
    // the bus, as the notifier blocks on its D-Bus call.
    host::JsonResult call(const std::string& name, const Json& args = Json::object())
    {
        // The caller thread writes result before it sets finished, and join comes before the read,
        // so the two threads do not touch it at once. The thread also borrows name and args, which
        // stay valid because this method does not return before the join.
        std::optional<host::JsonResult> result;
        std::atomic<bool> finished { false };
        std::jthread caller([&] {
            result = host::call_host_command(*app, "main", name, args);
            finished = true;
        });
        EXPECT_TRUE(spin_until([&] { return finished.load(); })) << name << " never answered";
        caller.join();
        return result.value_or(tl::unexpected(std::string("no answer")));
    }

    std::unique_ptr<host::App> app;
    std::string product;
};

// org.freedesktop.Notifications of our own on the private bus; it serves on
// the default main context.
class NotificationServer {
public:
    // What the server was asked, in order of arrival. A test reads it after call() has returned,
    // when the request has been recorded and answered.
    struct Seen {
        std::vector<std::string> notified;
        std::vector<guint32> closed;
    };

    // The XML lists the three methods on_call tells apart, with the argument types it unpacks. The
    // last argument hands this object to on_call as its data pointer.
    NotificationServer()
        : m_double("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            R"xml(<node><interface name="org.freedesktop.Notifications">
            <method name="GetServerInformation">
              <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
            </method>
            <method name="Notify">
              <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
              <arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
              <arg type="u" direction="out"/>
            </method>
            <method name="CloseNotification"><arg type="u" direction="in"/></method>
          </interface></node>)xml",
            table(), this)
    {
    }

    const Seen& seen() const { return m_seen; }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* server = static_cast<NotificationServer*>(data);
        if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "double", "tests", "1", "1.2"));
        } else if (g_strcmp0(method, "Notify") == 0) {
            const char* app_name = nullptr;
            const char* icon = nullptr;
            const char* summary = nullptr;
            const char* body = nullptr;
            // "&s" borrows the text from parameters, so nothing is freed here; the null slots skip
            // the replaced id, actions, hints and timeout. The borrowed texts must be copied into
            // notified before the reply, since replying gives up the invocation that holds them.
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, nullptr, &icon, &summary, &body, nullptr, nullptr, nullptr);
            server->m_seen.notified.push_back(fmt::format("{}|{}|{}|{}", app_name, icon, summary, body));
            // The fixed id 7 is what the test expects back from notify and then passes to cancel.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
        } else {
            // CloseNotification, the one method of the XML left over, arrives here.
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            server->m_seen.closed.push_back(id);
            // A null value replies with an empty tuple, matching a method without out arguments.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    static const GDBusInterfaceVTable& table()
    {
        // Static, so the table outlives every server that points to it. The property slots are
        // null because the interface declares no properties.
        static const GDBusInterfaceVTable vtable { on_call, nullptr, nullptr, {} };
        return vtable;
    }

    // Declared before the bus double, so it is also destroyed after it.
    Seen m_seen;
    // Last: calls may arrive once it is built.
    test_support::BusDouble m_double;
};

TEST_F(GtkDisplayServices, notifications_reach_the_server_and_its_absence_denies_permission)
{
    {
        // The inner scope ends the server's life, so the calls after it find no owner of the name.
        NotificationServer server;
        auto granted = call("plugin:notification|is_permission_granted");
        ASSERT_TRUE(granted) << granted.error();
        EXPECT_EQ(*granted, true);
        auto id = call("plugin:notification|notify", { { "title", "Alarma" }, { "body", "Son las 7" }, { "icon", "alarm-symbolic" } });
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, 7);
        auto closed = call("plugin:notification|cancel", { { "id", 7 } });
        ASSERT_TRUE(closed) << closed.error();
        // One notify call must give one record in the order name, icon, title, body; an extra or
        // missing call fails the comparison too.
        EXPECT_EQ(server.seen().notified, (std::vector<std::string> { product + "|alarm-symbolic|Alarma|Son las 7" }));
        EXPECT_EQ(server.seen().closed, (std::vector<guint32> { 7 }));
    }
    // The server left the bus.
    auto granted = call("plugin:notification|is_permission_granted");
    ASSERT_TRUE(granted) << granted.error();
    // Absence is a successful answer of false, not an error, which is why the call itself is
    // asserted first.
    EXPECT_EQ(*granted, false);
    auto state = call("plugin:notification|permission_state");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, "denied");
}

TEST_F(GtkDisplayServices, autostart_entry_appears_and_disappears)
{
    shell_test::TempFolder config("trovane-gtk-autostart-");
    // Points the configuration folder at the temporary one, so enabling autostart does not write
    // to the user's own.
    shell_test::ScopedEnv config_home("XDG_CONFIG_HOME", config.path().string());
    auto entry = config.path() / "autostart" / (product + ".desktop");

    ASSERT_TRUE(call("plugin:autostart|enable"));
    EXPECT_TRUE(std::filesystem::exists(entry));
    // The leading space and the line end show that the flag is a separate argument and the last on
    // its line.
    EXPECT_NE(shell_test::read_file(entry).find(" --autostart\n"), std::string::npos) << shell_test::read_file(entry);
    // A failed call becomes a null Json, which equals neither true nor false, so it cannot pass
    // for an answer here or after disable.
    EXPECT_EQ(call("plugin:autostart|is_enabled").value_or(Json()), true);

    ASSERT_TRUE(call("plugin:autostart|disable"));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(call("plugin:autostart|is_enabled").value_or(Json()), false);
}

} // namespace
