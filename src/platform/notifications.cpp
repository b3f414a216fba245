#include "platform/notifications.h"

#include "base/try.h"
#include "platform/gio_library.h"
#include "platform/glib_error.h"

#include <gio/gio.h>

namespace platform {

namespace {

constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";

class DbusNotifier final : public Notifier {
public:
    tl::expected<uint32_t, std::string> show(const DesktopNotification& notification) override
    {
        auto bus = TRY(session_bus());
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        GError* error = nullptr;
        GVariant* reply
            = platform::gio::dbus_connection_call_sync(bus, NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_NAME, "Notify",
                g_variant_new("(susssasa{sv}i)", notification.app_name.c_str(), 0u, notification.icon.c_str(), notification.title.c_str(),
                    notification.body.c_str(), nullptr, &hints, notification.timeout_ms),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        platform::gio::object_unref(bus);
        if (!reply)
            return tl::unexpected("the notification was not shown: " + take_error(error, "unknown error"));
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        return id;
    }

    tl::expected<void, std::string> close(uint32_t id) override
    {
        auto bus = TRY(session_bus());
        GError* error = nullptr;
        GVariant* reply = platform::gio::dbus_connection_call_sync(bus, NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_NAME,
            "CloseNotification", g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        platform::gio::object_unref(bus);
        if (!reply)
            return tl::unexpected("the notification was not closed: " + take_error(error, "unknown error"));
        g_variant_unref(reply);
        return {};
    }

    bool server_available() override
    {
        auto bus = session_bus();
        if (!bus)
            return false;
        GVariant* reply = platform::gio::dbus_connection_call_sync(*bus, NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_NAME,
            "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr, nullptr);
        platform::gio::object_unref(*bus);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }

private:
    static tl::expected<GDBusConnection*, std::string> session_bus()
    {
        GError* error = nullptr;
        GDBusConnection* bus = platform::gio::bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus)
            return tl::unexpected("no session bus: " + take_error(error, "unknown error"));
        return bus;
    }
};

} // namespace

std::unique_ptr<Notifier> make_dbus_notifier()
{
    return std::make_unique<DbusNotifier>();
}

tl::expected<uint32_t, std::string> RecordingNotifier::show(const DesktopNotification& notification)
{
    if (!m_available.load())
        return tl::unexpected(std::string("the notification was not shown: no notification server"));
    uint32_t id = 0;
    {
        std::lock_guard lock(m_lock);
        m_shown.push_back(notification);
        id = static_cast<uint32_t>(m_shown.size());
    }
    if (m_on_show)
        m_on_show(notification);
    return id;
}

tl::expected<void, std::string> RecordingNotifier::close(uint32_t id)
{
    std::lock_guard lock(m_lock);
    m_closed.push_back(id);
    return {};
}

std::vector<DesktopNotification> RecordingNotifier::shown() const
{
    std::lock_guard lock(m_lock);
    return m_shown;
}

std::vector<uint32_t> RecordingNotifier::closed() const
{
    std::lock_guard lock(m_lock);
    return m_closed;
}

} // namespace platform
