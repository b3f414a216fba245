/*
 * Registers the commands for the popover and dock, widget kinds, the rail menu, hotkeys, the
 * surface and the tray. Small templates build many of the short handlers: with_arg, with_state and
 * with_state_and_arg fetch what a body needs, stop with an error if that fails, and run the body
 * through answer, which turns its result into JSON. The other handlers are written out in full.
 * register_window_commands calls the five groups in turn.
 */
#include "base/try.h"
#include "commands/command.h"
#include "power/sysmon.h"
#include "windows/hotkeys.h"
#include "windows/popover.h"
#include "windows/popover_state.h"
#include "windows/rail_menu.h"
#include "windows/surface.h"
#include "windows/tray.h"
#include "windows/tray_icon.h"
#include "windows/widget_windows.h"

#include <type_traits>

namespace cmd {

namespace {

// Runs `body`; one that answers nothing answers null.
template<class Body, class... Args> JsonResult answer(const Body& body, Args&... args)
{
    // A void call cannot initialise a JsonResult, so the choice is made at compile time and only
    // the fitting branch is compiled for each body. A body that returns Json or JsonResult passes
    // its value through.
    if constexpr (std::is_void_v<std::invoke_result_t<const Body&, Args&...>>) {
        body(args...);
        return nullptr;
    } else {
        return body(args...);
    }
}

// A command that reads the required key `key` as T and hands it to `body`.
template<class T, class Body> CommandBody with_arg(std::string_view key, Body body)
{
    // The key is copied into a string because the command outlives this call and the viewed text
    // might not. The body is copied too, and answer takes it as const, so it must be callable that
    // way.
    return [key = std::string(key), body](Call& call) -> JsonResult {
        auto value = TRY(call.required<T>(key));
        return answer(body, call, value);
    };
}

// A command that takes PopoverState and no page argument.
template<class Body> CommandBody with_state(Body body)
{
    return [body](Call& call) -> JsonResult {
        // Ends the command when there is no PopoverState, even for a body that ignores the state.
        auto state = TRY(call.state<windows::PopoverState>());
        return answer(body, call, *state);
    };
}

// A command that takes PopoverState (checked first) and reads the required key `key` as T.
template<class T, class Body> CommandBody with_state_and_arg(std::string_view key, Body body)
{
    return [key = std::string(key), body](Call& call) -> JsonResult {
        // The order decides the error: with both the state and the key missing, the page hears
        // about the state.
        auto state = TRY(call.state<windows::PopoverState>());
        auto value = TRY(call.required<T>(key));
        return answer(body, call, *state, value);
    };
}

// Pinned, moved and docked are flags written straight into PopoverState; the other commands that
// do something call the windows code, which gets the app and not the state.
void register_popover_commands(CommandTable& table)
{
    table.add("popover_action", RunMode::Sync, [](Call& call) -> JsonResult {
        auto action = TRY(call.required<std::string>("action"));
        auto id = TRY(call.optional<std::string>("id"));
        windows::popover_action(call.app(), action, id);
        return nullptr;
    });

    table.add("park_popover", RunMode::Sync, [](Call& call) -> JsonResult {
        windows::park_popover(call.app());
        return nullptr;
    });

    table.add("set_pinned", RunMode::Sync,
        with_state_and_arg<bool>("pinned", [](Call&, windows::PopoverState& state, bool on) { state.pinned.store(on); }));

    // This command only sets the flag; it has no argument to clear it.
    table.add("mark_popover_moved", RunMode::Sync, with_state([](Call&, windows::PopoverState& state) { state.moved.store(true); }));

    table.add("set_docked", RunMode::Sync,
        with_state_and_arg<bool>("docked", [](Call&, windows::PopoverState& state, bool on) { state.docked.store(on); }));

    // Workspaces are not switched per window here: the key is read and nothing else happens.
    table.add("set_window_all_spaces", RunMode::Sync, with_arg<bool>("on", [](Call&, bool) {}));

    // The state is asked for though the body ignores it: without a PopoverState the command fails
    // instead of docking.
    table.add(
        "dock_right_edge", RunMode::Sync, with_state([](Call& call, windows::PopoverState&) { windows::dock_right_edge(call.app()); }));

    table.add("undock_popover", RunMode::Sync, with_state([](Call& call, windows::PopoverState&) { windows::undock_popover(call.app()); }));

    table.add("set_bar_row_height", RunMode::Sync, with_state_and_arg<double>("px", [](Call& call, windows::PopoverState&, double px) {
        windows::set_bar_row_height(call.app(), px);
    }));

    table.add("set_dock_body", RunMode::Sync,
        with_state_and_arg<bool>("shown", [](Call& call, windows::PopoverState&, bool on) { windows::set_dock_body(call.app(), on); }));

    table.add("set_dock_collapsed", RunMode::Sync, with_state_and_arg<bool>("collapsed", [](Call& call, windows::PopoverState&, bool on) {
        windows::set_dock_collapsed(call.app(), on);
    }));

    // No PopoverState is asked for here, so this mode and the app switcher's can be set without
    // one.
    table.add("set_taskbar_mode", RunMode::Sync,
        with_arg<bool>("enabled", [](Call& call, bool on) { windows::apply_taskbar_mode(call.app(), on); }));

    table.add("set_app_switcher_mode", RunMode::Sync,
        with_arg<bool>("enabled", [](Call& call, bool on) { windows::apply_app_switcher_mode(call.app(), on); }));
}

// Each query takes a widget id and answers a boolean, wrapped in Json so that answer can return it
// as a JsonResult.
void register_widget_kind_commands(CommandTable& table)
{
    table.add("is_widget_hud", RunMode::Sync,
        with_arg<std::string>("id", [](Call& call, const std::string& id) { return Json(windows::is_widget_hud(call.app(), id)); }));

    table.add("is_widget_chromeless", RunMode::Sync,
        with_arg<std::string>("id", [](Call& call, const std::string& id) { return Json(windows::is_widget_chromeless(call.app(), id)); }));

    table.add("is_widget_fullscreen", RunMode::Sync,
        with_arg<std::string>("id", [](Call& call, const std::string& id) { return Json(windows::is_widget_fullscreen(call.app(), id)); }));
}

// rail_menu_fit and rail_menu_pick carry an id beside their data, so the windows code can tell
// which menu they speak of; rail_menu_close carries none.
void register_rail_menu_commands(CommandTable& table)
{
    table.add("open_rail_menu", RunMode::Async, [](Call& call) -> JsonResult {
        auto entries = TRY(call.required<std::string>("entries"));
        auto right = TRY(call.required<double>("right"));
        auto top = TRY(call.required<double>("top"));
        auto theme = TRY(call.required<std::string>("theme"));
        return value_or_error(windows::open_rail_menu(call.app(), std::move(entries), right, top, std::move(theme)));
    });

    table.add("prewarm_rail_menu", RunMode::Async,
        [](Call& call) -> JsonResult { return null_or_error(windows::prewarm_rail_menu(call.app())); });

    table.add("take_rail_menu", RunMode::Sync, [](Call& call) -> JsonResult {
        auto request = windows::take_rail_menu(call.app());
        // Having no request to take is answered with null and not as an error.
        if (!request)
            return nullptr;
        return base::to_json(*request);
    });

    table.add("rail_menu_fit", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<uint64_t>("id"));
        auto width = TRY(call.required<double>("width"));
        auto height = TRY(call.required<double>("height"));
        windows::fit_rail_menu(call.app(), id, width, height);
        return nullptr;
    });

    table.add("rail_menu_pick", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<uint64_t>("id"));
        auto path = TRY(call.required<std::vector<std::string>>("path"));
        windows::rail_menu_pick(call.app(), id, path);
        return nullptr;
    });

    table.add("rail_menu_close", RunMode::Sync, [](Call& call) -> JsonResult {
        windows::rail_menu_close(call.app());
        return nullptr;
    });
}

void register_hotkey_commands(CommandTable& table)
{
    // The three hotkeys differ only in role and share this handler. The role is captured by value,
    // since the inner function lives on in the table after this one returns; a refused shortcut
    // reaches the page as an error.
    auto setter = [](windows::HotkeyRole role) {
        return with_arg<std::string>("shortcut",
            [role](Call& call, const std::string& shortcut) { return null_or_error(windows::set_hotkey_for(call.app(), role, shortcut)); });
    };
    table.add("set_hotkey", RunMode::Sync, setter(windows::HotkeyRole::Popover));
    table.add("set_library_hotkey", RunMode::Sync, setter(windows::HotkeyRole::Library));
    table.add("set_note_hotkey", RunMode::Sync, setter(windows::HotkeyRole::Note));
}

void register_surface_and_tray_commands(CommandTable& table)
{
    table.add("set_surface", RunMode::Sync, with_arg<std::string>("surface", [](Call& call, const std::string& surface) {
        windows::set_surface_material(call.app(), surface);
    }));

    table.add(
        "surface_frost_available", RunMode::Sync, [](Call& call) -> JsonResult { return Json(windows::frost_available(call.app())); });

    table.add("set_tray_launch_recents", RunMode::Sync, [](Call& call) -> JsonResult {
        auto items = TRY(call.required<std::vector<std::pair<std::string, std::string>>>("items"));
        std::vector<windows::LaunchRecent> recents;
        // The binding is a reference, so both strings are moved out of items, which holds nothing
        // useful afterwards. The order of the pairs is kept: the pair notes and Notes becomes one
        // record built from notes, then Notes.
        for (auto& [id, label] : items)
            recents.push_back({ std::move(id), std::move(label) });
        windows::set_tray_launch_recents(call.app(), std::move(recents));
        return nullptr;
    });

    // Unlike set_surface, this body returns a result, so a failure reaches the page.
    table.add("set_tray_title", RunMode::Sync, with_arg<std::string>("title", [](Call& call, const std::string& title) {
        return null_or_error(windows::set_tray_title_run(call.app(), title));
    }));

    table.add("set_tray_metric", RunMode::Sync, [](Call& call) -> JsonResult {
        auto metric = TRY(call.required<std::string>("metric"));
        auto fahrenheit = TRY(call.optional<bool>("fahrenheit"));
        // An absent fahrenheit counts as false. Waking the sampler is passed as a callback, so
        // set_tray_metric decides when to run it.
        windows::set_tray_metric(call.app(), metric, fahrenheit.value_or(false), [&app = call.app()] { power::wake_sampler(app); });
        return nullptr;
    });

    // The notification area here has no alignment to set: the key is read and nothing else happens.
    table.add("set_tray_right_aligned", RunMode::Sync, with_arg<bool>("right", [](Call&, bool) {}));
}

} // namespace

void register_window_commands(CommandTable& table)
{
    register_popover_commands(table);
    register_widget_kind_commands(table);
    register_rail_menu_commands(table);
    register_hotkey_commands(table);
    register_surface_and_tray_commands(table);
}

} // namespace cmd
