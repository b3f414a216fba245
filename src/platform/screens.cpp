#include "platform/screens.h"

#include "base/lazy_library.h"
#include "platform/gio_library.h"
#include "platform/logind_inhibit.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <cstdlib>
#include <gio/gio.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int LOCK_CALL_TIMEOUT_MS = 2000;

// Xlib and its two extensions are opened on the first use of the display,
// not at start-up: a headless start never maps them.
struct XApi {
    decltype(XOpenDisplay)* open_display = nullptr;
    decltype(XCloseDisplay)* close_display = nullptr;
    decltype(XDefaultRootWindow)* default_root_window = nullptr;
    decltype(XFlush)* flush = nullptr;
    decltype(XFree)* free = nullptr;
    decltype(XScreenSaverQueryExtension)* screen_saver_query_extension = nullptr;
    decltype(XScreenSaverAllocInfo)* screen_saver_alloc_info = nullptr;
    decltype(XScreenSaverQueryInfo)* screen_saver_query_info = nullptr;
    decltype(DPMSQueryExtension)* dpms_query_extension = nullptr;
    decltype(DPMSCapable)* dpms_capable = nullptr;
    decltype(DPMSEnable)* dpms_enable = nullptr;
    decltype(DPMSForceLevel)* dpms_force_level = nullptr;
};

// Null when a library or one of its functions is missing.
const XApi* x_api()
{
    static const XApi* api = []() -> const XApi* {
        static base::LazyLibrary xlib { "libX11.so.6" };
        static base::LazyLibrary screen_saver { "libXss.so.1" };
        static base::LazyLibrary extensions { "libXext.so.6" };
        static XApi loaded;
        loaded.open_display = xlib.function<decltype(XOpenDisplay)>("XOpenDisplay");
        loaded.close_display = xlib.function<decltype(XCloseDisplay)>("XCloseDisplay");
        loaded.default_root_window = xlib.function<decltype(XDefaultRootWindow)>("XDefaultRootWindow");
        loaded.flush = xlib.function<decltype(XFlush)>("XFlush");
        loaded.free = xlib.function<decltype(XFree)>("XFree");
        loaded.screen_saver_query_extension = screen_saver.function<decltype(XScreenSaverQueryExtension)>("XScreenSaverQueryExtension");
        loaded.screen_saver_alloc_info = screen_saver.function<decltype(XScreenSaverAllocInfo)>("XScreenSaverAllocInfo");
        loaded.screen_saver_query_info = screen_saver.function<decltype(XScreenSaverQueryInfo)>("XScreenSaverQueryInfo");
        loaded.dpms_query_extension = extensions.function<decltype(DPMSQueryExtension)>("DPMSQueryExtension");
        loaded.dpms_capable = extensions.function<decltype(DPMSCapable)>("DPMSCapable");
        loaded.dpms_enable = extensions.function<decltype(DPMSEnable)>("DPMSEnable");
        loaded.dpms_force_level = extensions.function<decltype(DPMSForceLevel)>("DPMSForceLevel");
        bool complete = loaded.open_display && loaded.close_display && loaded.default_root_window && loaded.flush && loaded.free
            && loaded.screen_saver_query_extension && loaded.screen_saver_alloc_info && loaded.screen_saver_query_info
            && loaded.dpms_query_extension && loaded.dpms_capable && loaded.dpms_enable && loaded.dpms_force_level;
        return complete ? &loaded : nullptr;
    }();
    return api;
}

// One connection per call: the watchers call from their own threads and
// Xlib's connections are not shared between threads here. Without DISPLAY
// no connection opens, so Xlib is not even loaded.
class DisplayConnection {
public:
    DisplayConnection()
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        m_api = x_api();
        if (m_api)
            m_display = m_api->open_display(nullptr);
    }
    ~DisplayConnection()
    {
        if (m_display)
            m_api->close_display(m_display);
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    Display* get() const { return m_display; }
    // Set while get() is.
    const XApi& x() const { return *m_api; }

private:
    const XApi* m_api = nullptr;
    Display* m_display = nullptr;
};

GVariant* logind_call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* parameters,
    const char* reply, std::string& failure)
{
    GError* error = nullptr;
    GVariant* answer = platform::gio::dbus_connection_call_sync(bus, LOGIND_NAME, path, interface, method, parameters,
        reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, LOCK_CALL_TIMEOUT_MS, nullptr, &error);
    if (!answer && error)
        failure = error->message;
    g_clear_error(&error);
    return answer;
}

// Session.Lock of the session this process runs in; an empty address is the system bus.
tl::expected<void, std::string> logind_lock_session(const std::string& system_bus)
{
    GError* error = nullptr;
    GDBusConnection* bus = system_bus.empty()
        ? platform::gio::bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)
        : platform::gio::dbus_connection_new_for_address_sync(system_bus.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, &error);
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
        platform::gio::object_unref(bus);
        return tl::unexpected(failure.empty() ? std::string("sin sesión de logind") : failure);
    }
    const gchar* path = nullptr;
    g_variant_get(found, "(&o)", &path);
    std::string session(path);
    g_variant_unref(found);
    GVariant* locked = logind_call(bus, session.c_str(), LOGIND_SESSION, "Lock", nullptr, nullptr, failure);
    platform::gio::object_unref(bus);
    if (!locked)
        return tl::unexpected(failure);
    g_variant_unref(locked);
    return {};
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
        if (!display.x().screen_saver_query_extension(display.get(), &event_base, &error_base))
            return std::nullopt;
        XScreenSaverInfo* info = display.x().screen_saver_alloc_info();
        if (!info)
            return std::nullopt;
        std::optional<uint64_t> idle;
        if (display.x().screen_saver_query_info(display.get(), display.x().default_root_window(display.get()), info))
            idle = info->idle;
        display.x().free(info);
        return idle;
    }

    tl::expected<void, std::string> lock_session() override { return logind_lock_session(m_system_bus); }

    tl::expected<void, std::string> screens_off() override
    {
        DisplayConnection display;
        if (!display.get())
            return tl::unexpected(std::string("no hay pantalla X"));
        int event_base = 0;
        int error_base = 0;
        if (!display.x().dpms_query_extension(display.get(), &event_base, &error_base) || !display.x().dpms_capable(display.get()))
            return tl::unexpected(std::string("la pantalla no admite DPMS"));
        display.x().dpms_enable(display.get());
        if (!display.x().dpms_force_level(display.get(), DPMSModeOff))
            return tl::unexpected(std::string("DPMSForceLevel falló"));
        display.x().flush(display.get());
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

tl::expected<void, std::string> NoScreenControl::lock_session()
{
    return tl::unexpected(std::string("no hay pantalla que bloquear"));
}

tl::expected<void, std::string> NoScreenControl::screens_off()
{
    return tl::unexpected(std::string("no hay pantalla X"));
}

LogindScreenControl::LogindScreenControl(std::string system_bus)
    : m_system_bus(std::move(system_bus))
{
}

tl::expected<void, std::string> LogindScreenControl::lock_session()
{
    return logind_lock_session(m_system_bus);
}

std::unique_ptr<ScreenControl> make_screen_control(std::string system_bus)
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        if (auto x11 = make_x11_screen_control(system_bus))
            return x11;
    }
    return std::make_unique<LogindScreenControl>(std::move(system_bus));
}

} // namespace platform
