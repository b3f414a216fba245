#pragma once

#include "host/geometry.h"

#include <mutex>
#include <optional>
#include <set>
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

// Detached windows stay above other programs' windows, not above the
// program's own that the user turns to: while one of its dialogs is open or
// the settings or catalog window has the focus, they leave the top layer,
// and come back to it after.
struct DetachedStacking {
    std::mutex lock;
    // Lowered from the top layer, to be put back.
    std::set<std::string> lowered;
    bool own_window_focused = false;
};

// The settings or catalog window gained (true) or lost the focus.
void note_own_window_focus(host::App& app, bool focused);
// Puts the detached windows in the layer the dialogs and the focus call for.
void restack_detached_windows(host::App& app);

} // namespace windows
