#include "windows/widget_modes.h"

#include "base/try.h"
#include "host/app.h"
#include "host/log.h"
#include "windows/popover.h"
#include "windows/popover_state.h"
#include "windows/topmost.h"
#include "windows/widget_windows.h"

#include <algorithm>
#include <fmt/format.h>

namespace windows {

namespace {

constexpr std::string_view WIDGET_MODES_TARGET = "desktop_lib";
constexpr double WIDGET_MIN_WIDTH = 320;
constexpr double WIDGET_MIN_HEIGHT = 240;

void set_min_inner_size(host::Window& window, host::LogicalSize min)
{
    window.set_size_constraints(min, window.snapshot().max_inner_size);
}

void change_fullscreen_set(host::App& app, const std::string& id, bool on)
{
    auto fullscreen = app.state().get<FullscreenWidgets>();
    if (!fullscreen)
        return;
    std::lock_guard lock(fullscreen->lock);
    if (on)
        fullscreen->ids.insert(id);
    else
        fullscreen->ids.erase(id);
}

void end_hud(host::App& app, host::Window& window, const HudRequest& request)
{
    window.set_always_on_top(false);
    topmost_unregister(app, window.label());
    mark_widget_hud(app, request.id, false);
    if (mark_widget_chromeless(app, request.id, false)) {
        window.set_decorations(false);
        set_min_inner_size(window, { WIDGET_MIN_WIDTH, WIDGET_MIN_HEIGHT });
        app.events().emit_to(window.label(), "widget-chrome", false);
    }
    if (request.close) {
        host::log_info(WIDGET_MODES_TARGET, fmt::format("set_widget_hud({}, on=false, close): se cierra la ventana", request.id));
        window.close();
    } else {
        host::log_info(WIDGET_MODES_TARGET, fmt::format("set_widget_hud({}, on=false): la ventana queda, deja de flotar", request.id));
    }
}

void begin_hud(host::App& app, host::Window& window, const HudRequest& request)
{
    const std::string& label = window.label();
    window.unminimize();
    window.show();
    window.set_always_on_top(true);
    topmost_register(app, label);
    set_min_inner_size(window, { std::min(request.width, WIDGET_MIN_WIDTH), std::min(request.height, WIDGET_MIN_HEIGHT) });

    bool chromeless = request.chrome == "none";
    if (chromeless) {
        window.set_decorations(false);
        mark_widget_chromeless(app, request.id, true);
        app.events().emit_to(label, "widget-chrome", true);
    } else if (mark_widget_chromeless(app, request.id, false)) {
        window.set_decorations(false);
        app.events().emit_to(label, "widget-chrome", false);
    }

    window.set_logical_size({ request.width, request.height });
    if (auto placed = corner_position(app, window, hud_corner(request.corner), request.width, request.height, 0))
        host::log_info(WIDGET_MODES_TARGET, fmt::format("set_widget_hud({}): {}", request.id, *placed));
    else
        host::log_warn(
            WIDGET_MODES_TARGET, fmt::format("set_widget_hud({}): sin monitor, la ventana queda donde el SO la puso", request.id));

    // Both postures keep the window on top through the registry; only the log tells them apart.
    host::log_info(WIDGET_MODES_TARGET,
        fmt::format("set_widget_hud({}): postura nivel={} barra={}", request.id, request.level == "overlay" ? "overlay(25)" : "hud",
            chromeless ? "ninguna" : "la del shell"));
    mark_widget_hud(app, request.id, true);

    auto main = app.window("main");
    if (!main)
        return;
    auto popover = app.state().get<PopoverState>();
    if (popover && popover->pinned.load()) {
        host::log_info(WIDGET_MODES_TARGET, fmt::format("set_widget_hud({}): el popover está PINEADO, se respeta", request.id));
        return;
    }
    hide_popover(app, *main);
}

} // namespace

tl::expected<void, std::string> set_widget_fullscreen(host::App& app, const FullscreenRequest& request)
{
    std::string label = "widget-" + request.id;
    auto window = app.window(label);
    if (!window && !request.on) {
        change_fullscreen_set(app, request.id, false);
        return {};
    }
    if (!window) {
        auto built = TRY(
            build_widget_window(app, { request.id, request.title, request.width, request.height, request.resizable, request.theme, true }));
        window = std::move(built);
    } else {
        window->unminimize();
        window->show();
        window->set_decorations(!request.on);
    }
    window->set_fullscreen(request.on);
    // A window destroyed since the lookup takes no requests.
    if (app.window(label) != window)
        return tl::unexpected(fmt::format("la ventana {} ya no existe", label));
    // Every widget window is undecorated; the frame was on only while leaving full screen.
    if (!request.on)
        window->set_decorations(false);
    window->set_focus();
    change_fullscreen_set(app, request.id, request.on);
    return {};
}

Corner hud_corner(const std::optional<std::string>& corner)
{
    if (corner == "tl")
        return Corner::TopLeft;
    if (corner == "br")
        return Corner::BottomRight;
    if (corner == "bl")
        return Corner::BottomLeft;
    return Corner::TopRight;
}

tl::expected<void, std::string> set_widget_hud(host::App& app, const HudRequest& request)
{
    auto window = app.window("widget-" + request.id);
    if (!request.on) {
        if (window)
            end_hud(app, *window, request);
        return {};
    }
    if (!window) {
        auto built
            = TRY(build_widget_window(app, { request.id, request.title, request.width, request.height, true, request.theme, false }));
        window = std::move(built);
    }
    begin_hud(app, *window, request);
    return {};
}

} // namespace windows
