#include "windows/popover.h"

namespace windows {

void show_popover(host::App& app)
{
    // FIXME: place the popover beside the tray icon (or docked), unminimise, show and focus it, record
    // the shown instant and emit "popover-shown".
    (void)app;
}

void install_main_window_handler(host::App& app, host::Window& main)
{
    // FIXME: hide on blur after the grace period, remember moves; needs a per-window handler in the host.
    (void)app;
    (void)main;
}

void apply_taskbar_mode(host::App& app, bool enabled)
{
    // FIXME: store the mode in PopoverState and set skip-taskbar on "main" to its negation.
    (void)app;
    (void)enabled;
}

void apply_app_switcher_mode(host::App& app, bool enabled)
{
    // FIXME: store the presence in PopoverState and apply it to "main".
    (void)app;
    (void)enabled;
}

} // namespace windows
