#include "windows/rail_menu.h"

#include "base/build_flags.h"
#include "base/try.h"
#include "host/app.h"
#include "host/log.h"
#include "windows/placement.h"
#include "windows/popover.h"
#include "windows/popover_state.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <mutex>

namespace windows {

namespace {

constexpr std::string_view RAIL_MENU_TARGET = "desktop_lib::rail_menu";

RailMenuState& rail_menu_state(host::App& app)
{
    return app.state().require<RailMenuState>("RailMenuState");
}

} // namespace

RailMenuGeometry rail_menu_geometry(
    double anchor_right, double anchor_top, double width, double height, const std::optional<host::Monitor>& monitor)
{
    double s = 1;
    double mx = 0;
    double my = 0;
    double mw = 10000;
    double mh = 10000;
    if (monitor && monitor->scale_factor > 0) {
        s = monitor->scale_factor;
        mx = monitor->position.x / s;
        my = monitor->position.y / s;
        mw = monitor->size.width / s;
        mh = monitor->size.height / s;
    }
    RailMenuGeometry geometry;
    geometry.scale = s;
    geometry.height = std::min(height, mh);
    geometry.x = std::min(std::max(anchor_right - width, mx), mx + mw - width);
    geometry.y = std::max(std::min(anchor_top, my + mh - geometry.height), my);
    return geometry;
}

tl::expected<std::shared_ptr<host::Window>, std::string> create_rail_menu_window(host::App& app)
{
    auto& state = rail_menu_state(app);
    std::lock_guard lock(state.create_lock);
    if (auto existing = app.window(RAIL_MENU_LABEL))
        return existing;
    host::WindowOptions options;
    options.label = RAIL_MENU_LABEL;
    options.page = "index.html";
    options.title = "";
    options.inner_size = { 320, 560 };
    options.visible = false;
    options.decorations = false;
    options.transparent = true;
    options.always_on_top = true;
    options.focus = false;
    options.skip_taskbar = true;
    options.visible_on_all_workspaces = true;
    options.shadow = true;
    auto created = app.create_window(options);
    if (!created) {
        host::log_warn(RAIL_MENU_TARGET, fmt::format("rail-menu: no se pudo crear: {}", created.error()));
        return tl::unexpected(created.error());
    }
    (*created)->listen([&app](host::Window& window, const host::WindowEvent& event) { on_rail_menu_window_event(app, window, event); });
    host::log_info(RAIL_MENU_TARGET, "rail-menu: creada (oculta)");
    return created;
}

tl::expected<uint64_t, std::string> open_rail_menu(host::App& app, std::string entries, double right, double top, std::string theme)
{
    auto main = app.window("main");
    if (!main)
        return tl::unexpected(std::string("sin ventana main"));
    double scale = window_scale(*main);
    auto inner = main->inner_position();
    auto& state = rail_menu_state(app);
    uint64_t id = state.next_id.fetch_add(1);
    {
        std::lock_guard lock(state.pending_lock);
        state.pending = PendingRailMenu { { id, std::move(entries), std::move(theme) }, right + inner.x / scale, top + inner.y / scale };
    }
    TRY(create_rail_menu_window(app));
    app.events().emit_to(RAIL_MENU_LABEL, "rail-menu-open", id);
    return id;
}

tl::expected<void, std::string> prewarm_rail_menu(host::App& app)
{
    TRY(create_rail_menu_window(app));
    return {};
}

std::optional<RailMenuRequest> take_rail_menu(host::App& app)
{
    auto& state = rail_menu_state(app);
    std::lock_guard lock(state.pending_lock);
    if (!state.pending)
        return std::nullopt;
    return state.pending->request;
}

std::optional<uint64_t> pending_rail_menu_id(host::App& app)
{
    auto& state = rail_menu_state(app);
    std::lock_guard lock(state.pending_lock);
    if (!state.pending)
        return std::nullopt;
    return state.pending->request.id;
}

void fit_rail_menu(host::App& app, uint64_t id, double width, double height)
{
    auto window = app.window(RAIL_MENU_LABEL);
    if (!window)
        return;
    auto& state = rail_menu_state(app);
    double anchor_right = 0;
    double anchor_top = 0;
    {
        std::lock_guard lock(state.pending_lock);
        // A late fit of an earlier menu is ignored.
        if (!state.pending || state.pending->request.id != id)
            return;
        anchor_right = state.pending->anchor_right;
        anchor_top = state.pending->anchor_top;
    }
    std::optional<host::Monitor> monitor;
    if (auto main = app.window("main"))
        monitor = main->current_monitor();
    auto geometry = rail_menu_geometry(anchor_right, anchor_top, width, height, monitor);
    double s = geometry.scale;
    window->set_size({ physical_length(width, s), physical_length(geometry.height, s) });
    auto outer = window->outer_position();
    auto inner = window->inner_position();
    int64_t dx = static_cast<int64_t>(outer.x) - inner.x;
    int64_t dy = static_cast<int64_t>(outer.y) - inner.y;
    window->set_position(
        { static_cast<int32_t>(physical_coordinate(geometry.x, s) + dx), static_cast<int32_t>(physical_coordinate(geometry.y, s) + dy) });

    uint64_t size_key = (static_cast<uint64_t>(physical_length(width, 1.0)) << 32) | physical_length(geometry.height, 1.0);
    uint64_t previous_size = state.last_size.exchange(size_key);
    if (state.shown.load() && previous_size != size_key)
        host::log_info(
            RAIL_MENU_TARGET, fmt::format("rail-menu: re-ajustado {}x{} @ {},{}", width, geometry.height, geometry.x, geometry.y));
    if (!state.shown.exchange(true)) {
        // The popover's blur rule leaves the popover alone while the menu is up.
        track_dialogs_open(app, +1);
        window->show();
        host::log_info(RAIL_MENU_TARGET, fmt::format("rail-menu: abierto {}x{} @ {},{}", width, geometry.height, geometry.x, geometry.y));
    }
    if (state.focused_id.exchange(id) != id)
        window->set_focus();
}

void hide_rail_menu(host::App& app, Refocus refocus)
{
    auto& state = rail_menu_state(app);
    if (!state.shown.exchange(false))
        return;
    if (auto window = app.window(RAIL_MENU_LABEL))
        window->hide();
    if (refocus == Refocus::Yes) {
        if (auto main = app.window("main"))
            main->set_focus();
    }
    track_dialogs_open(app, -1);
    host::log_info(RAIL_MENU_TARGET, fmt::format("rail-menu: cerrado (refocus={})", refocus == Refocus::Yes));
}

void rail_menu_pick(host::App& app, uint64_t id, const std::vector<std::string>& path)
{
    app.events().emit_to("main", "rail-menu-pick", base::to_json(RailMenuPickPayload { id, path }));
    hide_rail_menu(app, Refocus::Yes);
}

void rail_menu_close(host::App& app)
{
    hide_rail_menu(app, Refocus::Yes);
}

void on_rail_menu_window_event(host::App& app, host::Window&, const host::WindowEvent& event)
{
    if (event.kind == host::WindowEventKind::Blurred)
        schedule_rail_menu_focus_check(app);
}

void schedule_rail_menu_focus_check(host::App& app)
{
    auto snapshot = pending_rail_menu_id(app);
    app.after(std::chrono::milliseconds(RAIL_MENU_FOCUS_CHECK_MS),
        [&app, snapshot] { app.loop().post([&app, snapshot] { rail_menu_on_focus_lost(app, snapshot); }); });
}

void rail_menu_on_focus_lost(host::App& app, std::optional<uint64_t> snapshot)
{
    // A newer menu was opened meanwhile.
    if (pending_rail_menu_id(app) != snapshot)
        return;
    if (auto window = app.window(RAIL_MENU_LABEL); window && window->is_focused())
        return;
    auto main = app.window("main");
    bool main_focused = main && main->is_focused();
    hide_rail_menu(app, Refocus::No);
    if (!main)
        return;
    auto state = app.state().get<PopoverState>();
    bool pinned = state && state->pinned.load();
    if (!main_focused && !pinned) {
        host::log_info(RAIL_MENU_TARGET, "rail-menu: el foco se fue a otra app, escondo el riel");
        hide_popover(app, *main);
    }
}

} // namespace windows
