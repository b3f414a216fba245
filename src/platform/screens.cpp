#include "platform/screens.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <cstdlib>
#include <gio/gio.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* LOGIND_NAME = "org.freedesktop.login1";
constexpr const char* LOGIND_PATH = "/org/freedesktop/login1";
constexpr const char* LOGIND_MANAGER = "org.freedesktop.login1.Manager";
constexpr const char* LOGIND_SESSION = "org.freedesktop.login1.Session";
constexpr int CALL_TIMEOUT_MS = 2000;

// One connection per call: the watchers call from their own threads and
// Xlib's connections are not shared between threads here.
class DisplayConnection {
public:
    DisplayConnection()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~DisplayConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    Display* get() const { return m_display; }

private:
    Display* m_display;
};

GVariant* logind_call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* parameters,
    const char* reply, std::string& failure)
{
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(bus, LOGIND_NAME, path, interface, method, parameters,
        reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
    if (!answer && error)
        failure = error->message;
    g_clear_error(&error);
    return answer;
}

class X11ScreenControl final : public ScreenControl {
public:
    explicit X11ScreenControl(std::string system_bus)
        : m_system_bus(std::move(system_bus))
    {
    }

    std::optional<uint64_t> idle_ms() override
    {
        DisplayConnection display;
        if (!display.get())
            return std::nullopt;
        int event_base = 0;
        int error_base = 0;
        if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base))
            return std::nullopt;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info)
            return std::nullopt;
        std::optional<uint64_t> idle;
        if (XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info))
            idle = info->idle;
        XFree(info);
        return idle;
    }

    tl::expected<void, std::string> lock_session() override
    {
        GError* error = nullptr;
        GDBusConnection* bus = m_system_bus.empty()
            ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)
            : g_dbus_connection_new_for_address_sync(m_system_bus.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        if (!bus) {
            std::string text = error ? error->message : "sin bus del sistema";
            g_clear_error(&error);
            return tl::unexpected(text);
        }
        std::string failure;
        GVariant* found
            = logind_call(bus, LOGIND_PATH, LOGIND_MANAGER, "GetSessionByPID", g_variant_new("(u)", guint32(::getpid())), "(o)", failure);
        if (!found) {
            if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
                found = logind_call(bus, LOGIND_PATH, LOGIND_MANAGER, "GetSession", g_variant_new("(s)", id), "(o)", failure);
        }
        if (!found) {
            g_object_unref(bus);
            return tl::unexpected(failure.empty() ? std::string("sin sesión de logind") : failure);
        }
        const gchar* path = nullptr;
        g_variant_get(found, "(&o)", &path);
        std::string session(path);
        g_variant_unref(found);
        GVariant* locked = logind_call(bus, session.c_str(), LOGIND_SESSION, "Lock", nullptr, nullptr, failure);
        g_object_unref(bus);
        if (!locked)
            return tl::unexpected(failure);
        g_variant_unref(locked);
        return {};
    }

    tl::expected<void, std::string> screens_off() override
    {
        DisplayConnection display;
        if (!display.get())
            return tl::unexpected(std::string("no hay pantalla X"));
        int event_base = 0;
        int error_base = 0;
        if (!DPMSQueryExtension(display.get(), &event_base, &error_base) || !DPMSCapable(display.get()))
            return tl::unexpected(std::string("la pantalla no admite DPMS"));
        DPMSEnable(display.get());
        if (!DPMSForceLevel(display.get(), DPMSModeOff))
            return tl::unexpected(std::string("DPMSForceLevel falló"));
        XFlush(display.get());
        return {};
    }

private:
    std::string m_system_bus;
};

} // namespace

std::unique_ptr<ScreenControl> make_x11_screen_control(std::string system_bus)
{
    DisplayConnection probe;
    if (!probe.get())
        return nullptr;
    return std::make_unique<X11ScreenControl>(std::move(system_bus));
}

std::optional<uint64_t> RecordedScreenControl::idle_ms()
{
    std::lock_guard guard(m_lock);
    return m_idle;
}

tl::expected<void, std::string> RecordedScreenControl::lock_session()
{
    std::lock_guard guard(m_lock);
    m_actions.push_back("lock");
    if (m_lock_fails)
        return tl::unexpected(std::string("lock refused"));
    return {};
}

tl::expected<void, std::string> RecordedScreenControl::screens_off()
{
    std::lock_guard guard(m_lock);
    m_actions.push_back("screens-off");
    if (m_screens_fail)
        return tl::unexpected(std::string("screens refused"));
    return {};
}

void RecordedScreenControl::set_idle_ms(std::optional<uint64_t> idle)
{
    std::lock_guard guard(m_lock);
    m_idle = idle;
}

void RecordedScreenControl::set_failures(bool lock, bool screens)
{
    std::lock_guard guard(m_lock);
    m_lock_fails = lock;
    m_screens_fail = screens;
}

std::vector<std::string> RecordedScreenControl::actions() const
{
    std::lock_guard guard(m_lock);
    return m_actions;
}

std::unique_ptr<ScreenControl> make_screen_control()
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        if (auto x11 = make_x11_screen_control())
            return x11;
    }
    return std::make_unique<RecordedScreenControl>();
}

} // namespace platform
