#pragma once

#include "host/geometry.h"

#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
} // namespace host

namespace windows {

// A monitor's rectangle in its own logical pixels.
struct MonitorRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const MonitorRect&) const = default;
};

enum class MonitorArea { Full, Work };

// The primary monitor first, then the others in the host's order, exact
// duplicates dropped.
std::vector<MonitorRect> monitor_rects(
    const std::optional<host::Monitor>& primary, const std::vector<host::Monitor>& monitors, MonitorArea area);
std::vector<MonitorRect> monitor_rects(host::App& app, MonitorArea area);

// The window's position moved inside the monitor it overlaps most (the
// earliest on a tie or with no overlap); unchanged without monitors.
host::LogicalPosition clamp_to_monitors(host::LogicalPosition position, host::LogicalSize size, const std::vector<MonitorRect>& monitors);

// Logical pixels.
inline constexpr double DETACHED_MIN_WIDTH = 220;
inline constexpr double DETACHED_MIN_HEIGHT = 140;
inline constexpr double DETACHED_FLOOR_WIDTH = 240;
inline constexpr double DETACHED_FLOOR_HEIGHT = 160;

struct DetachedWindowRequest {
    std::string id;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<bool> resizable;
    std::optional<std::string> theme;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<bool> focus;
};

// Opens "detached-<id>" always on top, placed at the remembered position when
// the request carries one; an open one is brought forward instead.
tl::expected<void, std::string> open_detached_widget_window(host::App& app, const DetachedWindowRequest& request);

} // namespace windows
