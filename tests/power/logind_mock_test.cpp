/*
 * Checks the keep-awake inhibitor and the session lock against a mock logind over a real D-Bus
 * connection. The code under test is given the bus address, and MockBus, a separate client, asks
 * the mock what reached it. The LogindMock fixture connects first, skips when the script's
 * environment is absent, and otherwise waits until the logind name has an owner before a case
 * runs. Effects the mock applies on its own loop are polled for, not read once.
 */
#include "../shell/test_folders.h"
#include "platform/power_requests.h"
#include "platform/screens.h"
#include "power/keepawake.h"

#include <chrono>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The bus of tests/power/with-logind-mock.sh, or nothing outside it.
std::string mock_bus()
{
    // Both variables are needed: an ordinary desktop session sets DBUS_SESSION_BUS_ADDRESS too,
    // and the address alone must not let these cases reach that bus.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return std::getenv("TROVANE_LOGIND_MOCK") && address ? address : "";
}

class MockBus {
public:
    explicit MockBus(const std::string& address)
    {
        // The error argument is null, so a failed connection shows only as a null m_bus. The
        // message bus flag makes GDBus send the Hello a bus daemon expects before other messages.
        m_bus = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, nullptr);
    }
    ~MockBus()
    {
        if (m_bus)
            g_object_unref(m_bus);
    }

    bool logind_owned()
    {
        GVariant* reply
            = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.login1"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return false;
        // GVariant writes an int-sized gboolean for "b"; a C++ bool would be overrun.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    // The inhibitors logind holds, as "what|who|why|mode".
    std::vector<std::string> inhibitors()
    {
        std::vector<std::string> found;
        GVariant* reply
            = g_dbus_connection_call_sync(m_bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                "ListInhibitors", nullptr, G_VARIANT_TYPE("(a(ssssuu))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // A failed call must not look like an empty list, or waiting for the lock to go would
        // succeed without an answer.
        if (!reply)
            return { "no answer" };
        GVariantIter* list = nullptr;
        g_variant_get(reply, "(a(ssssuu))", &list);
        const gchar *what, *who, *why, *mode;
        guint32 uid, pid;
        // "&s" borrows the text from the reply, so the strings are copied before the reply is
        // released.
        while (g_variant_iter_next(list, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid))
            found.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
        g_variant_iter_free(list);
        g_variant_unref(reply);
        return found;
    }

    // Asks again until `done` holds: the mock acts on its own main loop.
    template<class Done> bool until(Done done)
    {
        // The condition is tried before the clock is looked at, so it runs at least once. A bus
        // call inside it can add up to 5 s to the limit.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // A session of the mock's, as logind would know this one by XDG_SESSION_ID.
    bool add_session(const std::string& id)
    {
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.DBus.Mock", "AddSession", g_variant_new("(ssusb)", id.c_str(), "seat0", 1000u, "user", TRUE),
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        return reply;
    }

    // The methods called on an object of the mock, in order.
    std::vector<std::string> calls(const std::string& path)
    {
        std::vector<std::string> found;
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.login1", path.c_str(), "org.freedesktop.DBus.Mock",
            "GetCalls", nullptr, G_VARIANT_TYPE("(a(tsav))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return { "no answer" };
        GVariantIter* list = nullptr;
        g_variant_get(reply, "(a(tsav))", &list);
        guint64 when = 0;
        const gchar* method = nullptr;
        GVariantIter* arguments = nullptr;
        // Each row opens a new iterator over its arguments, which has to be freed although they
        // are not read.
        while (g_variant_iter_next(list, "(t&sav)", &when, &method, &arguments)) {
            found.push_back(method);
            g_variant_iter_free(arguments);
        }
        g_variant_iter_free(list);
        g_variant_unref(reply);
        return found;
    }

    explicit operator bool() const { return m_bus; }

private:
    GDBusConnection* m_bus = nullptr;
};

// The mock's bus, once its logind answers; the cases skip outside the script.
class LogindMock : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (address.empty())
            GTEST_SKIP() << "runs under tests/power/with-logind-mock.sh";
        ASSERT_TRUE(bus);
        ASSERT_TRUE(bus.until([&] { return bus.logind_owned(); }));
    }

    // Must stay above bus: members are initialised in declaration order, and bus connects with
    // this address before SetUp can skip.
    std::string address = mock_bus();
    MockBus bus { address };
};

TEST_F(LogindMock, keep_awake_holds_an_inhibitor_until_released)
{

    auto state = std::make_shared<power::KeepAwake>(std::chrono::steady_clock::now());
    auto spawned = std::make_shared<std::vector<std::function<void()>>>();
    power::KeepAwakeEnv env;
    env.requests = platform::make_logind_power_requests(address, address);
    // Keeps the worker's body instead of running it, so the test chooses when the worker proceeds;
    // true reports a successful launch.
    env.spawn = [spawned](std::function<void()> body) {
        spawned->push_back(std::move(body));
        return true;
    };
    state->set_env(env);

    ASSERT_TRUE(power::keep_awake_on(*state, "keepawake", std::nullopt, std::nullopt, std::nullopt));
    // The whole list is compared, so a second inhibitor would fail this as well.
    EXPECT_EQ(bus.inhibitors(), std::vector<std::string> { "sleep:idle|Quorvantel Trovane|Mantener despierta|block" });

    ASSERT_TRUE(power::keep_awake_off(*state, "keepawake"));
    // The retired worker closes the descriptor; logind then drops the lock.
    for (auto& body : *spawned)
        body();
    EXPECT_TRUE(bus.until([&] { return bus.inhibitors().empty(); })) << "the descriptor was not closed";
}

// With no X display to lock, the session still locks through logind.
TEST_F(LogindMock, without_a_display_the_session_locks_through_logind)
{
    ASSERT_TRUE(bus.add_session("c7"));
    // Hidden before the screen control is made, so that it finds no display; the session id
    // matches the one just added to the mock.
    shell_test::ScopedEnv no_display("DISPLAY", std::nullopt);
    shell_test::ScopedEnv session("XDG_SESSION_ID", "c7");
    auto screens = platform::make_screen_control(address);
    auto locked = screens->lock_session();
    ASSERT_TRUE(locked) << locked.error();
    EXPECT_EQ(bus.calls("/org/freedesktop/login1/session/c7"), std::vector<std::string> { "Lock" });
    EXPECT_FALSE(screens->screens_off());
}

} // namespace
