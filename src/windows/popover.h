#pragma once

namespace host {
class App;
class Window;
} // namespace host

namespace windows {

// Brings the popover "main" up beside the tray icon or docked, shown and
// focused, records the moment and emits "popover-shown".
void show_popover(host::App& app);

// Installs on_main_window_event (blur, focus, moves) as the handler of the window "main".
void install_main_window_handler(host::App& app, host::Window& main);

// Stores the mode in PopoverState and applies it to "main" (skip-taskbar is its negation).
void apply_taskbar_mode(host::App& app, bool enabled);
// Stores the task-switcher presence in PopoverState and applies it to "main".
void apply_app_switcher_mode(host::App& app, bool enabled);

} // namespace windows
