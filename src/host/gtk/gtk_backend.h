// The gtk back end's class and window record, shared by its files: set-up and windows, placement, signals.
#pragma once

#include "host/app.h"
#include "host/backend.h"
#include "host/gtk/gtk_services.h"
#include "host/navigation.h"

#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <webkit2/webkit2.h>

namespace host {

inline constexpr const char* GTK_BACKEND_TARGET = "desktop_lib::host::gtk";

// The default seat's pointer; null without a display or a pointer.
inline GdkDevice* default_pointer()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The pointer's position in GDK's logical coordinates; false without a pointer.
inline bool logical_pointer(int& x, int& y)
{
    GdkDevice* pointer = default_pointer();
    if (!pointer)
        return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

// Whether the primary button is held down now.
inline bool primary_button_held()
{
    GdkDevice* pointer = default_pointer();
    if (!pointer)
        return false;
    GdkModifierType mask {};
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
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
    // Shown once: where the window manager put a window the program never
    // placed is known since, and it comes back there.
    bool shown_before = false;
    // The fixed size last asked of a window that may not be resized (logical
    // pixels), until the window manager shows it; and how often it is asked again.
    std::optional<std::pair<int, int>> fixed_size;
    int fixed_size_retries = 0;
    // The watch on the button of a move the window manager carries out.
    guint drag_watch = 0;

    ~GtkWindowEntry()
    {
        if (drag_watch != 0)
            g_source_remove(drag_watch);
    }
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

    void print_windows() override { m_print_windows = true; }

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

    std::vector<Monitor> monitors() const override;
    PhysicalPosition cursor_position() const override { return pointer_position().value_or(PhysicalPosition {}); }
    tl::expected<void, std::string> window_created(Window& window, const std::string& url) override;
    void window_changed(Window& window, WindowChange change) override;
    void window_destroyed(const std::string& label) override;

private:
    // Set-up, monitors, windows and web views (gtk_backend.cpp).
    WebKitWebView* shared_view() const;
    GtkWidget* new_view(WebKitWebView* related, const std::string& label) const;
    static void attach_view(GtkWindowEntry& entry, GtkWidget* view);
    void web_process_ended(GtkWindowEntry& entry);
    static gboolean on_recover_shared(gpointer data);
    void recover_shared();
    static Monitor describe(GdkMonitor* monitor, int index);

    // Placement (gtk_placement.cpp).
    static bool make_transparent(GtkWidget* toplevel);
    void apply(GtkWindowEntry& entry, const WindowState& state, WindowChange change);
    static void apply_size(GtkWindowEntry& entry, const WindowState& state, int scale);
    static bool fixed_size_pending(GtkWindowEntry& entry, int width, int height);
    static guint32 current_time();
    static void apply_geometry_hints(GtkWindow* window, const WindowState& state, int scale);
    static void begin_drag(GtkWindowEntry& entry);
    static gboolean on_drag_watch(gpointer data);

    // Signal handlers (gtk_signals.cpp).
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
    static bool has_frame_parent(GdkWindow* surface);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
    static gboolean on_key_unhandled(GtkWidget*, GdkEventKey* event, gpointer data);
    static void on_scale_factor(GObject* object, GParamSpec*, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
    static gboolean on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rect, gpointer data);
    static void on_option_activated(GtkMenuItem* row, gpointer data);
    static void on_option_list_done(GtkMenuShell*, gpointer data);
    static void on_options_closed(WebKitOptionMenu*, gpointer data);
    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data);
    static void on_monitors_changed(GdkScreen*, gpointer data);

    static std::shared_ptr<Window> model_of(GtkWindowEntry* entry) { return entry->window.lock(); }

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

    bool m_development = false;
    // "window <label> <url>" on standard output for each window made, as the
    // headless back end prints them (--print-windows): how the bench drives
    // the program on a display through its windows' bridge.
    bool m_print_windows = false;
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

} // namespace host
