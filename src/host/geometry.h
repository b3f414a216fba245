/*
 * Plain value types for window and monitor geometry in physical pixels and scale-independent
 * logical units, with conversions that multiply by the scale one way and divide by it the other.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace host {

struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

inline PhysicalSize to_physical(LogicalSize size, double scale)
{
    // Rounds to the nearest pixel, halves away from zero: 101 at scale 1.25 is 126.25, so 126. The
    // result is unsigned, so sizes must not be negative.
    return { static_cast<uint32_t>(std::lround(size.width * scale)), static_cast<uint32_t>(std::lround(size.height * scale)) };
}

inline LogicalSize to_logical(PhysicalSize size, double scale)
{
    // Not rounded, so a round trip need not be exact: 126 at scale 1.25 gives 100.8, not 101. The
    // scale must not be zero.
    return { size.width / scale, size.height / scale };
}

inline PhysicalPosition to_physical(LogicalPosition position, double scale)
{
    return { static_cast<int32_t>(std::lround(position.x * scale)), static_cast<int32_t>(std::lround(position.y * scale)) };
}

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    // No area: an icon that was never placed reports one at (0, 0).
    bool empty() const { return size.width == 0 || size.height == 0; }
    bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
    // The part of the monitor that panels and docks leave free.
    PhysicalPosition work_position;
    PhysicalSize work_size;
};

} // namespace host
