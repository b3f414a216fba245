#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {
class App;
class Window;
struct WindowEvent;
} // namespace host

namespace windows {

struct PopoverState;

// A tray click this soon after a hide does nothing.
inline constexpr uint64_t TOGGLE_GUARD_MS = 200;
// How long after its opening a settings or catalog window still brings the popover back.
inline constexpr uint64_t RESHOW_WINDOW_MS = 120'000;
// A blur this soon after a show is taken as spurious.
inline constexpr uint64_t BLUR_GRACE_MS = 250;
// Docked, a blur this soon after a secondary window opened is ignored.
inline constexpr uint64_t DOCKED_LAUNCH_GRACE_MS = 1'500;
inline constexpr uint64_t BLUR_RECHECK_MS = 350;

// Brings the popover "main" up beside the tray icon or docked, shown and
// focused, records the moment and emits "popover-shown".
void show_popover(host::App& app);
// Puts the popover away (minimised in taskbar mode) and emits "popover-hidden".
void hide_popover(host::App& app, host::Window& main);
// Answers true when it showed the popover.
bool toggle_popover(host::App& app);
// Called when the settings or catalog window is destroyed.
void reshow_popover_if_pending(host::App& app);
// The tray gave its icon a place: a popover on screen, neither docked nor
// moved by the user, goes beside the icon (it was shown before the icon had
// a place, so it went to the fallback).
void place_popover_beside_placed_icon(host::App& app);
// +1 when a native dialog or menu opens over the popover, -1 when it closes.
void track_dialogs_open(host::App& app, int64_t delta);
// Counts the back end's dialogs as open over the popover for their whole
// life; one that closes gives the focus back to the window it belonged to
// while that window is on screen, so the blur re-check finds the popover
// focused and the flow the dialog was for goes on in it.
void follow_dialogs(host::App& app);
void note_secondary_window_opened(host::App& app);
void open_notif_center(host::App& app);

// The count after a change: saturating at 0 and at the largest value.
uint64_t dialogs_after(uint64_t count, int64_t delta);
// Whole milliseconds from `earlier` to `now`, 0 when `now` is not later.
template<class Instant> uint64_t elapsed_ms(Instant earlier, Instant now)
{
    if (now <= earlier)
        return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - earlier).count());
}

// The event of a popover_action action; nothing for any other text.
std::optional<std::string_view> popover_action_event(std::string_view action);
// popover_action: for a listed action, shows the popover and emits its event with `id`.
void popover_action(host::App& app, std::string_view action, const std::optional<std::string>& id);
// park_popover.
void park_popover(host::App& app);

// What the blur rule reads.
struct BlurFacts {
    uint64_t since_show_ms = 0;
    uint64_t since_launch_ms = 0;
    bool focused = false;
    bool docked = false;
    bool pinned = false;
    uint64_t dialogs_open = 0;
};
enum class BlurVerdict { Ignore, Recheck, Hide };
// A loss of focus of "main".
BlurVerdict judge_blur(const BlurFacts& facts);
// The re-check 350 ms later also needs the window visible and not minimised.
bool blur_recheck_hides(const BlurFacts& facts, bool visible, bool minimized);

// The listener of "main": resize, focus, blur and scale changes.
void on_main_window_event(host::App& app, host::Window& window, const host::WindowEvent& event);
// Installs on_main_window_event on the window "main".
void install_main_window_handler(host::App& app, host::Window& main);
void schedule_blur_recheck(host::App& app);
void popover_blur_recheck(host::App& app);

// Docking (the dock commands' bodies).
void dock_popover_right(host::App& app, host::Window& main);
void dock_right_edge(host::App& app);
void undock_popover(host::App& app);
void set_dock_body(host::App& app, bool shown);
void set_dock_collapsed(host::App& app, bool collapsed);
void set_bar_row_height(host::App& app, double px);
// `px` clamped to 0..120, in hundredths, rounded.
uint64_t bar_row_centipx(double px);

// Presence: a taskbar button, and the window switcher.
void apply_taskbar_mode(host::App& app, bool enabled);
void apply_app_switcher_mode(host::App& app, bool enabled);
void apply_window_presence(host::App& app, host::Window& main);

} // namespace windows
