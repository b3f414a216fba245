#include "windows/window_events.h"

#include "host/app.h"
#include "host/log.h"
#include "windows/detached_windows.h"
#include "windows/popover.h"
#include "windows/popover_state.h"
#include "windows/widget_modes.h"
#include "windows/widget_windows.h"

#include <cmath>
#include <fmt/format.h>

namespace windows {

namespace {

constexpr std::string_view WINDOW_EVENTS_TARGET = "desktop_lib";

} // namespace

host::OrderedJson detached_moved_payload(
    const std::string& id, host::PhysicalPosition outer, host::PhysicalSize inner, std::optional<double> scale)
{
    double s = scale && *scale > 0 ? *scale : 1.0;
    host::OrderedJson payload;
    payload["id"] = id;
    payload["x"] = outer.x / s;
    payload["y"] = outer.y / s;
    if (inner.height / s >= 140) {
        // std::round rounds half away from zero.
        payload["w"] = std::round(inner.width / s);
        payload["h"] = std::round(inner.height / s);
    }
    return payload;
}

void on_detached_window_event(host::App& app, host::Window& window, const host::WindowEvent& event, const std::string& id)
{
    switch (event.kind) {
    case host::WindowEventKind::Resized:
    case host::WindowEventKind::Moved: {
        // The window is read afresh; the event's own figures may be stale.
        auto state = window.snapshot();
        app.events().emit("detached-moved", detached_moved_payload(id, state.outer_position, state.inner_size, state.scale_factor));
        return;
    }
    case host::WindowEventKind::CloseRequested:
        app.events().emit("detached-dismissed", id);
        return;
    case host::WindowEventKind::Destroyed:
        app.events().emit("widget-closed", id);
        return;
    default:
        return;
    }
}

void on_widget_window_event(host::App& app, host::Window&, const host::WindowEvent& event, const std::string& id)
{
    // The page leaves full screen on Escape itself; one it never heard (the
    // focus in a frame) and nothing in the page took leaves it here.
    if (event.kind == host::WindowEventKind::EscapeUnhandled && is_widget_fullscreen(app, id)) {
        FullscreenRequest leave;
        leave.id = id;
        if (auto left = set_widget_fullscreen(app, leave); !left)
            host::log_warn(WINDOW_EVENTS_TARGET, fmt::format("widget-{}: Escape no pudo salir de pantalla completa: {}", id, left.error()));
        return;
    }
    if (event.kind != host::WindowEventKind::Destroyed)
        return;
    if (auto fullscreen = app.state().get<FullscreenWidgets>()) {
        std::lock_guard lock(fullscreen->lock);
        fullscreen->ids.erase(id);
    }
    app.events().emit("widget-closed", id);
}

void on_instance_window_event(host::App& app, host::Window&, const host::WindowEvent& event, const std::string& key)
{
    if (event.kind == host::WindowEventKind::Destroyed)
        app.events().emit("widget-closed", key);
}

void on_settings_catalog_window_event(host::App& app, host::Window&, const host::WindowEvent& event)
{
    switch (event.kind) {
    case host::WindowEventKind::Focused:
        note_own_window_focus(app, true);
        return;
    case host::WindowEventKind::Blurred:
        note_own_window_focus(app, false);
        return;
    case host::WindowEventKind::Destroyed:
        note_own_window_focus(app, false);
        reshow_popover_if_pending(app);
        return;
    default:
        return;
    }
}

} // namespace windows
