#include "platform/power_requests.h"

#include "platform/file_descriptor.h"
#include "platform/gio_library.h"
#include "platform/logind_inhibit.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <optional>

namespace platform {

namespace {

constexpr const char* SCREENSAVER_NAME = "org.freedesktop.ScreenSaver";
constexpr const char* SCREENSAVER_PATH = "/org/freedesktop/ScreenSaver";
constexpr const char* APPLICATION = "Quorvantel Trovane";
constexpr int INHIBIT_CALL_TIMEOUT_MS = 2000;

FileDescriptor sleep_idle_inhibit(GDBusConnection* bus, const std::string& why)
{
    return logind_inhibit(bus, "sleep:idle", APPLICATION, why.c_str(), "block", INHIBIT_CALL_TIMEOUT_MS);
}

std::optional<guint32> screensaver_inhibit(GDBusConnection* bus, const std::string& why, std::string& failure)
{
    GError* error = nullptr;
    GVariant* reply = platform::gio::dbus_connection_call_sync(bus, SCREENSAVER_NAME, SCREENSAVER_PATH, SCREENSAVER_NAME, "Inhibit",
        g_variant_new("(ss)", APPLICATION, why.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, INHIBIT_CALL_TIMEOUT_MS,
        nullptr, &error);
    if (!reply) {
        failure = error ? error->message : "sin respuesta";
        g_clear_error(&error);
        return std::nullopt;
    }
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
            GVariant* reply
                = platform::gio::dbus_connection_call_sync(m_session, SCREENSAVER_NAME, SCREENSAVER_PATH, SCREENSAVER_NAME, "UnInhibit",
                    g_variant_new("(u)", *m_cookie), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, INHIBIT_CALL_TIMEOUT_MS, nullptr, &error);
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

    tl::expected<std::unique_ptr<PowerHold>, std::string> hold(bool display, std::string_view why) override
    {
        std::lock_guard guard(m_lock);
        std::string reason(why);
        std::string system_failure = "no dio el inhibidor";
        if (!m_system)
            m_system = bus_connect(G_BUS_TYPE_SYSTEM, m_system_address, &system_failure);
        FileDescriptor inhibitor;
        if (m_system)
            inhibitor = sleep_idle_inhibit(m_system, reason);
        // Without logind the desktop's inhibition is all there is, also for the system.
        std::optional<guint32> cookie;
        std::string session_failure = "no pedido";
        if (display || !inhibitor) {
            session_failure = "no respondió";
            if (!m_session)
                m_session = bus_connect(G_BUS_TYPE_SESSION, m_session_address, &session_failure);
            if (m_session)
                cookie = screensaver_inhibit(m_session, reason, session_failure);
        }
        if (!inhibitor && !cookie)
            return tl::unexpected(
                fmt::format("ni logind ({}) ni org.freedesktop.ScreenSaver ({}) aceptan el pedido", system_failure, session_failure));
        return std::unique_ptr<PowerHold>(std::make_unique<LogindHold>(std::move(inhibitor), cookie ? m_session : nullptr, cookie));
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

tl::expected<std::unique_ptr<PowerHold>, std::string> RecordedPowerRequests::hold(bool display, std::string_view)
{
    std::lock_guard guard(m_lock);
    if (m_refusal)
        return tl::unexpected(*m_refusal);
    m_taken.push_back(display ? "system+display" : "system");
    ++m_held;
    return std::unique_ptr<PowerHold>(std::make_unique<RecordedHold>(*this));
}

std::vector<std::string> RecordedPowerRequests::taken() const
{
    std::lock_guard guard(m_lock);
    return m_taken;
}

void RecordedPowerRequests::refuse(std::optional<std::string> why)
{
    std::lock_guard guard(m_lock);
    m_refusal = std::move(why);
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
    return make_logind_power_requests();
}

} // namespace platform
