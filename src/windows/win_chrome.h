#pragma once

namespace host {
class Window;
}

namespace windows {

// Keeps the window out of the window switcher (on) or lists it there (off);
// answers whether its style changed.
bool set_tool_window(host::Window& window, bool on);

} // namespace windows
