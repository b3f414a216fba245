#pragma once

#include "host/geometry.h"
#include "host/json.h"

#include <optional>
#include <string>

namespace host {
class App;
class Window;
struct WindowEvent;
} // namespace host

namespace windows {

// What "detached-moved" carries: the outer position and, for a window at
// least 140 logical pixels high, the inner size, in logical pixels.
host::OrderedJson detached_moved_payload(
    const std::string& id, host::PhysicalPosition outer, host::PhysicalSize inner, std::optional<double> scale);

void on_detached_window_event(host::App& app, host::Window& window, const host::WindowEvent& event, const std::string& id);
void on_widget_window_event(host::App& app, host::Window& window, const host::WindowEvent& event, const std::string& id);
void on_instance_window_event(host::App& app, host::Window& window, const host::WindowEvent& event, const std::string& key);
void on_settings_catalog_window_event(host::App& app, host::Window& window, const host::WindowEvent& event);

} // namespace windows
