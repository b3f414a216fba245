#pragma once

#include "host/geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class App;
class Window;
} // namespace host

namespace windows {

// Logical pixels.
inline constexpr double POPOVER_WIDTH = 360;
inline constexpr double POPOVER_BASE_HEIGHT = 480;
inline constexpr double SCREEN_MARGIN = 4;
inline constexpr double CORNER_MARGIN = 12;
inline constexpr double SLOT_SPACING = 8;
inline constexpr double COLUMN_RESERVE = 24;
inline constexpr double FALLBACK_BOTTOM_GAP = 8;

// The parts of a window's outer rectangle outside its client area, logical.
struct FrameInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const FrameInsets&) const = default;
};

enum class Corner { TopRight, TopLeft, BottomRight, BottomLeft };
std::string_view corner_name(Corner corner);

// The rules, as functions of numbers.

// The point of the tray icon the popover hangs from (physical): its centre,
// at least 2 px below its top.
struct TrayAnchor {
    double x = 0;
    double y = 0;
};
TrayAnchor tray_anchor(const host::PhysicalRect& icon);

// The first monitor whose full rectangle holds the point (right and bottom edges excluded).
std::optional<host::Monitor> monitor_holding(const std::vector<host::Monitor>& monitors, double x, double y);

// Where the client area of a window of `window` logical size goes beside the
// icon on `monitor`, in logical pixels of that monitor's scale. It stays
// inside the work area, 4 px from its edges, so panels stay uncovered.
struct TrayPlacement {
    host::LogicalPosition visible;
    // The figures of the placement log line, logical; the area is the work area.
    double icon_centre = 0;
    double icon_top = 0;
    double icon_height = 0;
    double monitor_left = 0;
    double monitor_right = 0;
    double monitor_top = 0;
    double monitor_bottom = 0;
};
TrayPlacement place_near_tray(const host::PhysicalRect& icon, const host::Monitor& monitor, host::LogicalSize window);

// Centred on the monitor's work area, 8 scaled pixels above its bottom;
// physical. `window_scale` is the window's own scale factor, when it can be read.
host::PhysicalPosition place_fallback(const host::Monitor& monitor, host::PhysicalSize outer_size, std::optional<double> window_scale);

FrameInsets frame_insets(host::PhysicalPosition outer_position, host::PhysicalPosition inner_position, host::PhysicalSize outer_size,
    host::PhysicalSize inner_size, double scale);

// The client area's top-left for a w × h panel in `corner` of the work area,
// `slot` places further along the column.
host::LogicalPosition corner_point(const host::Monitor& monitor, Corner corner, double width, double height, uint64_t slot);

// The undocked popover's size for a bar row of `bar_row_centipx`.
host::LogicalSize popover_target_size(uint64_t bar_row_centipx);
// Whether a popover of `current` logical size needs resizing to `target` (more than half a pixel off).
bool popover_needs_fit(host::LogicalSize current, host::LogicalSize target);

// The docked panel: rail (46 collapsed, 128 expanded) plus the body, at the
// right edge of the work area with 8 px margins.
struct DockGeometry {
    host::LogicalSize size;
    host::LogicalPosition position;
};
DockGeometry dock_geometry(const host::Monitor& monitor, bool collapsed, bool body_shown, double saved_width);

// A logical value in physical pixels: rounded half away from zero, clamped.
uint32_t physical_length(double logical, double scale);
int32_t physical_coordinate(double logical, double scale);
host::PhysicalPosition physical_position(host::LogicalPosition logical, double scale);

// The host side: the window model and the tray.

// The window's scale factor, 1 when it reads none above 0.
double window_scale(const host::Window& window);

std::optional<host::Monitor> tray_monitor(host::App& app, const host::Window& window);
FrameInsets window_frame_insets(const host::Window& window, double scale);
// Sizes the undocked popover; answers the size asked for, nothing when it left the size alone.
std::optional<host::LogicalSize> fit_popover_size(host::App& app, host::Window& main);
// Answers the logical outer position set, nothing when the fallback placed the window.
std::optional<host::LogicalPosition> place_popover_near_tray(
    host::App& app, host::Window& window, std::optional<host::LogicalSize> size_hint);
void place_popover_fallback(host::App& app, host::Window& window);
// Answers the diagnostic line, nothing when no monitor was found.
std::optional<std::string> corner_position(host::App& app, host::Window& window, Corner corner, double width, double height, uint64_t slot);

} // namespace windows
