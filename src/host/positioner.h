#pragma once

#include "host/geometry.h"

#include <optional>
#include <string_view>

namespace host {

// The places the window positioner moves a window to. The first nine are
// edges, corners and the centre of the monitor's work area; the Tray ones
// hang the window from the tray icon's rectangle: above it, or below it
// for the TrayBottom ones; Left ends the window at the icon's right edge
// (it extends to the left), Right starts it at the icon's left edge, Center
// centres it on the icon.
enum class WindowPlace {
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    TopCenter,
    BottomCenter,
    LeftCenter,
    RightCenter,
    Center,
    TrayLeft,
    TrayBottomLeft,
    TrayRight,
    TrayBottomRight,
    TrayCenter,
    TrayBottomCenter,
};

// The place of this exact name ("TopLeft", "TrayBottomCenter", …).
std::optional<WindowPlace> window_place_named(std::string_view name);
bool is_tray_place(WindowPlace place);

// The outer position of a window of `window` outer size at `place`, all
// physical. `tray` is needed by the Tray places only. Constrained, the window
// stays inside the work area (one larger than the area sticks to its top or
// left edge); else a Tray place may reach past it.
PhysicalPosition window_place_position(
    WindowPlace place, const PhysicalRect& work_area, PhysicalSize window, const std::optional<PhysicalRect>& tray, bool constrained);

} // namespace host
