// One file: the gtk back end's windows, placement and web views share the
// toolkit's state, which only this file touches.

#include "host/app.h"
#include "host/backend.h"
#include "host/gtk/configure_place.h"
#include "host/gtk/gtk_services.h"
#include "host/log.h"
#include "host/runtime.h"
#include "platform/opener.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace host {

namespace {

constexpr const char* GTK_BACKEND_TARGET = "desktop_lib::host::gtk";

// The scheme, host and port of a URL ("http://127.0.0.1:4711").
std::string origin_of(std::string_view url)
{
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    size_t path_start = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, path_start));
}

bool opens_outside(std::string_view url)
{
    return url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:");
}

int to_logical(int64_t physical, int scale)
{
    return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

// The pointer's position in GDK's logical coordinates; false without a pointer.
bool logical_pointer(int& x, int& y)
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

class GtkBackend;

struct GtkWindowEntry {
    GtkBackend* backend = nullptr;
    std::weak_ptr<Window> window;
    std::string label;
    std::string origin;
    // The page's address as the window was made.
    std::string url;
    GtkWidget* toplevel = nullptr;
    WebKitWebView* view = nullptr;
    WebProcess web_process = WebProcess::Shared;
    bool see_through = false;
    // The fixed size last asked of a window that may not be resized (logical
    // pixels), until the window manager shows it; and how often it is asked again.
    std::optional<std::pair<int, int>> fixed_size;
    int fixed_size_retries = 0;
};

class GtkBackend final : public Backend {
public:
    GtkBackend()
    {
        GdkScreen* screen = gdk_screen_get_default();
        g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_monitors_changed), this);
        g_signal_connect(screen, "size-changed", G_CALLBACK(on_monitors_changed), this);
        m_hotkeys = make_x11_hotkeys();
        m_dialogs = make_gtk_dialogs([this](const std::string& label) -> GtkWindow* {
            auto found = m_entries.find(label);
            return found == m_entries.end() ? nullptr : GTK_WINDOW(found->second->toplevel);
        });
        m_notifier = platform::make_dbus_notifier();
    }

    ~GtkBackend() override
    {
        GdkScreen* screen = gdk_screen_get_default();
        if (screen)
            g_signal_handlers_disconnect_by_data(screen, this);
        if (m_recovery != 0)
            g_source_remove(m_recovery);
        // Dialogs go first and silently: the application they would answer is going.
        m_dialogs.reset();
        for (auto& [label, entry] : m_entries)
            gtk_widget_destroy(entry->toplevel);
    }

    std::string name() const override { return "gtk"; }

    bool compositing() const override
    {
        GdkScreen* screen = gdk_screen_get_default();
        return screen && gdk_screen_is_composited(screen);
    }

    void attach(App& app) override
    {
        const auto& identity = app.context().identity;
        m_development = identity.identifier.ends_with(".dev");
        m_runtime = &app.runtime();
        m_tray = make_gtk_tray(identity.identifier.empty() ? "trovane" : identity.identifier,
            identity.product_name.empty() ? "Trovane" : identity.product_name);
        m_clipboard = make_gtk_clipboard(app.loop());
    }

    Tray& tray() override { return *m_tray; }
    GlobalHotkeys& hotkeys() override { return *m_hotkeys; }
    platform::Clipboard& clipboard() override { return *m_clipboard; }
    platform::Dialogs& dialogs() override { return *m_dialogs; }
    platform::Notifier& notifier() override { return *m_notifier; }

    std::vector<Monitor> monitors() const override
    {
        std::vector<Monitor> all;
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return all;
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        int count = gdk_display_get_n_monitors(display);
        for (int index = 0; index < count; ++index) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, index);
            Monitor described = describe(monitor, index);
            // The primary monitor comes first, as primary_monitor() expects.
            if (monitor == primary)
                all.insert(all.begin(), std::move(described));
            else
                all.push_back(std::move(described));
        }
        return all;
    }

    PhysicalPosition cursor_position() const override { return pointer_position().value_or(PhysicalPosition {}); }

    tl::expected<void, std::string> window_created(Window& window, const std::string& url) override
    {
        auto entry = std::make_unique<GtkWindowEntry>();
        entry->backend = this;
        entry->url = url;
        entry->window = window.weak_from_this();
        entry->label = window.label();
        entry->origin = origin_of(url);
        WindowState state = window.snapshot();

        GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (!toplevel)
            return tl::unexpected(fmt::format("GTK could not create the window `{}`", state.label));
        entry->toplevel = toplevel;
        GtkWindow* gtk_window = GTK_WINDOW(toplevel);
        gtk_window_set_role(gtk_window, state.label.c_str());
        // Windows appear without taking the focus; focusing is asked for apart.
        gtk_window_set_focus_on_map(gtk_window, FALSE);
        gtk_window_set_accept_focus(gtk_window, state.focusable);
        entry->see_through = state.transparent && make_transparent(toplevel);
        entry->web_process = state.web_process;

        GtkWidget* view = new_view(state.web_process == WebProcess::Shared ? shared_view() : nullptr);
        if (!view) {
            gtk_widget_destroy(toplevel);
            return tl::unexpected(fmt::format("WebKit could not create the web view of `{}`", state.label));
        }
        GtkWindowEntry* raw = entry.get();
        attach_view(*raw, view);

        g_signal_connect(toplevel, "delete-event", G_CALLBACK(on_delete), raw);
        g_signal_connect(toplevel, "configure-event", G_CALLBACK(on_configure), raw);
        g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(on_focus_in), raw);
        g_signal_connect(toplevel, "focus-out-event", G_CALLBACK(on_focus_out), raw);
        g_signal_connect(toplevel, "window-state-event", G_CALLBACK(on_window_state), raw);
        g_signal_connect(toplevel, "notify::scale-factor", G_CALLBACK(on_scale_factor), raw);

        for (auto change : { WindowChange::Title, WindowChange::Decorations, WindowChange::AlwaysOnTop, WindowChange::SkipTaskbar,
                 WindowChange::Resized, WindowChange::Moved })
            apply(*raw, state, change);
        if (state.fullscreen)
            gtk_window_fullscreen(gtk_window);
        if (state.maximized)
            gtk_window_maximize(gtk_window);
        // Before the first map, so the window manager maps it sticky.
        if (state.visible_on_all_workspaces)
            gtk_window_stick(gtk_window);

        // Realized at once, so the window exists on the display (and its page
        // loads) before it is first shown.
        gtk_widget_realize(toplevel);
        if (!gtk_widget_get_realized(toplevel) || !gtk_widget_get_window(toplevel)) {
            g_signal_handlers_disconnect_by_data(toplevel, raw);
            g_signal_handlers_disconnect_by_data(view, raw);
            gtk_widget_destroy(toplevel);
            return tl::unexpected(fmt::format("GTK could not realize the window `{}` on the display", state.label));
        }
        m_entries[entry->label] = std::move(entry);
        webkit_web_view_load_uri(raw->view, url.c_str());
        if (state.visible)
            apply(*raw, state, WindowChange::Shown);
        return {};
    }

    void window_changed(Window& window, WindowChange change) override
    {
        auto found = m_entries.find(window.label());
        if (found == m_entries.end())
            return;
        apply(*found->second, window.snapshot(), change);
    }

    void window_destroyed(const std::string& label) override
    {
        auto found = m_entries.find(label);
        if (found == m_entries.end())
            return;
        auto entry = std::move(found->second);
        m_entries.erase(found);
        if (m_crashed_views.erase(entry.get()) > 0 && m_crashed_views.empty() && m_recovery != 0) {
            g_source_remove(m_recovery);
            m_recovery = 0;
        }
        g_signal_handlers_disconnect_by_data(entry->toplevel, entry.get());
        g_signal_handlers_disconnect_by_data(entry->view, entry.get());
        gtk_widget_destroy(entry->toplevel);
    }

private:
    // A view whose web process the shared windows' pages join: the main
    // window's while it lives, else any other shared window's.
    WebKitWebView* shared_view() const
    {
        auto main = m_entries.find("main");
        if (main != m_entries.end() && main->second->web_process == WebProcess::Shared)
            return main->second->view;
        for (auto& [label, entry] : m_entries) {
            if (entry->web_process == WebProcess::Shared)
                return entry->view;
        }
        return nullptr;
    }

    // A web view; related to `related`, its page runs in that view's web
    // process (and context) instead of a new one.
    GtkWidget* new_view(WebKitWebView* related) const
    {
        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_enable_developer_extras(settings, m_development);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        auto* view = static_cast<GtkWidget*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "related-view", related, nullptr));
        g_object_unref(settings);
        return view;
    }

    static void attach_view(GtkWindowEntry& entry, GtkWidget* view)
    {
        entry.view = WEBKIT_WEB_VIEW(view);
        if (entry.see_through) {
            GdkRGBA clear { 0, 0, 0, 0 };
            webkit_web_view_set_background_color(entry.view, &clear);
        }
        gtk_container_add(GTK_CONTAINER(entry.toplevel), view);
        gtk_widget_show(view);
        GtkWindowEntry* raw = &entry;
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
        g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), raw);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), raw);
        g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), raw);
    }

    // WebKit gives each page it reloads after a crash a process of its own,
    // so the shared process's pages come back together instead: once every
    // view of it has heard of the end (one turn of the loop), the first
    // reloads, and each other view is made anew beside it, related to it,
    // with its window's page. The pages' state lives in the back end (the
    // stores, the alerts), so each page finds it again as at any load.
    void web_process_ended(GtkWindowEntry& entry)
    {
        if (entry.web_process == WebProcess::Own) {
            webkit_web_view_reload(entry.view);
            return;
        }
        m_crashed_views.insert(&entry);
        if (m_recovery == 0)
            m_recovery = g_idle_add(on_recover_shared, this);
    }

    static gboolean on_recover_shared(gpointer data)
    {
        auto* backend = static_cast<GtkBackend*>(data);
        backend->m_recovery = 0;
        backend->recover_shared();
        return G_SOURCE_REMOVE;
    }

    void recover_shared()
    {
        std::set<GtkWindowEntry*> crashed = std::exchange(m_crashed_views, {});
        if (crashed.empty())
            return;
        GtkWindowEntry* leader = *crashed.begin();
        if (auto main = m_entries.find("main"); main != m_entries.end() && crashed.contains(main->second.get()))
            leader = main->second.get();
        webkit_web_view_reload(leader->view);
        for (GtkWindowEntry* entry : crashed) {
            if (entry == leader)
                continue;
            const char* current = webkit_web_view_get_uri(entry->view);
            std::string url = current && origin_of(current) == entry->origin ? current : entry->url;
            GtkWidget* view = new_view(leader->view);
            if (!view) {
                log_warn(GTK_BACKEND_TARGET, fmt::format("app: no se pudo rehacer la vista de la ventana {}; recargando", entry->label));
                webkit_web_view_reload(entry->view);
                continue;
            }
            g_signal_handlers_disconnect_by_data(entry->view, entry);
            gtk_widget_destroy(GTK_WIDGET(entry->view));
            attach_view(*entry, view);
            webkit_web_view_load_uri(entry->view, url.c_str());
        }
    }

    static Monitor describe(GdkMonitor* monitor, int index)
    {
        int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle geometry {};
        GdkRectangle work {};
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        Monitor described;
        const char* model = gdk_monitor_get_model(monitor);
        described.name = model && *model ? model : fmt::format("MONITOR-{}", index + 1);
        described.scale_factor = scale;
        described.position = { geometry.x * scale, geometry.y * scale };
        described.size = { static_cast<uint32_t>(geometry.width * scale), static_cast<uint32_t>(geometry.height * scale) };
        described.work_position = { work.x * scale, work.y * scale };
        described.work_size = { static_cast<uint32_t>(work.width * scale), static_cast<uint32_t>(work.height * scale) };
        return described;
    }

    // Without a compositor an RGBA window shows black where it is clear, so
    // the window stays opaque there.
    static bool make_transparent(GtkWidget* toplevel)
    {
        GdkScreen* screen = gtk_widget_get_screen(toplevel);
        GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        if (!visual || !gdk_screen_is_composited(screen))
            return false;
        gtk_widget_set_visual(toplevel, visual);
        gtk_widget_set_app_paintable(toplevel, TRUE);
        return true;
    }

    void apply(GtkWindowEntry& entry, const WindowState& state, WindowChange change)
    {
        GtkWindow* window = GTK_WINDOW(entry.toplevel);
        int scale = gtk_widget_get_scale_factor(entry.toplevel);
        switch (change) {
        case WindowChange::Shown:
            gtk_window_move(window, to_logical(state.outer_position.x, scale), to_logical(state.outer_position.y, scale));
            // Showing also brings an iconified window back, as the model says.
            gtk_window_deiconify(window);
            gtk_widget_show(entry.toplevel);
            break;
        case WindowChange::Hidden:
            gtk_widget_hide(entry.toplevel);
            break;
        case WindowChange::Focused:
            if (state.visible)
                gtk_window_present_with_time(window, current_time());
            break;
        case WindowChange::Moved:
            gtk_window_move(window, to_logical(state.outer_position.x, scale), to_logical(state.outer_position.y, scale));
            break;
        case WindowChange::Resized:
        case WindowChange::Resizable:
            apply_size(entry, state, scale);
            break;
        case WindowChange::Minimized:
            gtk_window_iconify(window);
            break;
        case WindowChange::Unminimized:
            gtk_window_deiconify(window);
            break;
        case WindowChange::Maximized:
            gtk_window_maximize(window);
            break;
        case WindowChange::Unmaximized:
            gtk_window_unmaximize(window);
            break;
        case WindowChange::Title:
            gtk_window_set_title(window, state.title.c_str());
            break;
        case WindowChange::AlwaysOnTop:
            gtk_window_set_keep_above(window, state.always_on_top);
            break;
        case WindowChange::Decorations:
            gtk_window_set_decorated(window, state.decorations);
            break;
        case WindowChange::Theme:
            // GTK has one theme per process: a window's own theme is
            // carried by the page's colour scheme only.
            break;
        case WindowChange::Fullscreen:
            if (state.fullscreen)
                gtk_window_fullscreen(window);
            else
                gtk_window_unfullscreen(window);
            break;
        case WindowChange::SizeConstraints:
            apply_geometry_hints(window, state, scale);
            break;
        case WindowChange::BeginDrag:
            begin_drag(entry);
            break;
        case WindowChange::ToolWindow:
            // The type hint takes effect when the window is next mapped.
            gtk_window_set_type_hint(window, state.tool_window ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL);
            [[fallthrough]];
        case WindowChange::SkipTaskbar:
            gtk_window_set_skip_taskbar_hint(window, state.skip_taskbar);
            // A tool window stays out of the pager whatever the taskbar says.
            gtk_window_set_skip_pager_hint(window, state.tool_window || state.skip_taskbar);
            break;
        case WindowChange::Backdrop:
            // The material is the page's to paint over a see-through surface;
            // the model keeps which one it is.
            break;
        }
    }

    // GTK's own non-resizable windows take the size their content asks for,
    // so a fixed size is carried by equal minimum and maximum hints instead.
    static void apply_size(GtkWindowEntry& entry, const WindowState& state, int scale)
    {
        int width = std::max(1, to_logical(state.inner_size.width, scale));
        int height = std::max(1, to_logical(state.inner_size.height, scale));
        apply_geometry_hints(GTK_WINDOW(entry.toplevel), state, scale);
        gtk_window_resize(GTK_WINDOW(entry.toplevel), width, height);
        entry.fixed_size = state.resizable ? std::nullopt : std::optional(std::pair { width, height });
        entry.fixed_size_retries = 0;
    }

    // A window manager that reads the new size hints after the resize request
    // answers it with the old fixed size; the request then goes again, a few
    // times at most (a loaded window manager may still answer earlier moves
    // with the old size first). True when the configured size is a stale one.
    static bool fixed_size_pending(GtkWindowEntry& entry, int width, int height)
    {
        constexpr int MAX_RETRIES = 10;
        if (!entry.fixed_size)
            return false;
        if (*entry.fixed_size == std::pair { width, height } || entry.fixed_size_retries >= MAX_RETRIES) {
            entry.fixed_size.reset();
            return false;
        }
        ++entry.fixed_size_retries;
        gtk_window_resize(GTK_WINDOW(entry.toplevel), entry.fixed_size->first, entry.fixed_size->second);
        return true;
    }

    static guint32 current_time()
    {
        guint32 time = gtk_get_current_event_time();
        return time ? time : GDK_CURRENT_TIME;
    }

    static void apply_geometry_hints(GtkWindow* window, const WindowState& state, int scale)
    {
        GdkGeometry geometry {};
        int hints = 0;
        if (!state.resizable) {
            geometry.min_width = geometry.max_width = std::max(1, to_logical(state.inner_size.width, scale));
            geometry.min_height = geometry.max_height = std::max(1, to_logical(state.inner_size.height, scale));
            hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
        } else {
            // The constraints are logical sizes already.
            if (state.min_inner_size) {
                geometry.min_width = static_cast<int>(std::lround(state.min_inner_size->width));
                geometry.min_height = static_cast<int>(std::lround(state.min_inner_size->height));
                hints |= GDK_HINT_MIN_SIZE;
            }
            if (state.max_inner_size) {
                geometry.max_width = static_cast<int>(std::lround(state.max_inner_size->width));
                geometry.max_height = static_cast<int>(std::lround(state.max_inner_size->height));
                hints |= GDK_HINT_MAX_SIZE;
            }
        }
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    }

    static void begin_drag(GtkWindowEntry& entry)
    {
        int x = 0;
        int y = 0;
        if (!gtk_widget_get_visible(entry.toplevel) || !logical_pointer(x, y))
            return;
        gtk_window_begin_move_drag(GTK_WINDOW(entry.toplevel), 1, x, y, current_time());
    }

    static std::shared_ptr<Window> model_of(GtkWindowEntry* entry) { return entry->window.lock(); }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        // The model decides: close-requested, then the window goes.
        if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
            window->close();
        return TRUE;
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data)
    {
        auto* entry = static_cast<GtkWindowEntry*>(data);
        auto window = model_of(entry);
        if (!window)
            return FALSE;
        bool stale_size = fixed_size_pending(*entry, event->width, event->height);
        int scale = gtk_widget_get_scale_factor(widget);
        PhysicalSize size { static_cast<uint32_t>(event->width * scale), static_cast<uint32_t>(event->height * scale) };
        WindowState state = window->snapshot();
        ConfigureReading reading;
        reading.from_window_manager = event->send_event;
        reading.event_x = event->x;
        reading.event_y = event->y;
        reading.width = event->width;
        reading.height = event->height;
        // The window manager's frame: the outer position is the frame's.
        if (GdkWindow* surface = gtk_widget_get_window(widget)) {
            reading.reparented = has_frame_parent(surface);
            GdkRectangle frame {};
            gdk_window_get_frame_extents(surface, &frame);
            gdk_window_get_origin(surface, &reading.origin_x, &reading.origin_y);
            reading.frame_x = frame.x;
            reading.frame_y = frame.y;
            reading.frame_width = frame.width;
            reading.frame_height = frame.height;
            PhysicalSize frame_size { static_cast<uint32_t>(std::max(0, frame.width - event->width) * scale),
                static_cast<uint32_t>(std::max(0, frame.height - event->height) * scale) };
            if (state.frame_size != frame_size)
                window->report_frame(frame_size);
        } else {
            reading.frame_width = event->width;
            reading.frame_height = event->height;
        }
        if (auto corner = configured_frame_corner(reading)) {
            PhysicalPosition position { corner->first * scale, corner->second * scale };
            if (state.outer_position != position)
                window->report_moved(position);
        }
        if (state.inner_size != size && !stale_size)
            window->report_resized(size);
        return FALSE;
    }

    // Whether the window manager put the window in a frame of its own: its
    // parent is not the root window. Off X11 there is no parent to ask of.
    static bool has_frame_parent(GdkWindow* surface)
    {
#ifdef GDK_WINDOWING_X11
        if (!GDK_IS_X11_WINDOW(surface))
            return false;
        Display* display = GDK_WINDOW_XDISPLAY(surface);
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, GDK_WINDOW_XID(surface), &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        return parent != 0 && parent != root;
#else
        (void)surface;
        return false;
#endif
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
    {
        if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
            window->report_focus(true);
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
    {
        if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
            window->report_focus(false);
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        auto window = model_of(static_cast<GtkWindowEntry*>(data));
        if (!window)
            return FALSE;
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
            window->report_minimized(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
        // The window manager (or the user through it) may maximise or restore
        // the window, or refuse to; toggling goes by what it did.
        if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
            window->report_maximized(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED);
        return FALSE;
    }

    static void on_scale_factor(GObject* object, GParamSpec*, gpointer data)
    {
        if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
            window->report_scale_factor(gtk_widget_get_scale_factor(GTK_WIDGET(object)));
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* entry = static_cast<GtkWindowEntry*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        std::string uri = webkit_uri_request_get_uri(request);
        bool own = origin_of(uri) == entry->origin || uri == "about:blank";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own)
            return FALSE;
        // Everything else stays out of the view: links to other sites that
        // the user follows open in the desktop's browser, the rest is dropped
        // (the application opens its own windows through its commands).
        webkit_policy_decision_ignore(decision);
        bool followed = webkit_navigation_action_is_user_gesture(action)
            || webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        if (own)
            return TRUE;
        if (followed && opens_outside(uri)) {
            auto open = [uri] {
                if (auto opened = platform::opener()->open(uri); !opened)
                    log_warn(GTK_BACKEND_TARGET, fmt::format("app: no se pudo abrir {}: {}", uri, opened.error()));
            };
            // The opener waits for its helper's verdict: not on the event loop.
            if (auto* runtime = entry->backend->m_runtime)
                runtime->spawn_blocking(std::move(open));
            else
                open();
        } else {
            log_warn(GTK_BACKEND_TARGET, fmt::format("app: navegación a {} rechazada en la ventana {}", uri, entry->label));
        }
        return TRUE;
    }

    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data)
    {
        auto* entry = static_cast<GtkWindowEntry*>(data);
        const char* current = webkit_web_view_get_uri(view);
        bool own = current && origin_of(current) == entry->origin;
        // The pages may notify and use the microphone and camera; nothing else
        // is granted, and nothing to a page of another origin.
        bool granted = own && (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) || WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request));
        if (granted)
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto* entry = static_cast<GtkWindowEntry*>(data);
        log_warn(GTK_BACKEND_TARGET,
            fmt::format("app: el proceso web de la ventana {} terminó ({}); recargando", entry->label,
                reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memoria" : "falla"));
        entry->backend->web_process_ended(*entry);
    }

    // A <select>'s list. Left to WebKit, its own list takes the pointer and
    // the focus and tells nobody when it closes (the menu object the signal
    // carries is dropped at once), so the blur rule could not wait for it:
    // the list is a GtkMenu of ours instead, open from its show to its close,
    // which the model hears of at both ends.
    struct OptionMenuPopup {
        std::weak_ptr<Window> window;
        WebKitOptionMenu* options = nullptr;
        GtkWidget* list = nullptr;
        bool closed = false;

        void report_closed()
        {
            if (std::exchange(closed, true))
                return;
            if (auto shown = window.lock())
                shown->report_popup(false);
        }
    };

    static gboolean on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rect, gpointer data)
    {
        auto window = model_of(static_cast<GtkWindowEntry*>(data));
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view));
        if (!window || !surface)
            return FALSE;
        auto* popup = new OptionMenuPopup { window, WEBKIT_OPTION_MENU(g_object_ref(options)) };
        GtkWidget* list = gtk_menu_new();
        popup->list = list;
        guint count = webkit_option_menu_get_n_items(options);
        for (guint index = 0; index < count; ++index) {
            WebKitOptionMenuItem* item = webkit_option_menu_get_item(options, index);
            const gchar* label = webkit_option_menu_item_get_label(item);
            GtkWidget* row = nullptr;
            if (webkit_option_menu_item_is_group_label(item)) {
                row = gtk_menu_item_new_with_label(label);
                gtk_widget_set_sensitive(row, FALSE);
            } else {
                row = gtk_check_menu_item_new_with_label(label);
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(row), TRUE);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(row), webkit_option_menu_item_is_selected(item));
                gtk_widget_set_sensitive(row, webkit_option_menu_item_is_enabled(item));
                g_object_set_data(G_OBJECT(row), "trovane-option", GUINT_TO_POINTER(index));
                g_signal_connect(row, "activate", G_CALLBACK(on_option_activated), popup);
            }
            if (const gchar* tip = webkit_option_menu_item_get_tooltip(item); tip && *tip)
                gtk_widget_set_tooltip_text(row, tip);
            gtk_menu_shell_append(GTK_MENU_SHELL(list), row);
        }
        // Every way the list goes (a pick, Escape, a click elsewhere) ends in
        // selection-done, after the pick's activate.
        g_signal_connect(list, "selection-done", G_CALLBACK(on_option_list_done), popup);
        // WebKit may close it too (the page removed the element).
        g_signal_connect(options, "close", G_CALLBACK(on_options_closed), popup);
        g_object_set_data_full(G_OBJECT(list), "trovane-popup", popup, [](gpointer owned) {
            auto* gone = static_cast<OptionMenuPopup*>(owned);
            g_signal_handlers_disconnect_by_data(gone->options, gone);
            gone->report_closed();
            g_object_unref(gone->options);
            delete gone;
        });
        gtk_menu_attach_to_widget(GTK_MENU(list), GTK_WIDGET(view), nullptr);
        gtk_widget_show_all(list);
        window->report_popup(true);
        gtk_menu_popup_at_rect(GTK_MENU(list), surface, rect, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
        // A list that could not take the pointer never shows.
        if (!gtk_widget_get_visible(list))
            webkit_option_menu_close(options);
        return TRUE;
    }

    static void on_option_activated(GtkMenuItem* row, gpointer data)
    {
        auto* popup = static_cast<OptionMenuPopup*>(data);
        webkit_option_menu_activate_item(popup->options, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(row), "trovane-option")));
    }

    static void on_option_list_done(GtkMenuShell*, gpointer data)
    {
        webkit_option_menu_close(static_cast<OptionMenuPopup*>(data)->options);
    }

    static void on_options_closed(WebKitOptionMenu*, gpointer data)
    {
        auto* popup = static_cast<OptionMenuPopup*>(data);
        popup->report_closed();
        // Frees the popup (the list's data) once the list is gone.
        if (GtkWidget* list = std::exchange(popup->list, nullptr))
            gtk_widget_destroy(list);
    }

    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data)
    {
        auto window = model_of(static_cast<GtkWindowEntry*>(data));
        if (!window || !selection)
            return;
        gchar** uris = gtk_selection_data_get_uris(selection);
        if (!uris)
            return;
        std::vector<std::string> paths;
        for (gchar** uri = uris; *uri; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
        if (!paths.empty())
            window->report_drop(std::move(paths));
    }

    static void on_monitors_changed(GdkScreen*, gpointer data)
    {
        static_cast<GtkBackend*>(data)->monitors_changed();
    }

    bool m_development = false;
    Runtime* m_runtime = nullptr;
    std::map<std::string, std::unique_ptr<GtkWindowEntry>> m_entries;
    // Views of the shared web process whose end the next recovery handles.
    std::set<GtkWindowEntry*> m_crashed_views;
    guint m_recovery = 0;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    std::unique_ptr<platform::Clipboard> m_clipboard;
    std::unique_ptr<platform::Dialogs> m_dialogs;
    std::unique_ptr<platform::Notifier> m_notifier;
};

} // namespace

int scale_at(int x, int y)
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

std::optional<PhysicalPosition> pointer_position()
{
    int x = 0;
    int y = 0;
    if (!logical_pointer(x, y))
        return std::nullopt;
    int scale = scale_at(x, y);
    return PhysicalPosition { x * scale, y * scale };
}

tl::expected<std::unique_ptr<Backend>, std::string> open_gtk_backend()
{
    // X11 first: absolute placement and key grabs need it; under Wayland
    // GTK's XWayland connection is used when there is one.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr))
        return tl::unexpected<std::string>("no display could be opened for the gtk back end");
#ifdef GDK_WINDOWING_X11
    bool x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
    bool x11 = false;
#endif
    if (!x11)
        log_warn(GTK_BACKEND_TARGET, "app: la pantalla no es X11: sin ubicación absoluta de ventanas ni atajos globales");
    return std::unique_ptr<Backend>(std::make_unique<GtkBackend>());
}

} // namespace host
