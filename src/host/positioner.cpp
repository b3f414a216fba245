#include "host/positioner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace host {

namespace {

constexpr std::array<std::pair<std::string_view, WindowPlace>, 15> PLACES = { {
    { "TopLeft", WindowPlace::TopLeft },
    { "TopRight", WindowPlace::TopRight },
    { "BottomLeft", WindowPlace::BottomLeft },
    { "BottomRight", WindowPlace::BottomRight },
    { "TopCenter", WindowPlace::TopCenter },
    { "BottomCenter", WindowPlace::BottomCenter },
    { "LeftCenter", WindowPlace::LeftCenter },
    { "RightCenter", WindowPlace::RightCenter },
    { "Center", WindowPlace::Center },
    { "TrayLeft", WindowPlace::TrayLeft },
    { "TrayBottomLeft", WindowPlace::TrayBottomLeft },
    { "TrayRight", WindowPlace::TrayRight },
    { "TrayBottomRight", WindowPlace::TrayBottomRight },
    { "TrayCenter", WindowPlace::TrayCenter },
    { "TrayBottomCenter", WindowPlace::TrayBottomCenter },
} };

int32_t coordinate(double value)
{
    return static_cast<int32_t>(std::clamp(std::round(value), -2.0e9, 2.0e9));
}

} // namespace

std::optional<WindowPlace> window_place_named(std::string_view name)
{
    for (auto [each, place] : PLACES) {
        if (each == name)
            return place;
    }
    return std::nullopt;
}

bool is_tray_place(WindowPlace place)
{
    switch (place) {
    case WindowPlace::TrayLeft:
    case WindowPlace::TrayBottomLeft:
    case WindowPlace::TrayRight:
    case WindowPlace::TrayBottomRight:
    case WindowPlace::TrayCenter:
    case WindowPlace::TrayBottomCenter:
        return true;
    default:
        return false;
    }
}

PhysicalPosition window_place_position(
    WindowPlace place, const PhysicalRect& work_area, PhysicalSize window, const std::optional<PhysicalRect>& tray, bool constrained)
{
    double left = work_area.position.x;
    double top = work_area.position.y;
    double right = left + work_area.size.width - static_cast<double>(window.width);
    double bottom = top + work_area.size.height - static_cast<double>(window.height);
    double centre_x = left + (static_cast<double>(work_area.size.width) - window.width) / 2;
    double centre_y = top + (static_cast<double>(work_area.size.height) - window.height) / 2;

    double x = left;
    double y = top;
    switch (place) {
    case WindowPlace::TopLeft:
        break;
    case WindowPlace::TopRight:
        x = right;
        break;
    case WindowPlace::BottomLeft:
        y = bottom;
        break;
    case WindowPlace::BottomRight:
        x = right;
        y = bottom;
        break;
    case WindowPlace::TopCenter:
        x = centre_x;
        break;
    case WindowPlace::BottomCenter:
        x = centre_x;
        y = bottom;
        break;
    case WindowPlace::LeftCenter:
        y = centre_y;
        break;
    case WindowPlace::RightCenter:
        x = right;
        y = centre_y;
        break;
    case WindowPlace::Center:
        x = centre_x;
        y = centre_y;
        break;
    default: {
        PhysicalRect icon = tray.value_or(PhysicalRect {});
        double icon_left = icon.position.x;
        double icon_right = icon_left + icon.size.width;
        bool below
            = place == WindowPlace::TrayBottomLeft || place == WindowPlace::TrayBottomRight || place == WindowPlace::TrayBottomCenter;
        y = below ? icon.position.y + static_cast<double>(icon.size.height) : icon.position.y - static_cast<double>(window.height);
        if (place == WindowPlace::TrayLeft || place == WindowPlace::TrayBottomLeft)
            x = icon_right - window.width;
        else if (place == WindowPlace::TrayRight || place == WindowPlace::TrayBottomRight)
            x = icon_left;
        else
            x = icon_left + (static_cast<double>(icon.size.width) - window.width) / 2;
        break;
    }
    }
    if (constrained) {
        x = std::clamp(x, left, std::max(right, left));
        y = std::clamp(y, top, std::max(bottom, top));
    }
    return { coordinate(x), coordinate(y) };
}

} // namespace host
