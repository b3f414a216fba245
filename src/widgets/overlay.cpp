#include "widgets/overlay.h"

#include "base/build_flags.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/log.h"
#include "host/window.h"
#include "windows/placement.h"
#include "windows/topmost.h"

#include <fmt/format.h>

namespace widgets {

namespace {

constexpr std::string_view OVERLAY_TARGET = "desktop_lib::overlay";
constexpr std::string_view OVERLAY_LABEL_PREFIX = "overlay-";

} // namespace

std::string overlay_label(std::string_view id)
{
    return std::string(OVERLAY_LABEL_PREFIX) + std::string(id);
}

OverlayMonitor overlay_monitor_choice(const std::optional<std::string>& text)
{
    if (text == "cursor")
        return OverlayMonitor::Cursor;
    if (text == "primary")
        return OverlayMonitor::Primary;
    return OverlayMonitor::Tray;
}

std::string_view overlay_monitor_name(OverlayMonitor choice)
{
    switch (choice) {
    case OverlayMonitor::Primary:
        return "Primary";
    case OverlayMonitor::Cursor:
        return "Cursor";
    case OverlayMonitor::Tray:
        break;
    }
    return "Tray";
}

std::optional<host::Monitor> resolve_overlay_monitor(host::App& app, OverlayMonitor choice)
{
    std::optional<host::Monitor> found;
    switch (choice) {
    case OverlayMonitor::Tray:
        if (auto main = app.window("main"))
            found = windows::tray_monitor(app, *main);
        break;
    case OverlayMonitor::Primary:
        found = app.primary_monitor();
        break;
    case OverlayMonitor::Cursor:
        found = app.monitor_from_point(app.cursor_position());
        break;
    }
    host::log_info(OVERLAY_TARGET, fmt::format("overlay: monitor pedido={} resuelto={}", overlay_monitor_name(choice), found.has_value()));
    if (!found)
        found = app.primary_monitor();
    return found;
}

tl::expected<bool, std::string> set_widget_overlay(
    host::App& app, const std::string& id, bool on, const std::optional<std::string>& monitor)
{
    if (base::EXIT_SEALED.load())
        return false;
    std::string label = overlay_label(id);
    auto existing = app.window(label);
    if (!on) {
        if (!existing)
            return false;
        existing->destroy();
        windows::topmost_unregister(app, label);
        host::log_info(OVERLAY_TARGET, fmt::format("overlay({}): bajado", id));
        return false;
    }
    if (existing) {
        existing->show();
        existing->set_focus();
        windows::topmost_register(app, label);
        return true;
    }

    // Without a compositor a see-through window covering the monitor shows
    // as one opaque sheet over everything: the overlay is refused instead.
    if (!app.backend().compositing()) {
        host::log_warn(OVERLAY_TARGET, fmt::format("overlay({}): sin compositor, no lo abro", id));
        return tl::unexpected(std::string(OVERLAY_NEEDS_COMPOSITOR));
    }
    auto chosen = resolve_overlay_monitor(app, overlay_monitor_choice(monitor));
    double scale = chosen && chosen->scale_factor > 0 ? chosen->scale_factor : 1.0;
    host::LogicalPosition position
        = chosen ? host::LogicalPosition { chosen->position.x / scale, chosen->position.y / scale } : host::LogicalPosition { 0, 0 };
    host::LogicalSize size = chosen ? host::to_logical(chosen->size, scale) : host::LogicalSize { 1280, 800 };

    host::WindowOptions options;
    options.label = label;
    options.page = "index.html";
    options.title = "";
    options.inner_size = size;
    options.position = position;
    options.resizable = false;
    options.decorations = false;
    options.transparent = true;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.focus = true;
    options.visible_on_all_workspaces = true;
    options.visible = true;
    auto created = app.create_window(options);
    if (!created) {
        host::log_warn(OVERLAY_TARGET, fmt::format("overlay({}): no se pudo crear: {}", id, created.error()));
        return tl::unexpected(std::move(created.error()));
    }
    auto& window = **created;
    if (chosen) {
        // The monitor's own pixels: the model made the window at the primary's scale.
        window.report_scale_factor(scale);
        window.set_position(chosen->position);
        window.set_size(chosen->size);
    }
    // However the window goes (the page, the tray's way out, the window
    // manager), its label leaves the always-on-top upkeep with it.
    window.listen([&app, label](host::Window&, const host::WindowEvent& event) {
        if (event.kind == host::WindowEventKind::Destroyed)
            windows::topmost_unregister(app, label);
    });
    window.set_focus();
    windows::topmost_register(app, label);
    host::log_info(OVERLAY_TARGET,
        fmt::format("overlay({}): abierto {:.0f}x{:.0f}@{:.0f},{:.0f}", id, size.width, size.height, position.x, position.y));
    return true;
}

bool is_widget_overlay(host::App& app, const std::string& id)
{
    return app.window(overlay_label(id)) != nullptr;
}

size_t close_widget_overlays(host::App& app)
{
    return windows::close_overlay_windows(app);
}

} // namespace widgets
