#pragma once

#include "host/geometry.h"
#include "host/hotkeys.h"
#include "host/tray.h"
#include "host/window.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/notifications.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {

// What a window back end changes on screen. The model (Window) has already
// changed when the back end hears of it; calls arrive on the event loop.
enum class WindowChange {
    Shown,
    Hidden,
    Focused,
    Moved,
    Resized,
    Minimized,
    Unminimized,
    Maximized,
    Unmaximized,
    Title,
    AlwaysOnTop,
    Decorations,
    SkipTaskbar,
    Resizable,
    Theme,
    Fullscreen,
    SizeConstraints,
    ToolWindow,
    Backdrop,
    BeginDrag,
};

// Shows the window model: "gtk" with real windows, "headless" with none.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const;
    virtual PhysicalPosition cursor_position() const { return {}; }

    // A compositor runs, so translucent surfaces can be shown.
    virtual bool compositing() const { return false; }
    // No desktop delivers file drops: the page reports its own.
    virtual bool page_reports_drops() const { return false; }
    // Called once by the application builder, before any window exists.
    virtual void attach(App&) { }
    // From now on prints "window <label> <url>" for each window made, as the
    // headless back end always does (the bench's way to a window's bridge).
    virtual void print_windows() { }

    // The desktop services of this back end; they live as long as it does.
    virtual Tray& tray() = 0;
    virtual GlobalHotkeys& hotkeys() = 0;
    virtual platform::Clipboard& clipboard() = 0;
    virtual platform::Dialogs& dialogs() = 0;
    virtual platform::Notifier& notifier() = 0;

    // Called on the event loop when monitors are added, removed, moved or rescaled.
    void on_monitors_changed(std::function<void()> handler) { m_monitors_changed = std::move(handler); }

    // Builds the window on screen and loads its page; on failure nothing of
    // it is left on screen and the text says why.
    virtual tl::expected<void, std::string> window_created(Window& window, const std::string& url) = 0;
    virtual void window_changed(Window& window, WindowChange change) = 0;
    virtual void window_destroyed(const std::string& label) = 0;

protected:
    void monitors_changed()
    {
        if (m_monitors_changed)
            m_monitors_changed();
    }

private:
    std::function<void()> m_monitors_changed;
};

// Monitors from a text such as "1920x1080@1+0+0;2560x1440@1.5+1920+0"
// (size, scale, position); nothing when the text is malformed.
std::optional<std::vector<Monitor>> parse_monitors(std::string_view text);

// The back end without a display: keeps the model, prints each window's
// line ("window <label> <url>") to standard output, and takes its monitors
// from TROVANE_MONITORS (one 1920x1080 monitor at scale 1 by default). It puts
// in place an opener that prints each target ("open <target>") instead of
// handing it to a desktop.
std::unique_ptr<Backend> make_headless_backend();
std::unique_ptr<Backend> make_headless_backend(std::vector<Monitor> monitors, bool print_windows);

// The back end with real windows: GTK windows with WebKitGTK views, the
// StatusNotifier tray, X11 key grabs. Fails when no display opens. The
// program loads it from GTK_MODULE_FILE beside itself (the build tree) or in
// ../lib/trovane (an installed prefix), so that a headless run loads no
// desktop library; the test binary links it in.
tl::expected<std::unique_ptr<Backend>, std::string> make_gtk_backend();

inline constexpr std::string_view GTK_MODULE_FILE = "trovane-gtk.so";
// extern "C" Backend* trovane_gtk_backend_open(std::string* error): the
// back end, or null and the reason in `error`.
inline constexpr const char* GTK_MODULE_ENTRY = "trovane_gtk_backend_open";
using GtkModuleEntry = Backend* (*)(std::string* error);

enum class BackendKind { Gtk, Headless };

// The back end asked for: "--host=gtk|headless" first, then TROVANE_HOST
// (empty counts as unset), else gtk when a display is present.
tl::expected<BackendKind, std::string> choose_backend_kind(
    const std::vector<std::string>& args, std::string_view host_variable, bool display_present);

// The back end of this run, from the arguments and the environment. When
// gtk was not asked for by name and no display opens, the headless one.
tl::expected<std::unique_ptr<Backend>, std::string> make_backend(const std::vector<std::string>& args);

} // namespace host
