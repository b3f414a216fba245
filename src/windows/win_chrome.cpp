#include "windows/win_chrome.h"

#include "host/log.h"
#include "host/window.h"

#include <fmt/format.h>

namespace windows {

bool set_tool_window(host::Window& window, bool on)
{
    bool old = window.snapshot().tool_window;
    if (!window.set_tool_window(on))
        return false;
    host::log_info("desktop_lib", fmt::format("app_switcher: tool_window {}→{} (tool_window={})", old, on, on));
    return true;
}

} // namespace windows
