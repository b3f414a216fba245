// The gtk back end's signal handlers: the toplevels' events, the web views' policy, permission, crash, option menu and drop signals.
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

// Returning TRUE keeps GTK from its default answer to a close request, which would destroy the
// toplevel at once. That holds even when no model is found for the entry; the request is then
// simply swallowed.
gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    // The model decides: close-requested, then the window goes.
    if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
        window->close();
    return TRUE;
}

// Turns one configure event into at most three reports to the model: frame size, outer position
// and inner size. GDK measures in logical units and the model in physical pixels, so values are
// multiplied by the widget's scale: 800x600 at scale 2 is reported as 1600x1200.
gboolean GtkBackend::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data)
{
    auto* entry = static_cast<GtkWindowEntry*>(data);
    auto window = model_of(entry);
    if (!window)
        return FALSE;
    // A stale size holds back only the resize report at the end; the frame and the position are
    // still worked out from the same event.
    bool stale_size = fixed_size_pending(*entry, event->width, event->height);
    int scale = gtk_widget_get_scale_factor(widget);
    PhysicalSize size { static_cast<uint32_t>(event->width * scale), static_cast<uint32_t>(event->height * scale) };
    // One snapshot serves all three comparisons, so a report goes out only for what differs from
    // the state the model had when the event arrived.
    WindowState state = window->snapshot();
    ConfigureReading reading;
    // GDK sets send_event for events another client sent explicitly. The flag goes along with the
    // raw coordinates because it bears on how they are to be read.
    reading.from_window_manager = event->send_event;
    reading.event_x = event->x;
    reading.event_y = event->y;
    reading.width = event->width;
    reading.height = event->height;
    // The window manager's frame: the outer position is the frame's.
    if (GdkWindow* surface = gtk_widget_get_window(widget)) {
        // Asks the X server and waits for its answer, so this costs a round trip for each
        // configure event.
        reading.reparented = has_frame_parent(surface);
        GdkRectangle frame {};
        gdk_window_get_frame_extents(surface, &frame);
        gdk_window_get_origin(surface, &reading.origin_x, &reading.origin_y);
        reading.frame_x = frame.x;
        reading.frame_y = frame.y;
        reading.frame_width = frame.width;
        reading.frame_height = frame.height;
        // What the frame adds on both sides together: a 820x640 frame around an 800x600 window
        // gives 20x40 at scale 1 and 40x80 at scale 2. The difference is clamped at 0 before the
        // cast, since a negative one would wrap to a huge unsigned number.
        PhysicalSize frame_size { static_cast<uint32_t>(std::max(0, frame.width - event->width) * scale),
            static_cast<uint32_t>(std::max(0, frame.height - event->height) * scale) };
        if (state.frame_size != frame_size)
            window->report_frame(frame_size);
    } else {
        // Without a GDK window there are no extents to ask for, so the frame is taken to be as
        // large as the window itself and no frame size is reported.
        reading.frame_width = event->width;
        reading.frame_height = event->height;
    }
    // No corner means the reading does not settle where the frame is; the model then keeps its
    // last position. The corner is still logical and is scaled here.
    if (auto corner = configured_frame_corner(reading)) {
        PhysicalPosition position { corner->first * scale, corner->second * scale };
        if (state.outer_position != position)
            window->report_moved(position);
    }
    if (state.inner_size != size && !stale_size)
        window->report_resized(size);
    // FALSE lets the event go on to GTK's own handling of the new size.
    return FALSE;
}

// Whether the window manager put the window in a frame of its own: its
// parent is not the root window. Off X11 there is no parent to ask of.
bool GtkBackend::has_frame_parent(GdkWindow* surface)
{
#ifdef GDK_WINDOWING_X11
    // The display may be a Wayland one although X11 support was compiled in, and the X macros
    // below are valid only for X11 windows.
    if (!GDK_IS_X11_WINDOW(surface))
        return false;
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns zero when it fails, and the window then counts as having no frame.
    if (!XQueryTree(display, GDK_WINDOW_XID(surface), &root, &parent, &children, &count))
        return false;
    // The list of children is not used, but Xlib allocates it and leaves it to the caller to free.
    if (children)
        XFree(children);
    return parent != 0 && parent != root;
#else
    (void)surface;
    return false;
#endif
}

// FALSE here and in on_focus_out lets GTK go on to move the focus in or out of the widget inside
// the toplevel.
gboolean GtkBackend::on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
        window->report_focus(true);
    return FALSE;
}

gboolean GtkBackend::on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
        window->report_focus(false);
    return FALSE;
}

// Reports a plain Escape and lets every key travel on. Shift, Control, Alt, Super or Meta held
// with it rule it out; CapsLock and NumLock are not in the mask, so they make no difference.
gboolean GtkBackend::on_key_unhandled(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* entry = static_cast<GtkWindowEntry*>(data);
    constexpr auto MODIFIERS = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    if (event->keyval != GDK_KEY_Escape || (event->state & MODIFIERS) != 0)
        return FALSE;
    if (auto window = model_of(entry))
        window->report_escape_unhandled();
    return FALSE;
}

// changed_mask tells which bits this event changed and new_window_state what they are now. Testing
// the first keeps an unrelated change, such as focus, from repeating an old minimised or maximised
// state; one event may report both.
gboolean GtkBackend::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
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

// A property notification carries no value, so the new scale is read back from the widget.
void GtkBackend::on_scale_factor(GObject* object, GParamSpec*, gpointer data)
{
    if (auto window = model_of(static_cast<GtkWindowEntry*>(data)))
        window->report_scale_factor(gtk_widget_get_scale_factor(GTK_WIDGET(object)));
}

// Builds a NavigationRequest from WebKit's decision, asks decide_navigation for a verdict and
// carries it out. FALSE leaves the decision to WebKit's default; TRUE says it was settled here,
// after webkit_policy_decision_ignore has stopped the load.
gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* entry = static_cast<GtkWindowEntry*>(data);
    NavigationRequest request;
    // The origin kept for the window, not that of the page it shows at the moment.
    request.page_origin = entry->origin;
    std::string uri;
    // The decision object's type follows from this enum value, so each cast is valid only in its
    // own branch. Responses fill in top_level; actions and new windows fill in the click and
    // gesture flags, and the other fields keep their defaults.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        request.step = NavigationStep::Response;
        request.top_level = webkit_response_policy_decision_is_main_frame_main_resource(response);
    } else {
        WebKitNavigationAction* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        request.step = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationStep::NewWindow : NavigationStep::Action;
        request.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        request.user_gesture = webkit_navigation_action_is_user_gesture(action);
    }
    request.uri = uri;
    auto verdict = decide_navigation(request);
    // A load kept goes on as the web view would have it (a response it
    // cannot show is not shown either).
    if (verdict == NavigationVerdict::Load)
        return FALSE;
    // Both remaining verdicts drop the load inside the web view; they differ only in whether the
    // address is handed to the opener or just logged.
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationVerdict::OpenOutside) {
        // The address is captured by copy because the task may run after this handler has
        // returned.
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
    // TRUE ends the signal here, so WebKit's default does not decide a second time.
    return TRUE;
}

gboolean GtkBackend::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data)
{
    auto* entry = static_cast<GtkWindowEntry*>(data);
    // Taken from the view at the time of the request, since the view may have moved to another
    // page. It can be null before anything has loaded, and then the request is denied.
    const char* current = webkit_web_view_get_uri(view);
    bool own = current && origin_of(current) == entry->origin;
    // The pages may notify and use the microphone and camera; nothing else
    // is granted, and nothing to a page of another origin.
    bool granted = own && (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) || WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request));
    if (granted)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    // The request has been answered on either path, so WebKit must not apply its own default.
    return TRUE;
}

// The log tells only the memory limit apart; any other reason is written as a failure. What
// happens to the window next is up to web_process_ended.
void GtkBackend::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* entry = static_cast<GtkWindowEntry*>(data);
    log_warn(GTK_BACKEND_TARGET,
        fmt::format("app: el proceso web de la ventana {} terminó ({}); recargando", entry->label,
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memoria" : "falla"));
    entry->backend->web_process_ended(*entry);
}

// Shows a page's option list as a GTK menu. The menu owns the OptionMenuPopup through its object
// data, and the popup holds a reference on WebKit's options. Closing runs in a chain:
// selection-done closes the options, their close signal reaches on_options_closed, that destroys
// the menu, and the menu's data frees the popup.
gboolean GtkBackend::on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rect, gpointer data)
{
    auto window = model_of(static_cast<GtkWindowEntry*>(data));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view));
    // FALSE lets WebKit show its own menu. Nothing has been allocated yet, so there is nothing to
    // release.
    if (!window || !surface)
        return FALSE;
    // The extra reference keeps the options valid after this handler returns, as a pick or a close
    // comes later.
    auto* popup = new OptionMenuPopup { window, WEBKIT_OPTION_MENU(g_object_ref(options)) };
    GtkWidget* list = gtk_menu_new();
    popup->list = list;
    guint count = webkit_option_menu_get_n_items(options);
    for (guint index = 0; index < count; ++index) {
        WebKitOptionMenuItem* item = webkit_option_menu_get_item(options, index);
        const gchar* label = webkit_option_menu_item_get_label(item);
        GtkWidget* row = nullptr;
        // A group label is only a heading: insensitive and without an activate handler, so it
        // cannot be picked.
        if (webkit_option_menu_item_is_group_label(item)) {
            row = gtk_menu_item_new_with_label(label);
            gtk_widget_set_sensitive(row, FALSE);
        } else {
            row = gtk_check_menu_item_new_with_label(label);
            gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(row), TRUE);
            // Set before the activate handler is connected: changing the active state of a check
            // item emits activate, which would otherwise count as a pick while the list is being
            // built.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(row), webkit_option_menu_item_is_selected(item));
            gtk_widget_set_sensitive(row, webkit_option_menu_item_is_enabled(item));
            // WebKit's own index, which counts group labels too: with a label at 0, the first
            // option below it carries 1.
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
    // The popup's only release. Handlers on the options go first, since the options may outlive
    // this popup and a later close would reach freed memory; the reference on them is given back
    // after that.
    g_object_set_data_full(G_OBJECT(list), "trovane-popup", popup, [](gpointer owned) {
        auto* gone = static_cast<OptionMenuPopup*>(owned);
        g_signal_handlers_disconnect_by_data(gone->options, gone);
        gone->report_closed();
        g_object_unref(gone->options);
        delete gone;
    });
    // Ties the menu's life to the view: if the view is destroyed while the list is up, the menu
    // goes with it and frees the popup.
    gtk_menu_attach_to_widget(GTK_MENU(list), GTK_WIDGET(view), nullptr);
    gtk_widget_show_all(list);
    // Told before the menu is shown, so that a list which closes straight away is still reported
    // open first.
    window->report_popup(true);
    // Puts the menu's top left corner at the bottom left corner of the element's rectangle.
    gtk_menu_popup_at_rect(GTK_MENU(list), surface, rect, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
    // A list that could not take the pointer never shows.
    if (!gtk_widget_get_visible(list))
        webkit_option_menu_close(options);
    return TRUE;
}

// Only passes the pick to WebKit; closing is left to the selection-done that follows.
void GtkBackend::on_option_activated(GtkMenuItem* row, gpointer data)
{
    auto* popup = static_cast<OptionMenuPopup*>(data);
    webkit_option_menu_activate_item(popup->options, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(row), "trovane-option")));
}

// Closing the options emits their close signal, so the cleanup happens in on_options_closed.
void GtkBackend::on_option_list_done(GtkMenuShell*, gpointer data)
{
    webkit_option_menu_close(static_cast<OptionMenuPopup*>(data)->options);
}

// Reached from our own close and from WebKit's. The list pointer is cleared before the destroy so
// that a nested call cannot destroy it twice, and the popup must not be touched afterwards, as the
// destroy may free it.
void GtkBackend::on_options_closed(WebKitOptionMenu*, gpointer data)
{
    auto* popup = static_cast<OptionMenuPopup*>(data);
    popup->report_closed();
    // Frees the popup (the list's data) once the list is gone.
    if (GtkWidget* list = std::exchange(popup->list, nullptr))
        gtk_widget_destroy(list);
}

void GtkBackend::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data)
{
    auto window = model_of(static_cast<GtkWindowEntry*>(data));
    if (!window || !selection)
        return;
    // Null when the dropped data holds no URI list, such as plain text. Otherwise it is a new
    // array that has to be freed.
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris)
        return;
    std::vector<std::string> paths;
    for (gchar** uri = uris; *uri; ++uri) {
        // URIs that name no local file yield null and are skipped. The conversion also undoes
        // escapes, so %20 becomes a space.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    // A drop without one local file is not reported at all.
    if (!paths.empty())
        window->report_drop(std::move(paths));
}

// Connected with the back end itself as data, unlike the window handlers, which get a
// GtkWindowEntry.
void GtkBackend::on_monitors_changed(GdkScreen*, gpointer data)
{
    static_cast<GtkBackend*>(data)->monitors_changed();
}

} // namespace host
