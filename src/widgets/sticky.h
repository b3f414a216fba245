#pragma once

#include "windows/detached_windows.h"

#include <cstddef>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace widgets {

// Logical pixels.
inline constexpr double STICKY_MIN_WIDTH = 160;
inline constexpr double STICKY_MIN_HEIGHT = 120;
inline constexpr double CASCADE_ORIGIN = 48;
inline constexpr double CASCADE_MARGIN = 96;
inline constexpr double CASCADE_STEP = 28;

struct StickyRequest {
    std::string id;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> x;
    std::optional<double> y;
    bool pinned = false;
    std::optional<std::string> theme;
    bool focus = true;
};

// Where a w × h note goes when it remembers no position and `open_notes`
// others are open: 48 px in from the primary monitor's corner, 28 px further
// along both axes per note, wrapping when the vertical room runs out.
host::LogicalPosition cascade_position(host::LogicalSize size, size_t open_notes, const std::vector<windows::MonitorRect>& monitors);

// Opens "sticky-note-<id>", or brings an open one back unchanged.
tl::expected<void, std::string> open_sticky_note(host::App& app, const StickyRequest& request);

} // namespace widgets
