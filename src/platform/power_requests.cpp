#include "platform/power_requests.h"

#include "platform/file_descriptor.h"
#include "platform/gio_library.h"
#include "platform/logind_inhibit.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <optional>

namespace platform {

namespace {

constexpr const char* LOGIND_NAME = "org.freedesktop.login1";
constexpr const char* SCREENSAVER_NAME = "org.freedesktop.ScreenSaver";
constexpr const char* SCREENSAVER_PATH = "/org/freedesktop/ScreenSaver";
constexpr const char* APPLICATION = "Quorvantel Trovane";
constexpr int CALL_TIMEOUT_MS = 2000;

GDBusConnection* connect(GBusType type, const std::string& address)
{
    GError* error = nullptr;
    GDBusConnection* connection = address.empty()
        ? platform::gio::bus_get_sync(type, nullptr, &error)
        : platform::gio::dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, &error);
    if (!connection)
        g_clear_error(&error);
    return connection;
}

bool name_has_owner(GDBusConnection* bus, const char* name)
{
    GError* error = nullptr;
    GVariant* reply = platform::gio::dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    g_clear_error(&error);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

FileDescriptor sleep_idle_inhibit(GDBusConnection* bus, const std::string& why)
{
    return logind_inhibit(bus, "sleep:idle", APPLICATION, why.c_str(), "block", CALL_TIMEOUT_MS);
}

std::optional<guint32> screensaver_inhibit(GDBusConnection* bus, const std::string& why)
{
    GError* error = nullptr;
    GVariant* reply = platform::gio::dbus_connection_call_sync(bus, SCREENSAVER_NAME, SCREENSAVER_PATH, SCREENSAVER_NAME, "Inhibit",
        g_variant_new("(ss)", APPLICATION, why.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr,
        &error);
    g_clear_error(&error);
    if (!reply)
        return std::nullopt;
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return cookie;
}

class LogindHold final : public PowerHold {
public:
    LogindHold(FileDescriptor inhibitor, GDBusConnection* session, std::optional<guint32> cookie)
        : m_inhibitor(std::move(inhibitor))
        , m_session(session)
        , m_cookie(cookie)
    {
        if (m_session)
            platform::gio::object_ref(m_session);
    }
    ~LogindHold() override
    {
        // Closing the descriptor is what releases logind's lock.
        m_inhibitor.reset();
        if (m_session && m_cookie) {
            GError* error = nullptr;
            GVariant* reply = platform::gio::dbus_connection_call_sync(m_session, SCREENSAVER_NAME, SCREENSAVER_PATH, SCREENSAVER_NAME,
                "UnInhibit", g_variant_new("(u)", *m_cookie), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
            g_clear_error(&error);
            if (reply)
                g_variant_unref(reply);
        }
        if (m_session)
            platform::gio::object_unref(m_session);
    }

private:
    FileDescriptor m_inhibitor;
    GDBusConnection* m_session;
    std::optional<guint32> m_cookie;
};

class LogindPowerRequests final : public PowerRequests {
public:
    LogindPowerRequests(std::string system_bus, std::string session_bus)
        : m_system_address(std::move(system_bus))
        , m_session_address(std::move(session_bus))
    {
    }
    ~LogindPowerRequests() override
    {
        if (m_system)
            platform::gio::object_unref(m_system);
        if (m_session)
            platform::gio::object_unref(m_session);
    }

    std::unique_ptr<PowerHold> hold(bool display, std::string_view why) override
    {
        std::lock_guard guard(m_lock);
        std::string reason(why);
        if (!m_system)
            m_system = connect(G_BUS_TYPE_SYSTEM, m_system_address);
        FileDescriptor inhibitor;
        if (m_system)
            inhibitor = sleep_idle_inhibit(m_system, reason);
        std::optional<guint32> cookie;
        if (display) {
            if (!m_session)
                m_session = connect(G_BUS_TYPE_SESSION, m_session_address);
            if (m_session)
                cookie = screensaver_inhibit(m_session, reason);
        }
        return std::make_unique<LogindHold>(std::move(inhibitor), cookie ? m_session : nullptr, cookie);
    }

private:
    std::mutex m_lock;
    std::string m_system_address;
    std::string m_session_address;
    GDBusConnection* m_system = nullptr;
    GDBusConnection* m_session = nullptr;
};

} // namespace

class RecordedHold final : public PowerHold {
public:
    explicit RecordedHold(RecordedPowerRequests& owner)
        : m_owner(owner)
    {
    }
    ~RecordedHold() override
    {
        std::lock_guard guard(m_owner.m_lock);
        --m_owner.m_held;
    }

private:
    RecordedPowerRequests& m_owner;
};

std::unique_ptr<PowerHold> RecordedPowerRequests::hold(bool display, std::string_view)
{
    std::lock_guard guard(m_lock);
    m_taken.push_back(display ? "system+display" : "system");
    ++m_held;
    return std::make_unique<RecordedHold>(*this);
}

std::vector<std::string> RecordedPowerRequests::taken() const
{
    std::lock_guard guard(m_lock);
    return m_taken;
}

int RecordedPowerRequests::held() const
{
    std::lock_guard guard(m_lock);
    return m_held;
}

std::unique_ptr<PowerRequests> make_logind_power_requests(std::string system_bus, std::string session_bus)
{
    return std::make_unique<LogindPowerRequests>(std::move(system_bus), std::move(session_bus));
}

std::unique_ptr<PowerRequests> make_power_requests()
{
    GDBusConnection* bus = connect(G_BUS_TYPE_SYSTEM, {});
    bool logind = bus && name_has_owner(bus, LOGIND_NAME);
    if (bus)
        platform::gio::object_unref(bus);
    if (logind)
        return make_logind_power_requests();
    return std::make_unique<RecordedPowerRequests>();
}

} // namespace platform
