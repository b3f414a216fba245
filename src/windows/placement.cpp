/*
 * Turns tray icon, monitor and window measurements into window positions and sizes, then applies
 * them to real windows. The upper functions work on plain numbers and touch no window; the lower
 * ones read the host, call them and set the result. Positions are worked out for the client area
 * in logical pixels, the frame insets are subtracted to get the outer corner, and rounding to
 * physical pixels comes last. The fallback path is the exception: it works in physical pixels on
 * the outer size. The popover state is only read here, to leave a docked size alone and to add the
 * bar row's height.
 */
#include "windows/placement.h"

#include "host/app.h"
#include "host/log.h"
#include "windows/popover_state.h"
#include "windows/tray.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace windows {

namespace {

constexpr std::string_view PLACEMENT_TARGET = "desktop_lib";

// The upper bound is raised to the lower one first, so a window larger than
// the area sticks to its top or left margin.
double clamp_up(double value, double low, double high)
{
    return std::clamp(value, low, std::max(high, low));
}

} // namespace

std::string_view corner_name(Corner corner)
{
    switch (corner) {
    case Corner::TopRight:
        return "TopRight";
    case Corner::TopLeft:
        return "TopLeft";
    case Corner::BottomRight:
        return "BottomRight";
    case Corner::BottomLeft:
        return "BottomLeft";
    }
    // Reached only by a value outside the enumerators, which is given the first corner's name.
    return "TopRight";
}

// For a 24x24 icon at (1000, 0) the anchor is (1012, 12). An icon rectangle of zero height still
// gives a point 2 px below its top, so the monitor lookup does not run on the very edge.
TrayAnchor tray_anchor(const host::PhysicalRect& icon)
{
    return { icon.position.x + icon.size.width * 0.5, icon.position.y + std::max(icon.size.height * 0.5, 2.0) };
}

// With two monitors side by side, a point on the shared edge belongs to the right-hand one, so no
// point matches both. A point in a gap between monitors gives nothing, and callers need their own
// fallback.
std::optional<host::Monitor> monitor_holding(const std::vector<host::Monitor>& monitors, double x, double y)
{
    for (const auto& monitor : monitors) {
        double left = monitor.position.x;
        double top = monitor.position.y;
        if (left <= x && x < left + monitor.size.width && top <= y && y < top + monitor.size.height)
            return monitor;
    }
    return std::nullopt;
}

// Example at scale 1: work area 1920x1040 at the origin, 24x24 icon at (1800, 1050), window
// 360x480. Centring on 1812 gives x 1632, cut to 1920 - 360 - 4 = 1556. Below the icon there is no
// room, so y starts at 1050 - 480 - 4 = 566 and is cut to 556. The monitor's scale factor divides
// everything and must not be zero.
TrayPlacement place_near_tray(const host::PhysicalRect& icon, const host::Monitor& monitor, host::LogicalSize window)
{
    double m = monitor.scale_factor;
    TrayPlacement placement;
    placement.icon_centre = tray_anchor(icon).x / m;
    placement.icon_top = icon.position.y / m;
    placement.icon_height = icon.size.height / m;
    // The work area, not the whole monitor: a panel holding the icon lies
    // outside it, and the popover must not cover the panel.
    placement.monitor_left = monitor.work_position.x / m;
    // Converting the size first keeps the sum in floating point, so a monitor with a negative
    // origin adds up correctly.
    placement.monitor_right = (monitor.work_position.x + static_cast<double>(monitor.work_size.width)) / m;
    placement.monitor_top = monitor.work_position.y / m;
    placement.monitor_bottom = (monitor.work_position.y + static_cast<double>(monitor.work_size.height)) / m;

    double x = clamp_up(placement.icon_centre - window.width / 2, placement.monitor_left + SCREEN_MARGIN,
        placement.monitor_right - window.width - SCREEN_MARGIN);
    double icon_bottom = placement.icon_top + placement.icon_height;
    // Below the icon is preferred; the window goes above only when its height plus the margin
    // would pass the bottom of the work area. The clamp that follows still applies to both
    // choices: with an icon ending at 24 and a work area starting at 32, y becomes 36.
    double candidate = placement.monitor_bottom < icon_bottom + window.height + SCREEN_MARGIN
        ? placement.icon_top - window.height - SCREEN_MARGIN
        : icon_bottom;
    double y = clamp_up(candidate, placement.monitor_top + SCREEN_MARGIN, placement.monitor_bottom - window.height - SCREEN_MARGIN);
    placement.visible = { x, y };
    return placement;
}

// The outer size was measured at the window's own scale, so it is first converted to the
// monitor's. A window 720x960 at scale 2 counts as 360x480 on a 1920x1040 area at scale 1, which
// gives x 780 and y 1040 - 480 - 8 = 552. An unknown or non-positive window scale leaves the size
// as it is. A window larger than the area starts at its top-left corner.
host::PhysicalPosition place_fallback(const host::Monitor& monitor, host::PhysicalSize outer_size, std::optional<double> window_scale)
{
    double ms = monitor.scale_factor;
    double ws = window_scale.value_or(ms);
    double ratio = ws > 0 ? ms / ws : 1.0;
    double width = outer_size.width * ratio;
    double height = outer_size.height * ratio;
    double x = monitor.work_position.x + std::max((monitor.work_size.width - width) * 0.5, 0.0);
    double y = monitor.work_position.y + std::max(monitor.work_size.height - height - FALLBACK_BOTTOM_GAP * ms, 0.0);
    // The values are already physical; the scale of 1 uses the helper only for rounding and
    // clamping.
    return { physical_coordinate(x, 1.0), physical_coordinate(y, 1.0) };
}

// The right and bottom insets are what remains of the size difference after the left and top.
// Outer (100, 100) 376x518 with inner (108, 130) 360x480 at scale 1 gives 8, 30, 8 and 8. The
// scale must be above zero, which window_frame_insets checks before calling.
FrameInsets frame_insets(host::PhysicalPosition outer_position, host::PhysicalPosition inner_position, host::PhysicalSize outer_size,
    host::PhysicalSize inner_size, double scale)
{
    FrameInsets insets;
    insets.left = (static_cast<double>(inner_position.x) - outer_position.x) / scale;
    insets.top = (static_cast<double>(inner_position.y) - outer_position.y) / scale;
    insets.right = (static_cast<double>(outer_size.width) - inner_size.width) / scale - insets.left;
    insets.bottom = (static_cast<double>(outer_size.height) - inner_size.height) / scale - insets.top;
    return insets;
}

host::LogicalPosition corner_point(const host::Monitor& monitor, Corner corner, double width, double height, uint64_t slot)
{
    double m = monitor.scale_factor;
    double ax = monitor.work_position.x / m;
    double ay = monitor.work_position.y / m;
    double aw = monitor.work_size.width / m;
    double ah = monitor.work_size.height / m;
    bool top = corner == Corner::TopRight || corner == Corner::TopLeft;
    bool right = corner == Corner::TopRight || corner == Corner::BottomRight;

    double x = right ? ax + aw - width - CORNER_MARGIN : ax + CORNER_MARGIN;
    double y = top ? ay + CORNER_MARGIN : ay + ah - height - CORNER_MARGIN;
    // A panel wider than the area keeps its left edge inside and runs over on the right.
    x = std::max(x, ax);

    double offset = 0;
    if (slot > 0) {
        double step = height + SLOT_SPACING;
        uint64_t per_column = 1;
        if (step > 0) {
            // The count of panels that fit in one column, after the reserve. An area 1040 high
            // with panels of 100 gives floor(1016 / 108) = 9, so slot 10 wraps to position 1, an
            // offset of 108. When none fits, the count stays 1 and every slot lands on the corner
            // itself. Very large quotients are capped first, because converting an out-of-range
            // double to an integer is undefined.
            double fitting = std::floor(std::max(ah - COLUMN_RESERVE, 0.0) / step);
            if (fitting >= static_cast<double>(std::numeric_limits<uint64_t>::max()))
                per_column = std::numeric_limits<uint64_t>::max();
            else if (fitting >= 1)
                per_column = static_cast<uint64_t>(fitting);
        }
        offset = step * static_cast<double>(slot % per_column);
        // Bottom corners stack upwards, top corners downwards.
        if (!top)
            offset = -offset;
    }
    y = clamp_up(std::max(y, ay) + offset, ay, ay + ah - height);
    return { x, y };
}

// The row height comes in hundredths of a pixel: 4550 gives 480 + 45.5 = 525.5.
host::LogicalSize popover_target_size(uint64_t bar_row_centipx)
{
    return { POPOVER_WIDTH, POPOVER_BASE_HEIGHT + static_cast<double>(bar_row_centipx) / 100.0 };
}

// Written as a negated "close enough" test, so a NaN size compares false inside and counts as
// needing a fit.
bool popover_needs_fit(host::LogicalSize current, host::LogicalSize target)
{
    return !(std::abs(current.width - target.width) <= 0.5 && std::abs(current.height - target.height) <= 0.5);
}

// On a 1920x1040 area at scale 1, an expanded rail with a saved body width of 360 is 488 wide and
// 1024 high, placed at (1424, 8). With the body hidden only the rail's width is left. The height
// never drops below 1, even on a tiny area.
DockGeometry dock_geometry(const host::Monitor& monitor, bool collapsed, bool body_shown, double saved_width)
{
    double s = monitor.scale_factor;
    double width = (body_shown ? saved_width : 0.0) + (collapsed ? 46.0 : 128.0);
    double height = std::max(monitor.work_size.height / s - 16.0, 1.0);
    double x = (monitor.work_position.x / s + monitor.work_size.width / s) - width - 8.0;
    double y = monitor.work_position.y / s + 8.0;
    return { { width, height }, { x, y } };
}

uint32_t physical_length(double logical, double scale)
{
    double value = std::round(logical * scale);
    // The negated test also catches NaN, which would be undefined to convert; zero and negative
    // lengths end up as 0 too.
    if (!(value > 0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

int32_t physical_coordinate(double logical, double scale)
{
    double value = std::round(logical * scale);
    // std::clamp lets NaN through, and converting it to an integer is undefined, so it is turned
    // into 0 first. Negative coordinates are kept, as monitors may lie left of or above the
    // origin.
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(
        value, static_cast<double>(std::numeric_limits<int32_t>::min()), static_cast<double>(std::numeric_limits<int32_t>::max())));
}

host::PhysicalPosition physical_position(host::LogicalPosition logical, double scale)
{
    return { physical_coordinate(logical.x, scale), physical_coordinate(logical.y, scale) };
}

double window_scale(const host::Window& window)
{
    double scale = window.scale_factor();
    return scale > 0 ? scale : 1.0;
}

// The given scale sets the units of the result, so it has to match the coordinates the insets are
// subtracted from. Without a usable scale the insets are all zero and the outer corner is treated
// as the client corner.
FrameInsets window_frame_insets(const host::Window& window, double scale)
{
    auto state = window.snapshot();
    if (!(scale > 0))
        return {};
    return frame_insets(state.outer_position, window.inner_position(), window.outer_size(), state.inner_size, scale);
}

// The window's own monitor stands in both when the tray gives no rectangle and when no monitor
// holds the anchor; the result can still be empty.
std::optional<host::Monitor> tray_monitor(host::App& app, const host::Window& window)
{
    if (auto icon = tray_icon_rect(app)) {
        auto anchor = tray_anchor(*icon);
        if (auto monitor = monitor_holding(app.monitors(), anchor.x, anchor.y))
            return monitor;
    }
    return window.current_monitor();
}

std::optional<host::LogicalSize> fit_popover_size(host::App& app, host::Window& main)
{
    auto state = app.state().get<PopoverState>();
    // The dock sets its own size. The geometry flag is tested as well because the window can still
    // have its docked size after the docked flag is cleared.
    if (state && (state->docked.load() || state->dock_geom.load()))
        return std::nullopt;
    auto target = popover_target_size(state ? state->bar_row_centipx.load() : 0);
    double scale = window_scale(main);
    auto current = host::to_logical(main.inner_size(), scale);
    if (!popover_needs_fit(current, target))
        return std::nullopt;
    main.set_logical_size(target);
    host::log_info(PLACEMENT_TARGET,
        fmt::format("escala: scale={} popover {:.1f}x{:.1f} → {:.1f}x{:.1f} (re-pedido)", scale, current.width, current.height,
            target.width, target.height));
    // Callers pass this on as the size hint, so placement uses the size just requested instead of
    // reading the window back.
    return target;
}

std::optional<host::LogicalPosition> place_popover_near_tray(
    host::App& app, host::Window& window, std::optional<host::LogicalSize> size_hint)
{
    auto icon = tray_icon_rect(app);
    if (!icon) {
        report_no_tray(app);
        place_popover_fallback(app, window);
        return std::nullopt;
    }
    double scale = window_scale(window);
    auto insets = window_frame_insets(window, scale);
    // Without a hint, the window's present client size is used.
    auto size = size_hint.value_or(host::to_logical(window.inner_size(), scale));
    auto anchor = tray_anchor(*icon);
    auto monitor = monitor_holding(app.monitors(), anchor.x, anchor.y);
    if (!monitor) {
        place_popover_fallback(app, window);
        return std::nullopt;
    }
    auto placement = place_near_tray(*icon, *monitor, size);
    double x = placement.visible.x;
    double y = placement.visible.y;
    auto state = app.state().get<PopoverState>();
    host::log_info(PLACEMENT_TARGET,
        fmt::format("popover: icon_cx={:.0f} icon_top={:.0f} icon_h={:.0f} mon=[{:.0f}..{:.0f}] bottom={:.0f} scale={} → visible x={:.0f} "
                    "y={:.0f} ({:.0f}x{:.0f}) dock_geom={} frame=[i{:.0f} a{:.0f} d{:.0f} ab{:.0f}] hueco_visible={:.0f} (margen={})",
            placement.icon_centre, placement.icon_top, placement.icon_height, placement.monitor_left, placement.monitor_right,
            placement.monitor_bottom, monitor->scale_factor, x, y, size.width, size.height, state && state->dock_geom.load(), insets.left,
            insets.top, insets.right, insets.bottom, placement.icon_top - (y + size.height), SCREEN_MARGIN));
    // The placement is for the client area while set_position takes the outer corner. A visible x
    // of 1556 with a left inset of 8 gives an outer x of 1548.
    host::LogicalPosition outer { x - insets.left, y - insets.top };
    window.set_position(physical_position(outer, scale));
    return outer;
}

// Tries the monitor under the cursor, then the primary one, then the window's own. If none is
// found the window stays where it is.
void place_popover_fallback(host::App& app, host::Window& window)
{
    auto monitor = app.monitor_from_point(app.cursor_position());
    if (!monitor)
        monitor = app.primary_monitor();
    if (!monitor)
        monitor = window.current_monitor();
    if (!monitor)
        return;
    double scale = window.scale_factor();
    auto target = place_fallback(*monitor, window.outer_size(), scale > 0 ? std::optional<double>(scale) : std::nullopt);
    host::log_info(PLACEMENT_TARGET,
        fmt::format("popover(fallback sin tray rect): mon=[{}..{}]@{} → ({}, {})", monitor->position.x,
            monitor->position.x + static_cast<int64_t>(monitor->size.width), monitor->scale_factor, target.x, target.y));
    window.set_position(target);
}

// The tray's monitor as seen from the main window comes first, so panels gather near the tray; the
// window's own monitor is used when there is no main window or that lookup fails. The window is
// moved before the line is built, so an answer also means the position was requested.
std::optional<std::string> corner_position(host::App& app, host::Window& window, Corner corner, double width, double height, uint64_t slot)
{
    std::optional<host::Monitor> monitor;
    if (auto main = app.window("main"))
        monitor = tray_monitor(app, *main);
    if (!monitor)
        monitor = window.current_monitor();
    if (!monitor)
        return std::nullopt;
    // The insets are taken at the monitor's scale because corner_point answers in that scale.
    double m = monitor->scale_factor;
    auto insets = window_frame_insets(window, m);
    auto visible = corner_point(*monitor, corner, width, height, slot);
    host::LogicalPosition outer { visible.x - insets.left, visible.y - insets.top };
    window.set_position(physical_position(outer, window.scale_factor()));
    return fmt::format("esquina={} slot={} panel={:.0f}x{:.0f} visible@{:.0f},{:.0f} outer@{:.0f},{:.0f} area={:.0f}x{:.0f}@{:.0f},{:.0f}",
        corner_name(corner), slot, width, height, visible.x, visible.y, outer.x, outer.y, monitor->work_size.width / m,
        monitor->work_size.height / m, monitor->work_position.x / m, monitor->work_position.y / m);
}

} // namespace windows
