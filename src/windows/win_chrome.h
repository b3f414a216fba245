#pragma once

#include <cstdint>

namespace host {
class Window;
}

namespace windows {

// The page's maximise button: 20 × 44 logical pixels, 39 to 59 left of the
// window's right edge, from its top edge; bounds included. `dpi` below 96
// counts as 96.
bool hits_maximize_button(int32_t window_right, int32_t window_top, uint32_t dpi, int32_t x, int32_t y);

// Gives a secondary window the caption behaviour of its page's maximise button.
void subclass_window_chrome(host::Window& window);
// A release of the primary button at screen point (x, y): over the maximise
// button it maximises or restores the window; answers whether it did.
bool chrome_button_released(host::Window& window, int32_t x, int32_t y);

// Keeps the window out of the window switcher (on) or lists it there (off);
// answers whether its style changed.
bool set_tool_window(host::Window& window, bool on);

} // namespace windows
