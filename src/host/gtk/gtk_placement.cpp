// The gtk back end's placement: the model's state applied to a toplevel (size, position, hints, flags) and window drags.
#include "host/app.h"
#include "host/backend.h"
#include "host/gtk/configure_place.h"
#include "host/gtk/gtk_backend.h"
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

// How often the button of a window manager's move is looked at.
constexpr guint DRAG_WATCH_MS = 15;

int to_logical(int64_t physical, int scale)
{
    return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

} // namespace

// Without a compositor an RGBA window shows black where it is clear, so
// the window stays opaque there.
bool GtkBackend::make_transparent(GtkWidget* toplevel)
{
    GdkScreen* screen = gtk_widget_get_screen(toplevel);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (!visual || !gdk_screen_is_composited(screen))
        return false;
    gtk_widget_set_visual(toplevel, visual);
    gtk_widget_set_app_paintable(toplevel, TRUE);
    return true;
}

void GtkBackend::apply(GtkWindowEntry& entry, const WindowState& state, WindowChange change)
{
    GtkWindow* window = GTK_WINDOW(entry.toplevel);
    int scale = gtk_widget_get_scale_factor(entry.toplevel);
    switch (change) {
    case WindowChange::Shown:
        // A window the program never placed opens where the window manager
        // puts new windows (not where the model assumed it).
        if (state.placed || entry.shown_before)
            gtk_window_move(window, to_logical(state.outer_position.x, scale), to_logical(state.outer_position.y, scale));
        entry.shown_before = true;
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
        if (!state.placed && !entry.shown_before)
            break;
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
void GtkBackend::apply_size(GtkWindowEntry& entry, const WindowState& state, int scale)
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
bool GtkBackend::fixed_size_pending(GtkWindowEntry& entry, int width, int height)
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

guint32 GtkBackend::current_time()
{
    guint32 time = gtk_get_current_event_time();
    return time ? time : GDK_CURRENT_TIME;
}

void GtkBackend::apply_geometry_hints(GtkWindow* window, const WindowState& state, int scale)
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

void GtkBackend::begin_drag(GtkWindowEntry& entry)
{
    int x = 0;
    int y = 0;
    if (!gtk_widget_get_visible(entry.toplevel) || !logical_pointer(x, y))
        return;
    // The page asks after the press, by then maybe released: a move begun
    // then would follow the pointer until the next click.
    if (!primary_button_held()) {
        log_info(GTK_BACKEND_TARGET, fmt::format("app: arrastre de {} descartado, el botón ya no está apretado", entry.label));
        return;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(entry.toplevel), 1, x, y, current_time());
#ifdef GDK_WINDOWING_X11
    // The window manager ends its move on a release it sees. A release
    // after GDK let the pointer go and before the window manager took it
    // comes here instead, and that move would follow the pointer until the
    // next click; so the button is watched, and once it is up the window
    // manager is told to end the move (one already ended ignores it, and
    // openbox puts a cancelled move's window back where it started).
    // GDK's own move, where the window manager has none, ends by itself on
    // the first motion without the button.
    GdkScreen* screen = gtk_widget_get_screen(entry.toplevel);
    if (entry.drag_watch == 0 && GDK_IS_X11_SCREEN(screen)
        && gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE")))
        entry.drag_watch = g_timeout_add(DRAG_WATCH_MS, on_drag_watch, &entry);
#endif
}

gboolean GtkBackend::on_drag_watch(gpointer data)
{
    auto* entry = static_cast<GtkWindowEntry*>(data);
    if (primary_button_held())
        return G_SOURCE_CONTINUE;
    entry->drag_watch = 0;
#ifdef GDK_WINDOWING_X11
    GdkWindow* surface = gtk_widget_get_window(entry->toplevel);
    if (!surface || !GDK_IS_X11_WINDOW(surface))
        return G_SOURCE_REMOVE;
    constexpr long NET_WM_MOVERESIZE_CANCEL = 11;
    constexpr long SOURCE_APPLICATION = 1;
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = GDK_WINDOW_XID(surface);
    message.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(surface), "_NET_WM_MOVERESIZE");
    message.xclient.format = 32;
    message.xclient.data.l[2] = NET_WM_MOVERESIZE_CANCEL;
    message.xclient.data.l[3] = 1;
    message.xclient.data.l[4] = SOURCE_APPLICATION;
    XSendEvent(display, GDK_WINDOW_XID(gdk_get_default_root_window()), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
#endif
    return G_SOURCE_REMOVE;
}

} // namespace host
