#include "windows/display.h"

namespace windows {

void watch_display_changes(host::App& app)
{
    // FIXME: re-place the popover when monitors are added, removed or rescaled.
    (void)app;
}

} // namespace windows
