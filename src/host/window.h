#pragma once

#include "host/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {

class App;
class Backend;
class Window;

enum class Theme { System, Light, Dark };

// What a window is created with; also the built-in declaration of "main".
// Whether a window's page shares the web process of the program's other
// pages or runs in one of its own (a page that must outlive a crash of the
// shared one).
enum class WebProcess { Shared, Own };

struct WindowOptions {
    std::string label;
    std::string page = "index.html";
    std::string title;
    LogicalSize inner_size { 800, 600 };
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    std::optional<LogicalPosition> position;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    // Sticky: shown on every workspace of the desktop.
    bool visible_on_all_workspaces = false;
    bool focus = true;
    bool focusable = true;
    bool drag_drop = true;
    Theme theme = Theme::System;
    WebProcess web_process = WebProcess::Shared;
};

// A tinted translucent surface behind the page; shown where a compositor runs.
struct Backdrop {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
    bool operator==(const Backdrop&) const = default;
};

// The model's view of one window; the back end shows it.
struct WindowState {
    std::string label;
    std::string title;
    PhysicalPosition outer_position;
    // The program gave the window its place (a position, centred, moved);
    // until then the window manager puts it where it opens new windows, and
    // outer_position is only what the model assumes.
    bool placed = false;
    PhysicalSize inner_size;
    // Frame around the page; zero without decorations.
    PhysicalSize frame_size;
    double scale_factor = 1.0;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool decorations = true;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    // Kept out of the window switcher and pager: the utility type hint.
    bool tool_window = false;
    std::optional<Backdrop> backdrop;
    // Asks for a see-through surface; honoured where a compositor runs.
    bool transparent = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focusable = true;
    Theme theme = Theme::System;
    WebProcess web_process = WebProcess::Shared;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
};

// PopupOpened and PopupClosed: a list of the page's own (a drop-down) opened or
// closed over the window; while it shows, the window's blur is the popup's.
enum class WindowEventKind {
    Moved,
    Resized,
    Focused,
    Blurred,
    CloseRequested,
    Destroyed,
    ScaleFactorChanged,
    ThemeChanged,
    DragDrop,
    PopupOpened,
    PopupClosed,
    // An Escape that went through the page unhandled: no listener of the
    // page took it, or the focus was in a frame whose keys the page never
    // hears.
    EscapeUnhandled
};

struct WindowEvent {
    WindowEventKind kind;
    std::string label;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
    // The files dropped on the window (DragDrop).
    std::vector<std::string> paths {};
};

enum class PageLoadKind { Started, Finished };

// Who answers a request to close the window: the model (the window goes) or
// the page, which may ask the user first and then destroys the window itself.
enum class CloseRequests { Close, ToPage };

// What a page hears of its window's moves and resizes: {x, y, width, height}, physical.
inline constexpr const char* WINDOW_MOVED_EVENT = "trovane://moved";
inline constexpr const char* WINDOW_RESIZED_EVENT = "trovane://resized";

// The event a page receives in place of the closing (no payload).
inline constexpr const char* CLOSE_REQUESTED_EVENT = "close-requested";

// A listener of one window's events, installed by the code that creates the
// window; it lives as long as the window. Called on the event loop.
using WindowListener = std::function<void(Window&, const WindowEvent&)>;

// One window of the model. Every operation may be called from any thread; the
// model changes at once and the back end is told on the event loop.
class Window : public std::enable_shared_from_this<Window> {
public:
    Window(App& app, WindowState state);

    const std::string& label() const { return m_label; }
    // The application the window belongs to.
    App& app() const { return m_app; }
    WindowState snapshot() const;

    std::string title() const;
    PhysicalPosition outer_position() const;
    // The top-left corner of the page inside the frame.
    PhysicalPosition inner_position() const;
    PhysicalSize inner_size() const;
    PhysicalSize outer_size() const;
    double scale_factor() const;
    bool is_visible() const;
    bool is_focused() const;
    bool is_minimized() const;
    bool is_maximized() const;
    bool is_always_on_top() const;
    std::optional<Monitor> current_monitor() const;

    void show();
    void hide();
    void set_focus();
    void minimize();
    void unminimize();
    void maximize();
    void unmaximize();
    void set_title(std::string title);
    void set_position(PhysicalPosition position);
    void set_size(PhysicalSize size);
    void set_logical_size(LogicalSize size);
    void set_size_constraints(std::optional<LogicalSize> min, std::optional<LogicalSize> max);
    void set_always_on_top(bool on);
    void set_decorations(bool on);
    void set_skip_taskbar(bool on);
    // Answers whether the window's style changed.
    bool set_tool_window(bool on);
    // Fails when no compositor can show it; nothing clears it.
    tl::expected<void, std::string> set_backdrop(std::optional<Backdrop> backdrop);
    void set_resizable(bool on);
    void set_theme(Theme theme);
    void set_fullscreen(bool on);
    // Starts moving the window with the pointer, as a press on a title bar would.
    void start_dragging();
    // Asks the window to close: a close-requested event, then destruction,
    // unless the window hands its close requests to a page that listens for
    // them; then only the page hears of it. The window manager's close button
    // and the page's close operation both come here.
    void close();
    void set_close_requests(CloseRequests requests);
    CloseRequests close_requests() const;
    void destroy();

    // Back ends report what happened on screen (the user moved the window).
    void report_moved(PhysicalPosition position);
    void report_resized(PhysicalSize size);
    void report_focus(bool focused);
    void report_scale_factor(double scale);
    void report_minimized(bool minimized);
    // The window manager maximised or restored the window.
    void report_maximized(bool maximized);
    // The window manager's frame around the page.
    void report_frame(PhysicalSize frame);
    void report_drop(std::vector<std::string> paths);
    // The page opened or closed a popup of its own (the list of a drop-down).
    void report_popup(bool open);
    void report_escape_unhandled();

    void listen(WindowListener listener);
    // Calls the window's listeners with one of its events.
    void notify_listeners(const WindowEvent& event);

private:
    friend class WindowManager;
    void change(const std::function<void(WindowState&)>& edit, std::optional<WindowEventKind> event);

    App& m_app;
    std::string m_label;
    mutable std::mutex m_lock;
    WindowState m_state;
    bool m_destroyed = false;
    CloseRequests m_close_requests = CloseRequests::Close;
    std::mutex m_listeners_lock;
    std::vector<WindowListener> m_listeners;
};

} // namespace host
