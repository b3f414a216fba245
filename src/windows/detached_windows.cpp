/*
 * Opens windows labelled detached-<id> above all others and moves them in and out of that top
 * layer. A request first looks for an open window of its label; failing that, its size is raised
 * to a floor and its position fitted to a monitor before the window is created. The stacking half
 * works from the DetachedStacking in the application state: one function stores the focus there,
 * the other weighs it with the popover's open dialogs and adjusts the windows. Without that state,
 * stacking does nothing.
 */
#include "windows/detached_windows.h"

#include "base/try.h"
#include "host/app.h"
#include "host/log.h"
#include "host/window.h"
#include "windows/placement.h"
#include "windows/popover.h"
#include "windows/popover_state.h"
#include "windows/widget_windows.h"
#include "windows/window_events.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace windows {

namespace {

constexpr std::string_view DETACHED_WINDOWS_TARGET = "desktop_lib";

// Each monitor is divided by its own scale: at 1.5, a physical x of 1920 and width of 2560 become
// 1280 and about 1706.7.
MonitorRect rect_of(const host::Monitor& monitor, MonitorArea area)
{
    // A scale of zero or below counts as 1, which keeps the divisions finite.
    double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
    auto position = area == MonitorArea::Work ? monitor.work_position : monitor.position;
    auto size = area == MonitorArea::Work ? monitor.work_size : monitor.size;
    return { position.x / scale, position.y / scale, size.width / scale, size.height / scale };
}

// The length two spans share: 0 to 100 and 60 to 160 give 100 - 60 = 40. A gap comes out negative
// and is cut to 0; otherwise two negative lengths would multiply into a positive area in
// clamp_to_monitors.
double overlap(double start, double length, double other_start, double other_length)
{
    return std::max(0.0, std::min(start + length, other_start + other_length) - std::max(start, other_start));
}

// A size that is not a number above the floor gives the floor.
double at_least(double value, double floor)
{
    return value > floor ? value : floor;
}

} // namespace

std::vector<MonitorRect> monitor_rects(
    const std::optional<host::Monitor>& primary, const std::vector<host::Monitor>& monitors, MonitorArea area)
{
    std::vector<MonitorRect> rects;
    if (primary)
        rects.push_back(rect_of(*primary, area));
    for (const auto& monitor : monitors) {
        auto rect = rect_of(monitor, area);
        // The host's list can hold the primary monitor again. Exact comparison of doubles is
        // enough, since equal inputs go through the same divisions.
        if (std::find(rects.begin(), rects.end(), rect) == rects.end())
            rects.push_back(rect);
    }
    return rects;
}

std::vector<MonitorRect> monitor_rects(host::App& app, MonitorArea area)
{
    return monitor_rects(app.primary_monitor(), app.monitors(), area);
}

// On a monitor at 0,0 of 1920x1040, a 400x300 window at 1800,-50 moves to 1520,0: x is held to
// 1920 - 400, y is raised to the top edge.
host::LogicalPosition clamp_to_monitors(host::LogicalPosition position, host::LogicalSize size, const std::vector<MonitorRect>& monitors)
{
    if (monitors.empty())
        return position;
    const MonitorRect* chosen = &monitors.front();
    // Below any real overlap, so the first monitor is taken even at area 0; the strict comparison
    // then lets only a larger area replace it.
    double best = -1;
    for (const auto& monitor : monitors) {
        double area
            = overlap(position.x, size.width, monitor.x, monitor.width) * overlap(position.y, size.height, monitor.y, monitor.height);
        if (area > best) {
            best = area;
            chosen = &monitor;
        }
    }
    // The minimum first: a window larger than the area keeps to its left or top edge.
    return { std::max(std::min(position.x, chosen->x + chosen->width - size.width), chosen->x),
        std::max(std::min(position.y, chosen->y + chosen->height - size.height), chosen->y) };
}

tl::expected<void, std::string> open_detached_widget_window(host::App& app, const DetachedWindowRequest& request)
{
    bool focus = request.focus.value_or(true);
    if (focus)
        note_secondary_window_opened(app);

    std::string label = "detached-" + request.id;
    // For a window already open, the size, position, title and theme of the request are not
    // applied.
    if (auto existing = app.window(label)) {
        existing->unminimize();
        existing->show();
        if (focus)
            existing->set_focus();
        return {};
    }

    // The floor of 240x160 applies to the opening size only; the user can still shrink the window
    // to the smaller minimum set below.
    host::LogicalSize size { at_least(request.width, DETACHED_FLOOR_WIDTH), at_least(request.height, DETACHED_FLOOR_HEIGHT) };
    std::optional<host::LogicalPosition> position;
    // One coordinate alone is ignored, and the host then chooses the place. The clamp uses the
    // raised size, not the requested one.
    if (request.x && request.y)
        position = clamp_to_monitors({ *request.x, *request.y }, size, monitor_rects(app, MonitorArea::Work));

    host::WindowOptions options;
    options.label = label;
    options.page = "index.html";
    options.title = request.title;
    options.inner_size = size;
    options.min_inner_size = host::LogicalSize { DETACHED_MIN_WIDTH, DETACHED_MIN_HEIGHT };
    options.resizable = request.resizable.value_or(true);
    options.decorations = false;
    options.always_on_top = true;
    options.focus = focus;
    // With a position the window shows only once it stands there.
    options.visible = !position;
    options.theme = widget_theme(request.theme);
    auto created = TRY(app.create_window(options));
    auto& window = *created;

    if (position) {
        // The new window's own scale, also when the target monitor has another.
        window.set_position(physical_position(*position, window_scale(window)));
        window.show();
        // The focus option went to a window created hidden, so the focus is asked for again once
        // it shows.
        if (focus)
            window.set_focus();
    }

    // Read again after the move, which may have brought the window to a monitor with another
    // scale.
    double scale = window_scale(window);
    auto inner = window.inner_size();
    auto outer = window.outer_size();
    host::log_info(DETACHED_WINDOWS_TARGET,
        fmt::format("detach {}: pedido={}x{} real={}x{} outer_h={} (logical, scale {})", request.id, std::round(request.width),
            std::round(request.height), std::round(inner.width / scale), std::round(inner.height / scale), std::round(outer.height / scale),
            scale));

    // Copied for the listener, which outlives this call and so must not refer to the request. The
    // application is held by reference and has to outlive the window's events.
    std::string id = request.id;
    window.listen([&app, id](host::Window& each, const host::WindowEvent& event) { on_detached_window_event(app, each, event, id); });
    return {};
}

void note_own_window_focus(host::App& app, bool focused)
{
    auto stacking = app.state().get<DetachedStacking>();
    if (!stacking)
        return;
    {
        // Held for this block only: restack_detached_windows takes the same mutex, which is not
        // recursive, so calling it with the lock held would deadlock.
        std::lock_guard lock(stacking->lock);
        stacking->own_window_focused = focused;
    }
    restack_detached_windows(app);
}

void restack_detached_windows(host::App& app)
{
    auto stacking = app.state().get<DetachedStacking>();
    auto popover = app.state().get<PopoverState>();
    if (!stacking)
        return;
    std::lock_guard lock(stacking->lock);
    // Without a popover state, no dialog counts as open.
    bool below = stacking->own_window_focused || (popover && popover->dialogs_open.load() > 0);
    for (const auto& window : app.windows()) {
        if (!window->label().starts_with("detached-"))
            continue;
        // Only a window now on top is lowered and noted, so one that had already left the top
        // layer by other means is not raised later. Repeated calls skip those already lowered.
        if (below && window->is_always_on_top()) {
            stacking->lowered.insert(window->label());
            window->set_always_on_top(false);
        } else if (!below && stacking->lowered.contains(window->label())) {
            window->set_always_on_top(true);
        }
    }
    // Cleared after the loop, which needs the labels; this also drops those of windows closed
    // while lowered.
    if (!below)
        stacking->lowered.clear();
}

} // namespace windows
