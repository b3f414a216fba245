#include "platform/notifications.h"

#include "base/try.h"
#include "platform/gio_library.h"
#include "platform/glib_error.h"

#include <gio/gio.h>
#include <memory>
#include <thread>

namespace platform {

namespace {

constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr gint CALL_TIMEOUT_MS = 10'000;

tl::expected<GDBusConnection*, std::string> session_bus()
{
    GError* error = nullptr;
    GDBusConnection* bus = platform::gio::bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return tl::unexpected("no session bus: " + take_error(error, "unknown error"));
    return bus;
}

// Notify is called on a thread of its own, with a main context of its own
// where the server's answer arrives; the callers only queue their request.
class DbusNotifier final : public Notifier {
public:
    explicit DbusNotifier(std::string service)
        : m_service(std::move(service))
        , m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
    {
    }

    ~DbusNotifier() override
    {
        std::lock_guard lock(m_start_lock);
        if (m_thread.joinable()) {
            // Pending calls are cancelled; the loop ends once each has come back.
            g_main_context_invoke(m_context, &DbusNotifier::begin_stop, this);
            m_thread.join();
        }
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    void show(const DesktopNotification& notification, ShowAnswer done) override
    {
        {
            std::lock_guard lock(m_start_lock);
            if (!m_thread.joinable())
                m_thread = std::jthread([this] { run(); });
        }
        auto* request = new Request { this, notification, std::move(done) };
        g_main_context_invoke_full(m_context, G_PRIORITY_DEFAULT, &DbusNotifier::send, request, &DbusNotifier::free_request);
    }

    tl::expected<void, std::string> close(uint32_t id) override
    {
        auto bus = TRY(session_bus());
        GError* error = nullptr;
        GVariant* reply = platform::gio::dbus_connection_call_sync(bus, m_service.c_str(), NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
            "CloseNotification", g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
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
        GVariant* reply = platform::gio::dbus_connection_call_sync(*bus, m_service.c_str(), NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
            "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr, nullptr);
        platform::gio::object_unref(*bus);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }

private:
    struct Request {
        DbusNotifier* notifier;
        DesktopNotification notification;
        ShowAnswer done;
    };

    void run()
    {
        g_main_context_push_thread_default(m_context);
        m_cancellable = platform::gio::cancellable_new();
        g_main_loop_run(m_loop);
        if (m_cancellable)
            platform::gio::object_unref(m_cancellable);
        g_main_context_pop_thread_default(m_context);
    }

    // On the notifier's thread from here on.
    static gboolean send(gpointer data)
    {
        auto* queued = static_cast<Request*>(data);
        DbusNotifier& self = *queued->notifier;
        if (self.m_stopping)
            return G_SOURCE_REMOVE;
        auto request = std::make_unique<Request>(std::move(*queued));
        auto bus = session_bus();
        if (!bus) {
            request->done(tl::unexpected("the notification was not shown: " + bus.error()));
            return G_SOURCE_REMOVE;
        }
        // The server's capabilities come first: one that reads markup in
        // the body gets it escaped.
        bool sent = platform::gio::dbus_connection_call(*bus, self.m_service.c_str(), NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
            "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, self.m_cancellable,
            &DbusNotifier::capabilities_known, request.get());
        platform::gio::object_unref(*bus);
        if (!sent) {
            request->done(tl::unexpected(std::string("the notification was not shown: libgio-2.0 could not be opened")));
            return G_SOURCE_REMOVE;
        }
        ++self.m_pending;
        (void)request.release();
        return G_SOURCE_REMOVE;
    }

    // Whether the server lists the capability, from its GetCapabilities
    // answer; an error or another answer counts as no.
    static bool has_capability(GVariant* reply, const char* wanted)
    {
        if (!reply)
            return false;
        GVariantIter* list = nullptr;
        g_variant_get(reply, "(as)", &list);
        bool found = false;
        const gchar* capability = nullptr;
        while (!found && g_variant_iter_next(list, "&s", &capability))
            found = g_strcmp0(capability, wanted) == 0;
        g_variant_iter_free(list);
        return found;
    }

    static void capabilities_known(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        DbusNotifier& self = *request->notifier;
        auto* bus = reinterpret_cast<GDBusConnection*>(source);
        GVariant* reply = platform::gio::dbus_connection_call_finish(bus, result, nullptr);
        bool markup = has_capability(reply, "body-markup");
        if (reply)
            g_variant_unref(reply);
        --self.m_pending;
        if (self.m_stopping) {
            if (self.m_pending == 0)
                g_main_loop_quit(self.m_loop);
            return;
        }
        const auto& shown = request->notification;
        std::string body = shown.body;
        if (markup) {
            gchar* escaped = g_markup_escape_text(shown.body.c_str(), -1);
            body = escaped;
            g_free(escaped);
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", shown.app_name.c_str(), 0u, shown.icon.c_str(), shown.title.c_str(),
            body.c_str(), nullptr, &hints, shown.timeout_ms);
        bool sent = platform::gio::dbus_connection_call(bus, self.m_service.c_str(), NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify",
            parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, self.m_cancellable, &DbusNotifier::answered,
            request.get());
        if (!sent) {
            request->done(tl::unexpected(std::string("the notification was not shown: libgio-2.0 could not be opened")));
            return;
        }
        ++self.m_pending;
        (void)request.release();
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        DbusNotifier& self = *request->notifier;
        GError* error = nullptr;
        GVariant* reply = platform::gio::dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
        --self.m_pending;
        if (self.m_stopping) {
            // Nobody waits for the answer any more.
            if (reply)
                g_variant_unref(reply);
            g_clear_error(&error);
            if (self.m_pending == 0)
                g_main_loop_quit(self.m_loop);
            return;
        }
        if (!reply) {
            request->done(tl::unexpected("the notification was not shown: " + take_error(error, "unknown error")));
            return;
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        request->done(id);
    }

    static gboolean begin_stop(gpointer data)
    {
        auto& self = *static_cast<DbusNotifier*>(data);
        self.m_stopping = true;
        platform::gio::cancellable_cancel(self.m_cancellable);
        if (self.m_pending == 0)
            g_main_loop_quit(self.m_loop);
        return G_SOURCE_REMOVE;
    }

    static void free_request(gpointer data) { delete static_cast<Request*>(data); }

    const std::string m_service;
    GMainContext* const m_context;
    GMainLoop* const m_loop;
    // The notifier's thread alone touches these three.
    GCancellable* m_cancellable = nullptr;
    size_t m_pending = 0;
    bool m_stopping = false;
    std::mutex m_start_lock;
    std::jthread m_thread;
};

} // namespace

std::unique_ptr<Notifier> make_dbus_notifier(std::string service)
{
    return std::make_unique<DbusNotifier>(std::move(service));
}

void RecordingNotifier::show(const DesktopNotification& notification, ShowAnswer done)
{
    if (!m_available.load()) {
        done(tl::unexpected(std::string("the notification was not shown: no notification server")));
        return;
    }
    uint32_t id = 0;
    {
        std::lock_guard lock(m_lock);
        m_shown.push_back(notification);
        id = static_cast<uint32_t>(m_shown.size());
    }
    if (m_on_show)
        m_on_show(notification);
    done(id);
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
