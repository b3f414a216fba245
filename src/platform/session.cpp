#include "platform/session.h"

#include "platform/gio_library.h"
#include "platform/logind_inhibit.h"

#include <atomic>
#include <cstdlib>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* SESSION_MANAGER_NAME = "org.gnome.SessionManager";
constexpr const char* SESSION_MANAGER_CLIENT = "org.gnome.SessionManager.ClientPrivate";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
// The exit waits on these; logind answers in well under this.
constexpr int EXIT_CALL_TIMEOUT_MS = 1000;

// What the signal handlers record; shared with GDBus, which may call them
// until the subscription's destroy notification.
struct HeardSigns {
    std::atomic<bool> preparing_for_shutdown { false };
    std::atomic<bool> session_manager_ended { false };
};
using SharedSigns = std::shared_ptr<HeardSigns>;

void forget_signs(gpointer data)
{
    delete static_cast<SharedSigns*>(data);
}

void on_prepare_for_shutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    (*static_cast<SharedSigns*>(data))->preparing_for_shutdown.store(starting);
}

void on_session_manager_end(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data)
{
    (*static_cast<SharedSigns*>(data))->session_manager_ended.store(true);
}

// The reply, or nothing when the call failed or answered another type.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* parameters, const char* reply)
{
    GError* error = nullptr;
    GVariant* answer = platform::gio::dbus_connection_call_sync(bus, LOGIND_NAME, path, interface, method, parameters,
        G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NO_AUTO_START, EXIT_CALL_TIMEOUT_MS, nullptr, &error);
    g_clear_error(&error);
    return answer;
}

std::optional<std::string> object_path(GVariant* reply)
{
    if (!reply)
        return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string text(path);
    g_variant_unref(reply);
    return text;
}

GVariant* property(GDBusConnection* bus, const char* path, const char* interface, const char* name)
{
    GVariant* reply = call(bus, path, PROPERTIES, "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

// The process's own session: by its process id, else by XDG_SESSION_ID
// (a process started outside the session's scope still belongs to it).
std::optional<std::string> own_session_path(GDBusConnection* bus)
{
    if (auto path
        = object_path(call(bus, LOGIND_PATH, LOGIND_MANAGER, "GetSessionByPID", g_variant_new("(u)", guint32(::getpid())), "(o)")))
        return path;
    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id)
        return std::nullopt;
    return object_path(call(bus, LOGIND_PATH, LOGIND_MANAGER, "GetSession", g_variant_new("(s)", id), "(o)"));
}

} // namespace

bool session_is_ending(const SessionSigns& signs)
{
    return !session_end_source(signs).empty();
}

std::string_view session_end_source(const SessionSigns& signs)
{
    if (signs.state == "closing" || signs.preparing_for_shutdown)
        return "logind";
    if (signs.session_manager_ended)
        return "gestor de sesión";
    return {};
}

struct SessionWatch::Impl {
    Buses buses;
    SharedSigns heard = std::make_shared<HeardSigns>();
    std::mutex lock;
    bool system_tried = false;
    GDBusConnection* system = nullptr;
    GDBusConnection* session = nullptr;
    std::vector<std::pair<GDBusConnection*, guint>> subscriptions;

    GDBusConnection* system_bus()
    {
        std::lock_guard guard(lock);
        if (!system_tried) {
            system_tried = true;
            system = bus_connect(G_BUS_TYPE_SYSTEM, buses.system);
        }
        return system;
    }

    void subscribe(
        GDBusConnection* bus, const char* sender, const char* interface, const char* member, const char* path, GDBusSignalCallback callback)
    {
        guint id = platform::gio::dbus_connection_signal_subscribe(
            bus, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, new SharedSigns(heard), forget_signs);
        subscriptions.emplace_back(bus, id);
    }

    ~Impl()
    {
        for (auto& [bus, id] : subscriptions)
            platform::gio::dbus_connection_signal_unsubscribe(bus, id);
        if (system)
            platform::gio::object_unref(system);
        if (session)
            platform::gio::object_unref(session);
    }
};

SessionWatch::SessionWatch()
    : SessionWatch(Buses {})
{
}

SessionWatch::SessionWatch(Buses buses)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->buses = std::move(buses);
}

SessionWatch::~SessionWatch() = default;

void SessionWatch::start()
{
    if (!m_impl->subscriptions.empty())
        return;
    if (auto* system = m_impl->system_bus())
        m_impl->subscribe(system, LOGIND_NAME, LOGIND_MANAGER, "PrepareForShutdown", LOGIND_PATH, on_prepare_for_shutdown);
    // Without registering as a client the session manager still announces
    // the end of the session to its clients and to everyone when it is over.
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->session = bus_connect(G_BUS_TYPE_SESSION, m_impl->buses.session);
    }
    if (auto* session = m_impl->session) {
        m_impl->subscribe(session, SESSION_MANAGER_NAME, SESSION_MANAGER_CLIENT, "EndSession", nullptr, on_session_manager_end);
        m_impl->subscribe(session, SESSION_MANAGER_NAME, SESSION_MANAGER_NAME, "SessionOver", nullptr, on_session_manager_end);
    }
}

SessionSigns SessionWatch::signs()
{
    SessionSigns signs;
    signs.preparing_for_shutdown = m_impl->heard->preparing_for_shutdown.load();
    signs.session_manager_ended = m_impl->heard->session_manager_ended.load();
    GDBusConnection* bus = m_impl->system_bus();
    if (!bus)
        return signs;
    if (auto path = own_session_path(bus)) {
        if (GVariant* state = property(bus, path->c_str(), LOGIND_SESSION, "State")) {
            if (g_variant_is_of_type(state, G_VARIANT_TYPE_STRING))
                signs.state = g_variant_get_string(state, nullptr);
            g_variant_unref(state);
        }
    }
    // The signal may have come while nobody listened.
    if (GVariant* preparing = property(bus, LOGIND_PATH, LOGIND_MANAGER, "PreparingForShutdown")) {
        if (g_variant_is_of_type(preparing, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(preparing))
            signs.preparing_for_shutdown = true;
        g_variant_unref(preparing);
    }
    return signs;
}

ShutdownDelay SessionWatch::delay_shutdown(std::string_view who, std::string_view why)
{
    GDBusConnection* bus = m_impl->system_bus();
    if (!bus)
        return {};
    std::string who_text(who);
    std::string why_text(why);
    return ShutdownDelay(logind_inhibit(bus, "shutdown", who_text.c_str(), why_text.c_str(), "delay", EXIT_CALL_TIMEOUT_MS));
}

GDBusConnection* bus_connect(GBusType type, const std::string& address, std::string* why)
{
    GError* error = nullptr;
    GDBusConnection* connection = address.empty()
        ? platform::gio::bus_get_sync(type, nullptr, &error)
        : platform::gio::dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, &error);
    if (!connection) {
        if (why)
            *why = error ? error->message : "sin dirección";
        g_clear_error(&error);
    }
    return connection;
}

FileDescriptor logind_inhibit(GDBusConnection* bus, const char* what, const char* who, const char* why, const char* mode, int timeout_ms)
{
    GError* error = nullptr;
    GUnixFDList* descriptors = nullptr;
    GVariant* reply = platform::gio::dbus_connection_call_with_unix_fd_list_sync(bus, LOGIND_NAME, LOGIND_PATH, LOGIND_MANAGER, "Inhibit",
        g_variant_new("(ssss)", what, who, why, mode), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr,
        &descriptors, nullptr, &error);
    g_clear_error(&error);
    if (!reply) {
        if (descriptors)
            platform::gio::object_unref(descriptors);
        return {};
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int descriptor = -1;
    if (descriptors && index >= 0 && index < platform::gio::unix_fd_list_get_length(descriptors)) {
        descriptor = platform::gio::unix_fd_list_get(descriptors, index, &error);
        g_clear_error(&error);
    }
    if (descriptors)
        platform::gio::object_unref(descriptors);
    return FileDescriptor(descriptor);
}

} // namespace platform
