#include "windows/win_chrome.h"

#include "host/log.h"
#include "host/window.h"

#include <algorithm>
#include <fmt/format.h>

namespace windows {

namespace {

constexpr std::string_view TARGET = "desktop_lib::win_chrome";

} // namespace

bool hits_maximize_button(int32_t window_right, int32_t window_top, uint32_t dpi, int32_t x, int32_t y)
{
    double s = std::max(dpi, 96u) / 96.0;
    double px = x;
    double py = y;
    return window_right - 59 * s <= px && px <= window_right - 39 * s && window_top <= py && py <= window_top + 44 * s;
}

void subclass_window_chrome(host::Window& window)
{
    // FIXME: the GTK back end reports no pointer releases over the page yet;
    // until it does, chrome_button_released is not reached on screen.
    host::log_info(TARGET,
        fmt::format("win_chrome: «{}» sin subclase: el botón maximizar de la página todavía no llega desde el escritorio", window.label()));
}

bool chrome_button_released(host::Window& window, int32_t x, int32_t y)
{
    auto state = window.snapshot();
    auto outer = window.outer_size();
    int32_t right = state.outer_position.x + static_cast<int32_t>(outer.width);
    auto dpi = static_cast<uint32_t>(state.scale_factor * 96.0 + 0.5);
    if (!hits_maximize_button(right, state.outer_position.y, dpi, x, y))
        return false;
    if (state.maximized)
        window.unmaximize();
    else
        window.maximize();
    return true;
}

bool set_tool_window(host::Window& window, bool on)
{
    bool old = window.snapshot().tool_window;
    if (!window.set_tool_window(on))
        return false;
    host::log_info("desktop_lib", fmt::format("app_switcher: tool_window {}→{} (tool_window={})", old, on, on));
    return true;
}

} // namespace windows
