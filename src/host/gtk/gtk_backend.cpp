// The gtk back end: its set-up, the monitors, a window's creation and end, the web views and their recovery.
#include "host/gtk/gtk_backend.h"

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
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace host {

std::vector<Monitor> GtkBackend::monitors() const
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

tl::expected<void, std::string> GtkBackend::window_created(Window& window, const std::string& url)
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

    GtkWidget* view = new_view(state.web_process == WebProcess::Shared ? shared_view() : nullptr, state.label);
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
    // After the toplevel's own handling: WebKit hands a key back to GTK
    // only once the page has left it unhandled.
    g_signal_connect_after(toplevel, "key-press-event", G_CALLBACK(on_key_unhandled), raw);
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
    if (m_print_windows) {
        std::fputs(fmt::format("window {} {}\n", state.label, url).c_str(), stdout);
        std::fflush(stdout);
    }
    if (state.visible)
        apply(*raw, state, WindowChange::Shown);
    return {};
}

void GtkBackend::window_changed(Window& window, WindowChange change)
{
    auto found = m_entries.find(window.label());
    if (found == m_entries.end())
        return;
    apply(*found->second, window.snapshot(), change);
}

void GtkBackend::window_destroyed(const std::string& label)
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

// A view whose web process the shared windows' pages join: the main
// window's while it lives, else any other shared window's.
WebKitWebView* GtkBackend::shared_view() const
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
// process (and context) instead of a new one. Only the popover's page is
// composited on the GPU: each composited page holds a GL context and its
// layers' buffers in the shared process, tens of MiB a window, where the
// other windows' pages (a widget, a form, a card) draw as well without.
GtkWidget* GtkBackend::new_view(WebKitWebView* related, const std::string& label) const
{
    WebKitSettings* settings = webkit_settings_new();
    if (label != "main")
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, m_development);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    auto* view = static_cast<GtkWidget*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "related-view", related, nullptr));
    g_object_unref(settings);
    return view;
}

void GtkBackend::attach_view(GtkWindowEntry& entry, GtkWidget* view)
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
void GtkBackend::web_process_ended(GtkWindowEntry& entry)
{
    if (entry.web_process == WebProcess::Own) {
        webkit_web_view_reload(entry.view);
        return;
    }
    m_crashed_views.insert(&entry);
    if (m_recovery == 0)
        m_recovery = g_idle_add(on_recover_shared, this);
}

gboolean GtkBackend::on_recover_shared(gpointer data)
{
    auto* backend = static_cast<GtkBackend*>(data);
    backend->m_recovery = 0;
    backend->recover_shared();
    return G_SOURCE_REMOVE;
}

void GtkBackend::recover_shared()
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
        GtkWidget* view = new_view(leader->view, entry->label);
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

Monitor GtkBackend::describe(GdkMonitor* monitor, int index)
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
