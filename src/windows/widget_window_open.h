#pragma once

#include "host/geometry.h"

#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace host {
class App;
} // namespace host

namespace windows {

struct WidgetWindowOptions;

// Widget windows ("widget-<id>"), private widget windows ("private-<id>") and
// instance windows ("winst-…"). Opening a label that is already open brings
// that window forward and changes nothing else.

inline constexpr double WIDGET_WINDOW_MIN_WIDTH = 320;
inline constexpr double WIDGET_WINDOW_MIN_HEIGHT = 240;
inline constexpr double INSTANCE_WINDOW_MIN_WIDTH = 360;
inline constexpr double INSTANCE_WINDOW_MIN_HEIGHT = 240;

struct PrivateWidgetWindowOptions {
    std::string id;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<std::string> theme;
};

struct InstanceWindowOptions {
    // "<widget id>.<instance name, URI-component encoded>".
    std::string key;
    std::string title;
    double width = 0;
    double height = 0;
    bool resizable = true;
    std::optional<std::string> theme;
};

tl::expected<void, std::string> open_widget_window(host::App& app, const WidgetWindowOptions& options);
// Always on top and resizable, with no listener: closing it tells nobody.
tl::expected<void, std::string> open_private_widget_window(host::App& app, const PrivateWidgetWindowOptions& options);
// Refuses a key that gives no label with "clave de instancia inválida: <key>".
tl::expected<void, std::string> open_instance_window(host::App& app, const InstanceWindowOptions& options);
// Asks the key's window to close; an invalid key or a window already gone is no error.
void close_instance_window(host::App& app, const std::string& key);

// The information line logged once an instance window is built: the request
// and what the window got, in logical pixels; -1 for an outer height unknown.
std::string instance_window_report(const std::string& label, host::LogicalSize requested, host::PhysicalSize inner,
    std::optional<host::PhysicalSize> outer, std::optional<double> scale);

} // namespace windows
