/*
 * Turns the application's state into the tray icon's menu and routes the icon's clicks and menu
 * picks to the popover, the notification centre, the presentation mode, the updater and the exit
 * actions. A build gathers the inputs, makes the items and stores them in the shared TrayState as
 * the last menu; the icon gets a copy, first from build_tray_icon and later from
 * rebuild_tray_menu. build_tray_icon builds no menu itself, so build_tray_menu has to run before
 * it or the icon starts with an empty one. The lock of TrayState is held only to copy or swap
 * fields, not while a hook, an exit action or the tray backend runs.
 */
#include "windows/tray.h"

#include "alerts/notifications.h"
#include "alerts/presentation.h"
#include "host/app.h"
#include "host/log.h"
#include "host/panic.h"
#include "platform/png.h"
#include "texts/native_text.h"
#include "windows/popover.h"
#include "windows/tray_images.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <mutex>
#include <utility>

namespace windows {

namespace {

using texts::NativeText;
using Item = host::TrayMenuItem;

TrayState& tray_state(host::App& app)
{
    return app.state().require<TrayState>("TrayState");
}

// A copy, so that an action runs without the lock.
TrayExitActions tray_exit_actions(host::App& app)
{
    auto& state = tray_state(app);
    std::lock_guard lock(state.lock);
    return state.exit_actions;
}

// True once build_tray_icon has had its image accepted, even when the icon could not be shown yet.
bool icon_exists(host::App& app)
{
    auto& state = tray_state(app);
    std::lock_guard lock(state.lock);
    return state.icon_built;
}

Item item(std::string id, std::string_view text, bool enabled = true)
{
    Item each;
    each.id = std::move(id);
    each.text = std::string(text);
    each.enabled = enabled;
    return each;
}

Item separator()
{
    Item each;
    each.kind = Item::Kind::Separator;
    return each;
}

// The first match wins: installing, then checking, then the pending version. Both busy states give
// a disabled item. With "1.4.0" pending and not required, a staged "1.4.0" gives the
// UpdateReloadTo text and " v1.4.0", while a staged "1.3.0" gives UpdateTo.
Item update_item(const TrayMenuInputs& inputs)
{
    auto text = [&](NativeText key) { return texts::native_text(inputs.locale, key); };
    if (inputs.install_state >= 2)
        return item("update", text(NativeText::UpdateInstalling), false);
    if (inputs.install_state == 1)
        return item("update", text(NativeText::UpdateChecking), false);
    if (!inputs.pending_version)
        return item("update", text(NativeText::TrayCheckUpdates));
    const auto& version = *inputs.pending_version;
    // An empty staged_version compares unequal to any string, so nothing staged takes the install
    // wording.
    bool staged = inputs.staged_version == version;
    NativeText key = inputs.pending_required ? (staged ? NativeText::UpdateRequiredReload : NativeText::UpdateRequiredInstall)
                                             : (staged ? NativeText::UpdateReloadTo : NativeText::UpdateTo);
    return item("update", fmt::format("{} v{}", text(key), version));
}

// Without a "main" window the event is dropped, not kept for later.
void emit_if_main(host::App& app, const std::string& event, const host::Json& payload)
{
    if (app.window("main"))
        app.events().emit(event, payload);
}

} // namespace

// The ids given here are matched literally by on_tray_menu_event, so a new or renamed item needs
// its branch there as well.
std::vector<host::TrayMenuItem> tray_menu_items(const TrayMenuInputs& inputs)
{
    auto text = [&](NativeText key) { return texts::native_text(inputs.locale, key); };
    Item launch;
    if (inputs.recents.empty()) {
        launch = item("launch", text(NativeText::TrayLaunchWidgetMenu));
    } else {
        // The submenu itself gets no id; its first child carries "launch", so both shapes of the
        // menu reach the same handler.
        launch.kind = Item::Kind::Submenu;
        launch.text = std::string(text(NativeText::TrayLaunchWidget));
        launch.children.push_back(item("launch", text(NativeText::TraySearch)));
        launch.children.push_back(separator());
        std::vector<std::string> ids;
        for (const auto& recent : inputs.recents) {
            // The prefix keeps a recent's id apart from the fixed ones: a recent called "quit"
            // becomes "launch:quit".
            launch.children.push_back(item("launch:" + recent.id, recent.label));
            ids.push_back(recent.id);
        }
        host::log_info("desktop_lib::tray", fmt::format("tray launch submenu: n={} [{}]", inputs.recents.size(), fmt::join(ids, ", ")));
    }
    // The automatic wording appears only when detection alone holds the mode on. The tick follows
    // the manual flag, because that is what picking the item flips.
    Item presenting = item("presenting",
        inputs.presentation_auto && !inputs.presentation_manual ? text(NativeText::TrayPresentationAuto)
                                                                : text(NativeText::TrayPresentation));
    presenting.kind = Item::Kind::Check;
    presenting.checked = inputs.presentation_manual;

    return {
        item("show", text(NativeText::TrayShow)),
        launch,
        item("capture", text(NativeText::TrayClipboardToLibrary)),
        item("notifs", text(NativeText::TrayNotifications)),
        item("settings", text(NativeText::TraySettings)),
        separator(),
        presenting,
        separator(),
        update_item(inputs),
        item("about", fmt::format("{} v{}", text(NativeText::TrayAbout), inputs.version)),
        separator(),
        item("reload", text(NativeText::TrayReload)),
        separator(),
        item("quit", text(NativeText::TrayQuit)),
    };
}

void set_tray_update_hooks(host::App& app, TrayUpdateHooks hooks)
{
    auto& state = tray_state(app);
    std::lock_guard lock(state.lock);
    state.update_hooks = std::move(hooks);
}

TrayMenuInputs current_tray_menu_inputs(host::App& app)
{
    TrayMenuInputs inputs;
    inputs.locale = texts::native_locale();
    inputs.version = app.context().identity.version;
    auto presentation = alerts::presentation_state(app);
    inputs.presentation_manual = presentation.manual;
    inputs.presentation_auto = presentation.automatic;
    TrayUpdateHooks hooks;
    {
        auto& state = tray_state(app);
        std::lock_guard lock(state.lock);
        // The hooks are copied so that read_state runs unlocked; the mutex is not recursive, and a
        // hook that came back to a tray function would block on it.
        hooks = state.update_hooks;
    }
    if (hooks.read_state)
        hooks.read_state(app, inputs);
    // Read after the hook, so the recents come from TrayState whatever read_state wrote there.
    inputs.recents = tray_launch_recents(app);
    return inputs;
}

tl::expected<void, std::string> build_tray_menu(host::App& app)
{
    // Computed before the lock is taken, since gathering the inputs takes the same lock twice on
    // its own.
    auto items = tray_menu_items(current_tray_menu_inputs(app));
    auto& state = tray_state(app);
    std::lock_guard lock(state.lock);
    state.last_menu = std::move(items);
    return {};
}

tl::expected<void, std::string> build_tray_icon(host::App& app, const TrayIconOptions& options)
{
    auto& tray = app.backend().tray();
    auto image = tray_image_png(options.development_image);
    // An image without readable PNG dimensions is fatal, whereas a tray that refuses a readable
    // one only hands its error to the caller, with icon_built still unset and no handler attached.
    if (!platform::png_dimensions(image))
        host::fatal("valid tray png");
    if (auto set = tray.set_icon_png(image); !set)
        return set;
    std::vector<Item> menu;
    {
        auto& state = tray_state(app);
        std::lock_guard lock(state.lock);
        // Setting the flag and copying the menu under one lock closes a gap with rebuild_tray_menu
        // on another thread: its menu was either stored in time to be copied here, or it finds the
        // icon built and sends the menu itself.
        state.icon_built = true;
        state.exit_actions = options.exit_actions;
        menu = state.last_menu;
    }
    tray.set_tooltip(options.tooltip);
    tray.set_menu(std::move(menu));
    // The handlers hold `app` by reference, so it has to outlive the tray's use of them.
    tray.on_click([&app](const host::TrayClick& click) { on_tray_click(app, click); });
    tray.on_menu_pick([&app](const std::string& id) { on_tray_menu_event(app, id); });
    tray.on_rect_known([&app] { place_popover_beside_placed_icon(app); });
    // A missing notification area is no reason to stop: the icon shows once one appears.
    if (auto shown = tray.set_visible(true); !shown)
        host::log_warn("desktop_lib::tray", fmt::format("tray: no pude mostrar el icono: {}", shown.error()));
    return {};
}

void rebuild_tray_menu(host::App& app)
{
    if (!build_tray_menu(app))
        return;
    // Without the icon the new menu stays stored, and build_tray_icon picks it up.
    if (!icon_exists(app))
        return;
    std::vector<Item> menu;
    {
        auto& state = tray_state(app);
        std::lock_guard lock(state.lock);
        // Read back from the state, so a newer menu stored by another thread in the meantime is
        // the one sent.
        menu = state.last_menu;
    }
    // The tray is reached through the event loop because a rebuild may start on another thread.
    // The lambda is mutable so that the captured menu can be moved out.
    app.loop().invoke([&app, menu = std::move(menu)]() mutable { app.backend().tray().set_menu(std::move(menu)); });
}

std::optional<host::PhysicalRect> tray_icon_rect(host::App& app)
{
    if (!icon_exists(app))
        return std::nullopt;
    return app.backend().tray().known_rect();
}

void report_no_tray(host::App& app)
{
    {
        auto& state = tray_state(app);
        std::lock_guard lock(state.lock);
        // exchange answers the old value, so only the first call gets past this line.
        if (std::exchange(state.reported_no_tray, true))
            return;
    }
    host::log_info("desktop_lib::tray", "tray: no hay área de notificación; el popover va a su lugar de reserva");
}

void on_tray_click(host::App& app, const host::TrayClick& click)
{
    // A StatusNotifier click tells a point, not the icon's rectangle.
    app.backend().tray().remember_rect(click.icon_rect.value_or(host::PhysicalRect { click.point, { 1, 1 } }));
    // Every button keeps the icon's place current; only the left one toggles.
    if (click.button != host::TrayButton::Left)
        return;
    // The flag is consumed only if toggle_popover answers true; a click for which it answers false
    // leaves the request for a later one.
    if (toggle_popover(app) && alerts::OPEN_NOTIF_CENTER_ON_CLICK.exchange(false))
        open_notif_center(app);
}

// Picks that lead to a view show the popover before sending their event, while "capture" and the
// "launch:" recents send theirs without showing it. An unknown id does nothing.
void on_tray_menu_event(host::App& app, const std::string& id)
{
    if (id == "show") {
        show_popover(app);
    } else if (id == "launch") {
        show_popover(app);
        emit_if_main(app, "open-launch", nullptr);
    } else if (id == "capture") {
        emit_if_main(app, "capture-clipboard-to-library", nullptr);
    } else if (id == "notifs") {
        show_popover(app);
        open_notif_center(app);
    } else if (id == "settings") {
        show_popover(app);
        emit_if_main(app, "open-settings", nullptr);
    } else if (id == "presenting") {
        // Flips the manual flag alone: picked while only the automatic detection is on, it turns
        // the manual mode on as well.
        alerts::set_presentation_manual(app, !alerts::presentation_state(app).manual);
    } else if (id == "update") {
        TrayUpdateHooks hooks;
        {
            auto& state = tray_state(app);
            std::lock_guard lock(state.lock);
            hooks = state.update_hooks;
        }
        if (hooks.chosen)
            hooks.chosen(app);
    } else if (id == "about") {
        show_popover(app);
        emit_if_main(app, "open-about", nullptr);
    } else if (id == "reload") {
        if (auto reload = tray_exit_actions(app).reload)
            reload(app);
    } else if (id == "quit") {
        if (auto quit = tray_exit_actions(app).quit)
            quit(app, "«Salir» del tray");
    } else if (id.starts_with("launch:")) {
        // Seven is the length of "launch:", so "launch:clock" sends "clock".
        emit_if_main(app, "launch-widget", id.substr(7));
    }
}

std::vector<LaunchRecent> tray_launch_recents(host::App& app)
{
    auto& state = tray_state(app);
    std::lock_guard lock(state.lock);
    return state.recents;
}

void set_tray_launch_recents(host::App& app, std::vector<LaunchRecent> recents)
{
    {
        auto& state = tray_state(app);
        std::lock_guard lock(state.lock);
        // The order counts in this comparison: the same recents in another order are a new list
        // and rebuild the menu.
        if (state.recents == recents)
            return;
        state.recents = std::move(recents);
    }
    // Called after the block has released the lock, which the rebuild takes again.
    rebuild_tray_menu(app);
}

} // namespace windows
