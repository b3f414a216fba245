/*
 * Shows, hides, docks and resizes the main window and decides when losing the focus should hide
 * it. The functions share PopoverState, whose flags record docking, pinning, user moves and open
 * dialogs, and whose timestamps feed the grace periods. A blur event is turned into a set of facts
 * and judged: it is ignored, hides the popover, or schedules a later recheck on the event loop
 * with fresh facts. Size changes come before placement, and the requested size is handed on as a
 * hint. Window and state are looked up when needed, and a missing one ends the operation early.
 */
#include "windows/popover.h"

#include "alerts/ringer.h"
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/log.h"
#include "windows/alert_windows.h"
#include "windows/detached_windows.h"
#include "windows/placement.h"
#include "windows/popover_state.h"
#include "windows/rail_menu.h"
#include "windows/tray_icon.h"
#include "windows/win_chrome.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace windows {

namespace {

constexpr std::string_view POPOVER_TARGET = "desktop_lib";

std::shared_ptr<PopoverState> popover_state(host::App& app)
{
    return app.state().get<PopoverState>();
}

// Visibility alone is not enough: in taskbar mode hide_popover minimises the window instead of
// hiding it.
bool on_screen(const host::Window& window)
{
    return window.is_visible() && !window.is_minimized();
}

// Step 1 of a show: a countdown's chime is acknowledged by exactly one show.
void acknowledge_timer_chime(host::App& app)
{
    // Testing and clearing in one atomic step lets one caller through; later shows return here and
    // leave the tray icon and title alone.
    if (!alerts::TIMER_CHIME_PENDING.exchange(false))
        return;
    alerts::stop_ringing(app, alerts::TIMER_RING_ID);
    alerts::TIMER_OWNS_TRAY.store(false);
    set_tray_base_icon(app, false);
    (void)tray_icon_set_title(app, "");
    alerts::emit_timer_changed(app);
}

// The bar row's extra height: 0 to 120 logical pixels, NaN as 0.
double clamped_bar_row_px(double px)
{
    return std::isnan(px) ? 0.0 : std::clamp(px, 0.0, 120.0);
}

// Both intervals are measured against the same clock reading, so they stay comparable.
BlurFacts read_blur_facts(host::App& app, const PopoverState& state, const host::Window& main)
{
    auto now = app.clock().monotonic();
    BlurFacts facts;
    facts.since_show_ms = elapsed_ms(state.shown_at.get(), now);
    facts.since_launch_ms = elapsed_ms(state.secondary_opened_at.get(), now);
    facts.focused = main.is_focused();
    facts.docked = state.docked.load();
    facts.pinned = state.pinned.load();
    facts.dialogs_open = state.dialogs_open.load();
    return facts;
}

// Opening a secondary window takes the focus from the dock, and for a short time that must not
// count as leaving it. An undocked popover gets no such grace.
bool held_by_dock(const BlurFacts& facts)
{
    return facts.docked && facts.since_launch_ms < DOCKED_LAUNCH_GRACE_MS;
}

} // namespace

// The chime is acknowledged even when there is no main window. After that the order matters:
// restore, resize, place, show, place again, focus. The show time is stamped near the end, and
// judge_blur counts its grace period from it.
void show_popover(host::App& app)
{
    acknowledge_timer_chime(app);
    auto main = app.window("main");
    if (!main)
        return;
    auto state = popover_state(app);
    if (!state)
        return;
    if (main->is_minimized())
        main->unminimize();
    bool docked = state->docked.load();
    // A new show drops the effect of an earlier move, so later size, scale and tray changes may
    // place the popover again.
    state->moved.store(false);

    std::optional<host::LogicalSize> hint;
    // Empty when the size was already right; placement then reads the window's own size.
    if (!docked)
        hint = fit_popover_size(app, *main);
    auto place = [&] {
        if (docked)
            dock_popover_right(app, *main);
        else
            place_popover_near_tray(app, *main, hint);
    };
    place();
    main->show();
    // Placed again once visible: the frame is known only now.
    place();
    main->set_focus();
    apply_window_presence(app, *main);
    keep_banner_clear_of_popover(app);
    state->shown_at.set(app.clock().monotonic());
    app.events().emit("popover-shown", nullptr);
}

// Moves the popover only when it is on screen, undocked and not moved since the last show;
// otherwise it stays put and only the log line is written.
void place_popover_beside_placed_icon(host::App& app)
{
    auto main = app.window("main");
    auto state = popover_state(app);
    if (!main || !state)
        return;
    bool place = on_screen(*main) && !state->docked.load() && !state->moved.load();
    host::log_info(
        POPOVER_TARGET, fmt::format("popover: el icono del tray ya tiene su lugar ({})", place ? "lo pongo al lado" : "no lo muevo"));
    if (place) {
        place_popover_near_tray(app, *main, std::nullopt);
        keep_banner_clear_of_popover(app);
    }
}

// The rail menu goes first, without handing the focus back to a window about to disappear. Without
// a state the window is simply hidden. The time stamp is what toggle_popover's guard measures
// from.
void hide_popover(host::App& app, host::Window& main)
{
    hide_rail_menu(app, Refocus::No);
    auto state = popover_state(app);
    bool taskbar_mode = state && state->taskbar_mode.load();
    if (!taskbar_mode) {
        main.hide();
    } else if (!main.is_minimized()) {
        // Minimising never activates another window here, focused or not.
        main.minimize();
    }
    app.events().emit("popover-hidden", nullptr);
    if (state)
        state->hidden_at.set(app.clock().monotonic());
    // A banner moved off the popover goes back beside the tray.
    if (app.window(std::string(BANNER_LABEL)))
        place_alert_windows(app, std::string(BANNER_LABEL));
}

// Answers true only when it called for a show; hiding, being guarded and missing pieces all answer
// false.
bool toggle_popover(host::App& app)
{
    auto main = app.window("main");
    auto state = popover_state(app);
    if (!main || !state)
        return false;
    bool showing = on_screen(*main);
    uint64_t since_hide = elapsed_ms(state->hidden_at.get(), app.clock().monotonic());
    if (showing) {
        hide_popover(app, *main);
        return false;
    }
    // Taking the focus away can hide the popover just before the toggle arrives. Without this
    // guard the same click would open it again at once.
    if (since_hide < TOGGLE_GUARD_MS)
        return false;
    show_popover(app);
    return true;
}

// The mark is consumed whether or not the popover is shown, so a stale one cannot fire later.
void reshow_popover_if_pending(host::App& app)
{
    auto state = popover_state(app);
    if (!state || !state->reshow_pending.exchange(false))
        return;
    uint64_t now = app.clock().now_ms();
    uint64_t opened = state->reshow_marked_ms.load();
    // If the clock went backwards the subtraction would wrap to a huge number; counting it as 0
    // keeps the reshow.
    uint64_t elapsed = now > opened ? now - opened : 0;
    // A clock before the epoch reads 0.
    if (elapsed <= RESHOW_WINDOW_MS || now == 0)
        show_popover(app);
}

// Adds without wrapping at either end: 3 with -1 gives 2, 2 with -3 gives 0, and an addition past
// the maximum stays at the maximum. A surplus close therefore cannot turn into an enormous count
// that blocks hiding.
uint64_t dialogs_after(uint64_t count, int64_t delta)
{
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    if (delta >= 0) {
        auto add = static_cast<uint64_t>(delta);
        return count > largest - add ? largest : count + add;
    }
    // |delta| without overflow for the smallest int64.
    uint64_t remove = static_cast<uint64_t>(-(delta + 1)) + 1;
    return count < remove ? 0 : count - remove;
}

void track_dialogs_open(host::App& app, int64_t delta)
{
    auto state = popover_state(app);
    if (!state)
        return;
    uint64_t current = state->dialogs_open.load();
    uint64_t next = dialogs_after(current, delta);
    // A failed exchange loads the present count into current, so next is worked out again from it.
    // After the loop, current is the value that was really replaced, which the transition test
    // below relies on.
    while (!state->dialogs_open.compare_exchange_weak(current, next))
        next = dialogs_after(current, delta);
    host::log_info(POPOVER_TARGET, fmt::format("dialogs_open={} (delta={})", next, delta));
    // Detached windows are restacked only when the count crosses zero: 0 to 1 or 1 to 0, but not 1
    // to 2.
    if ((current == 0) != (next == 0))
        restack_detached_windows(app);
    // Blurs that arrived while a dialog was open were ignored for good, so the last close has to
    // ask again whether the focus has gone elsewhere.
    if (next == 0)
        schedule_blur_recheck(app);
}

// The callbacks hold the app by reference, so it must outlive the dialog backend's use of them. A
// closed dialog gives the focus back to its parent only if that window is still on screen.
void follow_dialogs(host::App& app)
{
    auto& dialogs = app.backend().dialogs();
    dialogs.on_open_changed([&app](int64_t delta) { track_dialogs_open(app, delta); });
    dialogs.on_closed([&app](const std::string& parent_label) {
        auto window = app.window(parent_label);
        if (window && on_screen(*window))
            window->set_focus();
    });
}

// Starts the grace period that held_by_dock checks.
void note_secondary_window_opened(host::App& app)
{
    if (auto state = popover_state(app))
        state->secondary_opened_at.set(app.clock().monotonic());
}

// Only sends the event; the popover is not shown from here.
void open_notif_center(host::App& app)
{
    if (app.window("main"))
        app.events().emit("open-notif-center", nullptr);
}

std::optional<std::string_view> popover_action_event(std::string_view action)
{
    if (action == "start-tour")
        return "trovane:start-tour";
    if (action == "goto-widget")
        return "trovane:goto-widget";
    if (action == "open-catalog")
        return "trovane:open-catalog";
    if (action == "reopen-onboarding")
        return "trovane:reopen-onboarding";
    return std::nullopt;
}

// An unknown action returns before the show, so it cannot bring up the popover. The event goes out
// after the show, with null as its payload when there is no id.
void popover_action(host::App& app, std::string_view action, const std::optional<std::string>& id)
{
    auto event = popover_action_event(action);
    if (!event)
        return;
    show_popover(app);
    if (app.window("main"))
        app.events().emit(std::string(*event), id ? host::Json(*id) : host::Json(nullptr));
}

// Goes through hide_popover, so in taskbar mode the window is minimised.
void park_popover(host::App& app)
{
    if (auto main = app.window("main"))
        hide_popover(app, *main);
}

// The order decides: an open dialog, a pin or the dock's grace wins over everything and schedules
// nothing. A blur soon after a show, or one with the window still focused, may be spurious and is
// looked at again. What is left hides the popover.
BlurVerdict judge_blur(const BlurFacts& facts)
{
    if (facts.dialogs_open != 0 || facts.pinned || held_by_dock(facts))
        return BlurVerdict::Ignore;
    if (facts.since_show_ms < BLUR_GRACE_MS || facts.focused)
        return BlurVerdict::Recheck;
    return BlurVerdict::Hide;
}

// Only a Hide verdict counts. A second Recheck answers false, so rechecks do not chain by
// themselves.
bool blur_recheck_hides(const BlurFacts& facts, bool visible, bool minimized)
{
    return visible && !minimized && judge_blur(facts) == BlurVerdict::Hide;
}

void schedule_blur_recheck(host::App& app)
{
    app.after(std::chrono::milliseconds(BLUR_RECHECK_MS), [&app] {
        // The timer callback leaves the window alone and passes the work to the event loop. If the
        // loop no longer takes it, the recheck is dropped with a log line.
        if (!app.loop().post([&app] { popover_blur_recheck(app); }))
            host::log_info(POPOVER_TARGET, "blur recheck: la app se está cerrando, no salto al event loop");
    });
}

// Reads everything again, because focus, pin or dialogs may have changed since the blur.
void popover_blur_recheck(host::App& app)
{
    auto main = app.window("main");
    auto state = popover_state(app);
    if (!main || !state)
        return;
    auto facts = read_blur_facts(app, *state, *main);
    if (!blur_recheck_hides(facts, main->is_visible(), main->is_minimized()))
        return;
    host::log_info(POPOVER_TARGET, "blur re-chequeado: era real, escondo el popover");
    hide_popover(app, *main);
}

void on_main_window_event(host::App& app, host::Window&, const host::WindowEvent& event)
{
    auto main = app.window("main");
    auto state = popover_state(app);
    if (!main || !state)
        return;
    switch (event.kind) {
    case host::WindowEventKind::Resized: {
        bool visible = main->is_visible();
        bool minimized = main->is_minimized();
        bool now_on_screen = visible && !minimized;
        // A resize that does not change whether the window is on screen stops here, so dragging an
        // edge does not flood the page with events.
        if (now_on_screen == state->on_screen.load())
            return;
        state->on_screen.store(now_on_screen);
        if (now_on_screen)
            app.events().emit("popover-shown", nullptr);
        host::log_info(POPOVER_TARGET,
            fmt::format("pantalla: visible={} minimizado={} → en_pantalla={} (por resize; sólo en la transición)", visible, minimized,
                now_on_screen));
        return;
    }
    // Unlike a resize, each focus on a visible window sends the event, transition or not. Storing
    // the flag keeps the next resize from reporting the same change.
    case host::WindowEventKind::Focused: {
        bool visible = main->is_visible();
        bool minimized = main->is_minimized();
        bool shown = visible && !minimized;
        if (shown)
            app.events().emit("popover-shown", nullptr);
        host::log_info(POPOVER_TARGET, fmt::format("foco: visible={} minimizado={} → popover-shown={}", visible, minimized, shown));
        state->on_screen.store(shown);
        return;
    }
    case host::WindowEventKind::Blurred: {
        auto facts = read_blur_facts(app, *state, *main);
        host::log_info(POPOVER_TARGET,
            fmt::format("blur: focused={} since_show={}ms docked={} since_launch={}ms dialogs={}", facts.focused, facts.since_show_ms,
                facts.docked, facts.since_launch_ms, facts.dialogs_open));
        switch (judge_blur(facts)) {
        case BlurVerdict::Ignore:
            return;
        case BlurVerdict::Recheck:
            host::log_info(POPOVER_TARGET, fmt::format("blur descartado (espurio): {} ms desde el show", facts.since_show_ms));
            schedule_blur_recheck(app);
            return;
        case BlurVerdict::Hide:
            hide_popover(app, *main);
            return;
        }
        return;
    }
    // The page's own drop-down list takes the focus while it shows: the blur
    // rule counts it like a dialog, so the popover stays under it.
    case host::WindowEventKind::PopupOpened:
        track_dialogs_open(app, 1);
        return;
    case host::WindowEventKind::PopupClosed:
        // When this brings the count to zero, track_dialogs_open also schedules the blur recheck.
        track_dialogs_open(app, -1);
        return;
    case host::WindowEventKind::ScaleFactorChanged: {
        host::log_info(POPOVER_TARGET, fmt::format("escala: cambió a {}", event.scale_factor));
        // Empty for a docked popover or one already within half a pixel of its size, and then the
        // position is left alone too.
        auto size = fit_popover_size(app, *main);
        if (!size)
            return;
        if (!state->moved.load() && on_screen(*main))
            place_popover_near_tray(app, *main, size);
        return;
    }
    default:
        return;
    }
}

void install_main_window_handler(host::App& app, host::Window& main)
{
    main.listen([&app](host::Window& window, const host::WindowEvent& event) { on_main_window_event(app, window, event); });
}

// Applies the dock's size and position without touching the docked flag, which is up to the
// callers. The body's width comes from the size saved before docking, or the default when none was
// saved.
void dock_popover_right(host::App& app, host::Window& main)
{
    auto state = popover_state(app);
    if (!state)
        return;
    auto saved = state->undocked_size.get();
    double saved_width = saved ? saved->width : POPOVER_WIDTH;
    bool collapsed = state->dock_collapsed.load();
    bool body_shown = state->dock_body_shown.load();
    auto monitor = tray_monitor(app, main);
    if (!monitor)
        return;
    auto geometry = dock_geometry(*monitor, collapsed, body_shown, saved_width);
    main.set_logical_size(geometry.size);
    main.set_position(physical_position(geometry.position, main.scale_factor()));
    // Set only once the geometry has been applied. While it stands, fit_popover_size leaves the
    // size alone and dock_right_edge does not save it.
    state->dock_geom.store(true);
}

void dock_right_edge(host::App& app)
{
    auto main = app.window("main");
    auto state = popover_state(app);
    if (!main || !state)
        return;
    // Saves the size before the dock replaces it. Docking twice without this test would save the
    // dock itself: a body of 360 plus a rail of 128 is 488, and the next dock would be 616 wide.
    if (!state->dock_geom.load())
        state->undocked_size.set(host::to_logical(main->inner_size(), window_scale(*main)));
    state->docked.store(true);
    dock_popover_right(app, *main);
    main->show();
    main->set_focus();
    app.events().emit("popover-shown", nullptr);
}

// The docked flag is cleared even without a main window. A popover off screen only gets its size
// back; the next show places it.
void undock_popover(host::App& app)
{
    auto state = popover_state(app);
    if (!state)
        return;
    state->docked.store(false);
    auto main = app.window("main");
    if (!main)
        return;
    auto size = state->undocked_size.get().value_or(host::LogicalSize { POPOVER_WIDTH, POPOVER_BASE_HEIGHT });
    main->set_logical_size(size);
    state->dock_geom.store(false);
    if (!on_screen(*main))
        return;
    place_popover_near_tray(app, *main, size);
    place_popover_near_tray(app, *main, size);
    main->set_focus();
    app.events().emit("popover-shown", nullptr);
}

// The choice is stored even while undocked and takes effect at the next docking; a docked popover
// is laid out again at once.
void set_dock_body(host::App& app, bool shown)
{
    auto state = popover_state(app);
    if (!state)
        return;
    state->dock_body_shown.store(shown);
    if (auto main = app.window("main"); main && state->docked.load())
        dock_popover_right(app, *main);
}

// Follows the same rule as the body: stored first, applied now only if docked. Collapsing narrows
// the rail from 128 to 46 while the right edge stays in place.
void set_dock_collapsed(host::App& app, bool collapsed)
{
    auto state = popover_state(app);
    if (!state)
        return;
    state->dock_collapsed.store(collapsed);
    if (auto main = app.window("main"); main && state->docked.load())
        dock_popover_right(app, *main);
}

// Whole hundredths can be kept in an atomic and compared exactly: 45.678 gives 4568 and 200 is cut
// to 12000. Clamping first keeps the rounding in range and non-negative.
uint64_t bar_row_centipx(double px)
{
    return static_cast<uint64_t>(std::llround(clamped_bar_row_px(px) * 100));
}

void set_bar_row_height(host::App& app, double px)
{
    auto state = popover_state(app);
    if (!state)
        return;
    px = clamped_bar_row_px(px);
    uint64_t centipx = bar_row_centipx(px);
    // Stored before the docked test, so a height that changes while docked is still picked up by
    // fit_popover_size at a later undocked show. An unchanged height causes no resize.
    uint64_t old = state->bar_row_centipx.exchange(centipx);
    if (old == centipx || state->docked.load())
        return;
    auto main = app.window("main");
    if (!main)
        return;
    // Uses the unrounded height, which differs from popover_target_size by at most 0.005, far
    // inside the half pixel that would trigger another fit.
    host::LogicalSize size { POPOVER_WIDTH, POPOVER_BASE_HEIGHT + px };
    main->set_logical_size(size);
    // The window now has the popover's size, so later fits may adjust it again.
    state->dock_geom.store(false);
    host::log_info(POPOVER_TARGET, fmt::format("barra fija: alto={:.1f} → popover {}x{:.1f}", px, POPOVER_WIDTH, size.height));
    if (on_screen(*main) && !state->moved.load())
        place_popover_near_tray(app, *main, size);
}

void apply_taskbar_mode(host::App& app, bool enabled)
{
    auto state = popover_state(app);
    if (state)
        state->taskbar_mode.store(enabled);
    auto main = app.window("main");
    if (!main)
        return;
    main->set_skip_taskbar(!enabled);
    // A popover parked in the taskbar ends up hidden.
    if (!enabled && main->is_minimized()) {
        // Restored before hiding, so the hidden window is not left minimised as well.
        main->unminimize();
        main->hide();
    }
}

void apply_app_switcher_mode(host::App& app, bool enabled)
{
    if (auto state = popover_state(app))
        state->app_switcher_mode.store(enabled);
    // From this point the choice is remembered but the window is no longer changed.
    if (base::EXIT_SEALED.load())
        return;
    if (auto main = app.window("main"))
        apply_window_presence(app, *main);
}

// Runs at each show as well as on a switcher change. A tool window is left out of the Windows
// Alt+Tab list, hence the negated flag. When set_tool_window answers true, the taskbar setting is
// applied again from the stored mode.
void apply_window_presence(host::App& app, host::Window& main)
{
    auto state = popover_state(app);
    if (!state)
        return;
    if (set_tool_window(main, !state->app_switcher_mode.load()))
        main.set_skip_taskbar(!state->taskbar_mode.load());
}

} // namespace windows
