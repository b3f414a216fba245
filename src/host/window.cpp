/*
 * Keeps the model of one window and passes its changes on. Setters edit the state through change,
 * which applies the edit at once under the lock and may post an event to the loop; they then post
 * a separate notice to the back end. The report methods carry news from the back end the other
 * way, so they update the model and send events without notifying it again. Getters work on a
 * copied snapshot, and destroy ends the flow by making change ignore later edits.
 */
#include "host/window.h"

#include "host/app.h"
#include "host/backend.h"

namespace host {

// m_label is declared before m_state in the class, so the label is copied before the state is
// moved away. It is not changed afterwards, which lets label() read it without the lock.
Window::Window(App& app, WindowState state)
    : m_app(app)
    , m_label(state.label)
    , m_state(std::move(state))
{
}

// Copies the state under the lock. Two getter calls may straddle a change from another thread;
// code that needs matching values should take one snapshot and read both from it.
WindowState Window::snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

std::string Window::title() const
{
    return snapshot().title;
}
PhysicalPosition Window::outer_position() const
{
    return snapshot().outer_position;
}
PhysicalSize Window::inner_size() const
{
    return snapshot().inner_size;
}
double Window::scale_factor() const
{
    return snapshot().scale_factor;
}
bool Window::is_visible() const
{
    return snapshot().visible;
}
bool Window::is_focused() const
{
    return snapshot().focused;
}
bool Window::is_minimized() const
{
    return snapshot().minimized;
}
bool Window::is_maximized() const
{
    return snapshot().maximized;
}
bool Window::is_always_on_top() const
{
    return snapshot().always_on_top;
}

// Takes the side and bottom borders as equally thick and gives the rest of the frame height to the
// title bar. With a frame of 10 by 40 the border is 5 and the top 35, so an outer corner at
// 100,100 puts the page at 105,135.
PhysicalPosition Window::inner_position() const
{
    auto state = snapshot();
    int32_t border = static_cast<int32_t>(state.frame_size.width / 2);
    int32_t top = static_cast<int32_t>(state.frame_size.height) - border;
    return { state.outer_position.x + border, state.outer_position.y + top };
}

PhysicalSize Window::outer_size() const
{
    auto state = snapshot();
    return { state.inner_size.width + state.frame_size.width, state.inner_size.height + state.frame_size.height };
}

std::optional<Monitor> Window::current_monitor() const
{
    auto state = snapshot();
    // The window belongs to the monitor that holds this point: a corner at 1800,100 with a size of
    // 800 by 600 gives 2200,400, past the right edge of a monitor 1920 wide that starts at 0. When
    // no monitor holds the point, the primary one is the answer.
    PhysicalPosition centre { state.outer_position.x + static_cast<int32_t>(state.inner_size.width / 2),
        state.outer_position.y + static_cast<int32_t>(state.inner_size.height / 2) };
    if (auto monitor = m_app.monitor_from_point(centre))
        return monitor;
    return m_app.primary_monitor();
}

// Runs the edit on the calling thread before returning, so callers may capture locals by
// reference. The edit runs with m_lock held and must not call methods that take it, such as the
// getters, since the mutex is not recursive.
void Window::change(const std::function<void(WindowState&)>& edit, std::optional<WindowEventKind> event)
{
    WindowEvent report { WindowEventKind::Moved, m_label, {}, {}, 1.0 };
    {
        std::lock_guard lock(m_lock);
        // Once destroy has begun, the edit is skipped and no event follows.
        if (m_destroyed)
            return;
        edit(m_state);
        // Copied under the same lock as the edit, so the event carries the values of this change
        // even if another one lands before the loop delivers it.
        report.position = m_state.outer_position;
        report.size = m_state.inner_size;
        report.scale_factor = m_state.scale_factor;
    }
    if (!event)
        return;
    report.kind = *event;
    // The shared pointer keeps the window alive until the loop has run the task. It requires the
    // window to be owned by a shared_ptr already, so none of this may run from the constructor.
    auto self = shared_from_this();
    m_app.loop().invoke([self, report] { self->m_app.window_event(*self, report); });
}

namespace {

// The notice names only what changed, not the new value; anything read from the window when the
// task runs is the state at that moment. The app is captured by reference and must outlive the
// queued task.
void tell_backend(App& app, const std::shared_ptr<Window>& window, WindowChange change)
{
    app.loop().invoke([&app, window, change] { app.backend().window_changed(*window, change); });
}

} // namespace

void Window::show()
{
    change(
        [](WindowState& state) {
            state.visible = true;
            state.minimized = false;
        },
        std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Shown);
}

void Window::hide()
{
    // Read before the edit below clears the flag; afterwards there would be no telling whether a
    // Blurred event is due.
    bool was_focused = is_focused();
    change(
        [](WindowState& state) {
            state.visible = false;
            state.focused = false;
        },
        std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Hidden);
    // The empty edit changes nothing and serves only to send the event, so a window that had no
    // focus hides without one.
    if (was_focused)
        change([](WindowState&) {}, WindowEventKind::Blurred);
}

void Window::set_focus()
{
    // Focus moves: every other focused window loses it.
    for (auto& other : m_app.windows()) {
        // Goes through report_focus, so the others send Blurred but the back end gets no notice
        // for them, only the one for this window below.
        if (other.get() != this && other->is_focused())
            other->report_focus(false);
    }
    if (!is_focused()) {
        change([](WindowState& state) { state.focused = true; }, WindowEventKind::Focused);
    }
    // Sent even when the model already had the focus, so a repeated call still reaches the back
    // end although no second Focused event goes out.
    tell_backend(m_app, shared_from_this(), WindowChange::Focused);
}

void Window::minimize()
{
    change(
        [](WindowState& state) {
            state.minimized = true;
            state.focused = false;
        },
        WindowEventKind::Resized);
    tell_backend(m_app, shared_from_this(), WindowChange::Minimized);
}

void Window::unminimize()
{
    change([](WindowState& state) { state.minimized = false; }, WindowEventKind::Resized);
    tell_backend(m_app, shared_from_this(), WindowChange::Unminimized);
}

void Window::maximize()
{
    // Only the flag changes here and no event is sent; inner_size keeps its old value until a
    // resize is set or reported.
    change([](WindowState& state) { state.maximized = true; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Maximized);
}

void Window::unmaximize()
{
    change([](WindowState& state) { state.maximized = false; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Unmaximized);
}

void Window::set_title(std::string title)
{
    change([&](WindowState& state) { state.title = std::move(title); }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Title);
}

void Window::set_position(PhysicalPosition position)
{
    change(
        [&](WindowState& state) {
            state.outer_position = position;
            // Marks the place as the program's choice. report_moved leaves this flag alone, so a
            // move reported from the screen does not count as one.
            state.placed = true;
        },
        WindowEventKind::Moved);
    tell_backend(m_app, shared_from_this(), WindowChange::Moved);
}

void Window::set_size(PhysicalSize size)
{
    // Shares the model update and the Resized event with the back end's own reports; the notice
    // below is what sets a requested size apart from a reported one.
    report_resized(size);
    tell_backend(m_app, shared_from_this(), WindowChange::Resized);
}

void Window::set_logical_size(LogicalSize size)
{
    // Converted once, with the scale of this moment; a later change of scale does not recompute
    // the size.
    set_size(to_physical(size, scale_factor()));
}

void Window::set_size_constraints(std::optional<LogicalSize> min, std::optional<LogicalSize> max)
{
    // Both limits are replaced together, and an empty one removes that limit. The current size is
    // not adjusted to them here.
    change(
        [&](WindowState& state) {
            state.min_inner_size = min;
            state.max_inner_size = max;
        },
        std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::SizeConstraints);
}

void Window::set_always_on_top(bool on)
{
    change([&](WindowState& state) { state.always_on_top = on; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::AlwaysOnTop);
}

void Window::set_decorations(bool on)
{
    change([&](WindowState& state) { state.decorations = on; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Decorations);
}

void Window::set_skip_taskbar(bool on)
{
    change([&](WindowState& state) { state.skip_taskbar = on; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::SkipTaskbar);
}

bool Window::set_tool_window(bool on)
{
    bool changed = false;
    change(
        [&](WindowState& state) {
            // Compared inside the edit, so the test and the write happen under one lock. On a
            // destroyed window the edit does not run and the answer stays false.
            changed = state.tool_window != on;
            state.tool_window = on;
        },
        std::nullopt);
    if (changed)
        tell_backend(m_app, shared_from_this(), WindowChange::ToolWindow);
    return changed;
}

tl::expected<void, std::string> Window::set_backdrop(std::optional<Backdrop> backdrop)
{
    // Checked before the state is touched, so a refusal leaves the old backdrop. An empty backdrop
    // skips the check and can be cleared without a compositor.
    if (backdrop && !m_app.backend().compositing())
        return tl::unexpected(std::string("no hay compositor: sin fondo translúcido"));
    change([&](WindowState& state) { state.backdrop = backdrop; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Backdrop);
    return {};
}

void Window::set_resizable(bool on)
{
    change([&](WindowState& state) { state.resizable = on; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Resizable);
}

void Window::set_theme(Theme theme)
{
    change([&](WindowState& state) { state.theme = theme; }, WindowEventKind::ThemeChanged);
    tell_backend(m_app, shared_from_this(), WindowChange::Theme);
}

void Window::set_fullscreen(bool on)
{
    change([&](WindowState& state) { state.fullscreen = on; }, std::nullopt);
    tell_backend(m_app, shared_from_this(), WindowChange::Fullscreen);
}

void Window::start_dragging()
{
    tell_backend(m_app, shared_from_this(), WindowChange::BeginDrag);
}

void Window::close()
{
    // Sent to the window's event path in both cases, before it is settled whether the page or the
    // model handles the closing.
    change([](WindowState&) {}, WindowEventKind::CloseRequested);
    // A page that went away (reloaded, crashed) no longer listens: the window
    // closes as any other, so it can never be left without a way to close.
    if (close_requests() == CloseRequests::ToPage && m_app.events().has_page_listener(m_label, CLOSE_REQUESTED_EVENT)) {
        // The window stays open from here on; it goes only when something calls destroy.
        m_app.events().emit_to(m_label, CLOSE_REQUESTED_EVENT, nullptr);
        return;
    }
    destroy();
}

void Window::set_close_requests(CloseRequests requests)
{
    std::lock_guard lock(m_lock);
    m_close_requests = requests;
}

CloseRequests Window::close_requests() const
{
    std::lock_guard lock(m_lock);
    return m_close_requests;
}

// May be called repeatedly: the flag is set under the lock, so only the first call gets past it.
// Later edits are ignored from that point, while the teardown itself waits for the loop.
void Window::destroy()
{
    {
        std::lock_guard lock(m_lock);
        if (m_destroyed)
            return;
        m_destroyed = true;
    }
    auto self = shared_from_this();
    // The captured pointer keeps the window valid after the app forgets it, so the Destroyed event
    // can still refer to it. That event is built by hand because change sends nothing once
    // m_destroyed is set.
    m_app.loop().invoke([self] {
        App& app = self->m_app;
        app.forget_window(self->m_label);
        app.backend().window_destroyed(self->m_label);
        app.window_event(*self, WindowEvent { WindowEventKind::Destroyed, self->m_label, {}, {}, 1.0 });
    });
}

void Window::report_moved(PhysicalPosition position)
{
    change([&](WindowState& state) { state.outer_position = position; }, WindowEventKind::Moved);
}

void Window::report_resized(PhysicalSize size)
{
    change([&](WindowState& state) { state.inner_size = size; }, WindowEventKind::Resized);
}

void Window::report_focus(bool focused)
{
    // Drops repeats, so a back end that echoes a focus the model already set causes no second
    // event.
    if (is_focused() == focused)
        return;
    change([&](WindowState& state) { state.focused = focused; }, focused ? WindowEventKind::Focused : WindowEventKind::Blurred);
}

void Window::report_scale_factor(double scale)
{
    if (scale_factor() == scale)
        return;
    change([&](WindowState& state) { state.scale_factor = scale; }, WindowEventKind::ScaleFactorChanged);
}

void Window::report_minimized(bool minimized)
{
    // Minimising and restoring reach the listeners as a resize, as they do on screen.
    change([&](WindowState& state) { state.minimized = minimized; }, WindowEventKind::Resized);
}

void Window::report_maximized(bool maximized)
{
    change([&](WindowState& state) { state.maximized = maximized; }, std::nullopt);
}

void Window::report_frame(PhysicalSize frame)
{
    // inner_position and outer_size are derived from this value, so both shift with it, though no
    // event announces that.
    change([&](WindowState& state) { state.frame_size = frame; }, std::nullopt);
}

void Window::report_escape_unhandled()
{
    {
        // The block releases the lock before scale_factor() below takes it again; holding it
        // across that call would deadlock.
        std::lock_guard lock(m_lock);
        if (m_destroyed)
            return;
    }
    WindowEvent report { WindowEventKind::EscapeUnhandled, m_label, {}, {}, scale_factor() };
    auto self = shared_from_this();
    m_app.loop().invoke([self, report] { self->m_app.window_event(*self, report); });
}

void Window::report_popup(bool open)
{
    {
        std::lock_guard lock(m_lock);
        if (m_destroyed)
            return;
    }
    // Nothing in WindowState changes, so this bypasses change; position and size in the event stay
    // at their defaults.
    WindowEvent report { open ? WindowEventKind::PopupOpened : WindowEventKind::PopupClosed, m_label, {}, {}, scale_factor() };
    auto self = shared_from_this();
    m_app.loop().invoke([self, report] { self->m_app.window_event(*self, report); });
}

void Window::report_drop(std::vector<std::string> paths)
{
    {
        std::lock_guard lock(m_lock);
        if (m_destroyed)
            return;
    }
    // The paths travel only in the event and are not kept in the window's state.
    WindowEvent report { WindowEventKind::DragDrop, m_label, {}, {}, scale_factor(), std::move(paths) };
    auto self = shared_from_this();
    m_app.loop().invoke([self, report] { self->m_app.window_event(*self, report); });
}

void Window::listen(WindowListener listener)
{
    std::lock_guard lock(m_listeners_lock);
    m_listeners.push_back(std::move(listener));
}

void Window::notify_listeners(const WindowEvent& event)
{
    std::vector<WindowListener> listeners;
    {
        std::lock_guard lock(m_listeners_lock);
        // Works on a copy so that no lock is held during the calls: a listener may itself call
        // listen, and one added that way first hears the next event.
        listeners = m_listeners;
    }
    for (auto& listener : listeners)
        listener(*this, event);
}

} // namespace host
