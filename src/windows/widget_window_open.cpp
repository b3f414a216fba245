#include "windows/widget_window_open.h"

#include "base/try.h"
#include "config/folders.h"
#include "host/app.h"
#include "host/log.h"
#include "windows/popover.h"
#include "windows/widget_windows.h"
#include "windows/window_events.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

// The pages draw their own caption; their maximise button goes through the
// host's toggle_maximize, so these windows need no chrome of their own here.

namespace windows {

namespace {

constexpr std::string_view WIDGET_WINDOW_OPEN_TARGET = "desktop_lib::lib";

// The bound first: a side that is not a number gives the bound.
host::LogicalSize floored_size(double width, double height, double min_width, double min_height)
{
    return { std::max(min_width, width), std::max(min_height, height) };
}

// Unminimises, shows and focuses the label's window; false when there is none.
bool bring_forward(host::App& app, const std::string& label)
{
    auto window = app.window(label);
    if (!window)
        return false;
    window->unminimize();
    window->show();
    window->set_focus();
    return true;
}

// A whole number in its shortest form, never "-0".
double rounded(double value)
{
    return std::round(value) + 0.0;
}

} // namespace

tl::expected<void, std::string> open_widget_window(host::App& app, const WidgetWindowOptions& options)
{
    note_secondary_window_opened(app);
    if (bring_forward(app, "widget-" + options.id))
        return {};
    WidgetWindowOptions windowed = options;
    windowed.fullscreen = false;
    TRY(build_widget_window(app, windowed));
    return {};
}

tl::expected<void, std::string> open_private_widget_window(host::App& app, const PrivateWidgetWindowOptions& options)
{
    note_secondary_window_opened(app);
    std::string label = "private-" + options.id;
    if (bring_forward(app, label))
        return {};
    host::WindowOptions window;
    window.label = std::move(label);
    window.page = "index.html";
    window.title = options.title;
    window.inner_size = floored_size(options.width, options.height, WIDGET_WINDOW_MIN_WIDTH, WIDGET_WINDOW_MIN_HEIGHT);
    window.min_inner_size = host::LogicalSize { WIDGET_WINDOW_MIN_WIDTH, WIDGET_WINDOW_MIN_HEIGHT };
    window.resizable = true;
    window.decorations = false;
    window.always_on_top = true;
    window.theme = widget_theme(options.theme);
    TRY(app.create_window(window));
    return {};
}

tl::expected<void, std::string> open_instance_window(host::App& app, const InstanceWindowOptions& options)
{
    auto label = config::encode_instance_key(options.key);
    if (!label)
        return tl::unexpected("clave de instancia inválida: " + options.key);
    note_secondary_window_opened(app);
    if (bring_forward(app, *label))
        return {};
    host::WindowOptions window;
    window.label = *label;
    window.page = "index.html";
    window.title = options.title;
    window.inner_size = floored_size(options.width, options.height, INSTANCE_WINDOW_MIN_WIDTH, INSTANCE_WINDOW_MIN_HEIGHT);
    window.min_inner_size = host::LogicalSize { INSTANCE_WINDOW_MIN_WIDTH, INSTANCE_WINDOW_MIN_HEIGHT };
    window.resizable = options.resizable;
    window.decorations = false;
    window.theme = widget_theme(options.theme);
    auto created = TRY(app.create_window(window));
    auto& built = *created;
    host::log_info(WIDGET_WINDOW_OPEN_TARGET,
        instance_window_report(*label, { options.width, options.height }, built.inner_size(), built.outer_size(), built.scale_factor()));
    built.listen(
        [&app, key = options.key](host::Window& each, const host::WindowEvent& event) { on_instance_window_event(app, each, event, key); });
    return {};
}

void close_instance_window(host::App& app, const std::string& key)
{
    auto label = config::encode_instance_key(key);
    if (!label)
        return;
    if (auto window = app.window(*label))
        window->close();
}

std::string instance_window_report(const std::string& label, host::LogicalSize requested, host::PhysicalSize inner,
    std::optional<host::PhysicalSize> outer, std::optional<double> scale)
{
    double factor = scale && *scale > 0 ? *scale : 1.0;
    double outer_height = outer ? rounded(outer->height / factor) : -1.0;
    return fmt::format("instancia {}: pedido={}x{} real={}x{} outer_h={} (logical, scale {})", label, rounded(requested.width),
        rounded(requested.height), rounded(inner.width / factor), rounded(inner.height / factor), outer_height, factor);
}

} // namespace windows
