/*
 * Exercises the rules that decide when the popover shows, hides, stays put or announces itself.
 * The fixture cases call the windows functions on a test application, move its clock with advance,
 * then read the main window, the flags in state and the recorded events. A focus loss is judged at
 * once as hide, ignore or re-check, and a re-check decides again later from the facts of that
 * moment. Tests that expect a blur to be judged install the main window handler before they show
 * the popover. The PopoverRules tests feed plain values to the rule functions, without an
 * application.
 */
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "windows/popover.h"
#include "windows/rail_menu.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using windows::BlurFacts;
using windows::BlurVerdict;

class Popover : public windows::testing::WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        icon_at(1700, 1050);
    }

    // Shown, focused and past the blur grace.
    void shown_and_settled()
    {
        windows::show_popover(*app);
        // The rules below still refuse to hide 249 ms after a show and agree at 300 ms, so 1000 ms
        // leaves no grace running. The events are cleared last, so that later counts leave out
        // what the show itself announced.
        advance(1000);
        events.clear();
    }

    // Another application takes the focus.
    void focus_elsewhere() { main()->report_focus(false); }
};

TEST_F(Popover, toggle_is_guarded_for_200_ms_after_a_hide)
{
    shown_and_settled();
    // The result tells whether the popover is showing after the call. The first toggle hides it
    // and starts the guard; at 150 ms a toggle does nothing, and at 150 + 100 = 250 ms the next
    // one shows it. That one comes only 100 ms after the refused toggle, so a refused toggle must
    // not restart the guard.
    EXPECT_FALSE(windows::toggle_popover(*app));
    EXPECT_FALSE(main()->is_visible());
    advance(150);
    EXPECT_FALSE(windows::toggle_popover(*app));
    EXPECT_FALSE(main()->is_visible());
    advance(100);
    EXPECT_TRUE(windows::toggle_popover(*app));
    EXPECT_TRUE(main()->is_visible());
    EXPECT_TRUE(main()->is_focused());
}

TEST_F(Popover, taskbar_mode_hides_by_minimising)
{
    windows::apply_taskbar_mode(*app, true);
    EXPECT_FALSE(main()->snapshot().skip_taskbar);
    struct Case {
        const char* name;
        bool focused;
        bool minimized;
    };
    for (auto each : { Case { "focused", true, false }, Case { "unfocused", false, false }, Case { "already_minimised", false, true } }) {
        SCOPED_TRACE(each.name);
        shown_and_settled();
        if (!each.focused)
            main()->report_focus(false);
        if (each.minimized)
            main()->minimize();
        // Cleared after the focus and minimise steps, so the popover-hidden event has to come from
        // park_popover itself, even for a window that was minimised already.
        events.clear();
        windows::park_popover(*app);
        EXPECT_TRUE(main()->is_minimized());
        // A window minimised in this mode still reports itself as visible, so is_visible alone
        // does not tell whether the popover is on screen.
        EXPECT_TRUE(main()->is_visible());
        EXPECT_GE(count("popover-hidden"), 1u);
    }
}

TEST_F(Popover, leaving_taskbar_mode_hides_a_minimised_popover)
{
    windows::apply_taskbar_mode(*app, true);
    shown_and_settled();
    windows::park_popover(*app);
    // Leaving the mode sets skip_taskbar again, so the minimised state has to become a real hide.
    // Restoring the window without hiding it would put a parked popover back on screen.
    windows::apply_taskbar_mode(*app, false);
    EXPECT_FALSE(main()->is_minimized());
    EXPECT_FALSE(main()->is_visible());
    EXPECT_TRUE(main()->snapshot().skip_taskbar);
}

TEST(PopoverRules, dialog_count_saturates)
{
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t count;
        int64_t delta;
        uint64_t after;
    };
    // Results are clamped at both ends: 0 - 1 stays 0 and the largest value + 1 stays the largest,
    // while 3 - 2 = 1 is plain arithmetic. The last case matters because the smallest int64_t has
    // no positive counterpart, so negating it as a signed value would overflow.
    for (auto each : { Case { 0, -1, 0 }, Case { 3, -2, 1 }, Case { 1, 1, 2 }, Case { largest, 1, largest },
             Case { 5, std::numeric_limits<int64_t>::min(), 0 } }) {
        SCOPED_TRACE(::testing::Message() << each.count << " " << each.delta);
        EXPECT_EQ(windows::dialogs_after(each.count, each.delta), each.after);
    }
}

TEST_F(Popover, a_dialog_count_back_at_zero_schedules_the_blur_recheck)
{
    // No dialog was open, so the count is clamped at 0, and that still counts as a return to zero:
    // exactly one re-check timer is waiting.
    windows::track_dialogs_open(*app, -1);
    EXPECT_EQ(state->dialogs_open.load(), 0u);
    EXPECT_EQ(clock->pending_timers(), 1u);
}

TEST_F(Popover, settings_window_brings_the_popover_back_within_two_minutes)
{
    struct Case {
        const char* name;
        bool was_showing;
        uint64_t closed_after_ms;
        bool shown;
    };
    for (auto each : { Case { "closed_after_119_s", true, 119'000, true }, Case { "closed_after_121_s", true, 121'000, false },
             Case { "opened_over_a_hidden_popover", false, 1'000, false } }) {
        SCOPED_TRACE(each.name);
        windows::park_popover(*app);
        // The mark is written by hand, as opening a secondary window would do it. Its time is read
        // before the clock moves, so its age at the reshow equals closed_after_ms: 119 s and 121 s
        // lie on either side of the 120 s limit.
        state->reshow_pending.store(each.was_showing);
        state->reshow_marked_ms.store(clock->now_ms());
        advance(each.closed_after_ms);
        windows::reshow_popover_if_pending(*app);
        EXPECT_EQ(main()->is_visible(), each.shown);
        // The mark is used up whatever the outcome, even when it came too late, so one mark cannot
        // bring the popover back twice.
        EXPECT_FALSE(state->reshow_pending.load());
    }
}

TEST_F(Popover, popover_action_shows_and_emits_only_for_listed_actions)
{
    windows::popover_action(*app, "goto-widget", "notes");
    EXPECT_TRUE(main()->is_visible());
    ASSERT_EQ(count("trovane:goto-widget"), 1u);
    EXPECT_EQ(events.back(), (std::pair<std::string, host::Json>("trovane:goto-widget", "notes")));
    windows::park_popover(*app);
    events.clear();
    // Names are matched exactly: another case or a trailing space is enough to refuse one. A
    // refused action must neither show the parked popover nor emit an event.
    for (const char* action : { "foo", "Goto-widget", "goto-widget " }) {
        windows::popover_action(*app, action, std::nullopt);
        EXPECT_FALSE(main()->is_visible()) << action;
    }
    EXPECT_TRUE(events.empty());
    // An action without a payload is still emitted, with JSON null in its place.
    windows::popover_action(*app, "start-tour", std::nullopt);
    EXPECT_EQ(events.back(), (std::pair<std::string, host::Json>("trovane:start-tour", nullptr)));
}

TEST_F(Popover, a_pending_chime_is_acknowledged_by_one_show)
{
    auto& timers = app->state().require<alerts::TimerState>("TimerState");
    timers.timers.push_back({ 1, alerts::TimerStatus::Done, "té", 0, 1'000 });
    alerts::TIMER_CHIME_PENDING.store(true);
    alerts::TIMER_OWNS_TRAY.store(true);
    // Showing the popover counts as acknowledging the chime: it clears both flags, drops the
    // finished timer and emits timer-changed once.
    windows::show_popover(*app);
    EXPECT_FALSE(alerts::TIMER_CHIME_PENDING.load());
    EXPECT_FALSE(alerts::TIMER_OWNS_TRAY.load());
    EXPECT_TRUE(alerts::timer_state(timers).timers.empty()) << "the acknowledged timer was dropped";
    EXPECT_EQ(count("timer-changed"), 1u);
    // No chime is pending now, so a second show must leave the tray flag alone. Otherwise each
    // show could take the tray from a timer that still needs it.
    alerts::TIMER_OWNS_TRAY.store(true);
    windows::show_popover(*app);
    EXPECT_TRUE(alerts::TIMER_OWNS_TRAY.load());
    // These flags are not members of the fixture and outlive it, so a value left set would leak
    // into later tests.
    alerts::TIMER_OWNS_TRAY.store(false);
}

TEST_F(Popover, show_clears_moved_and_never_fits_a_docked_popover)
{
    state->moved.store(true);
    state->docked.store(true);
    state->bar_row_centipx.store(2450);
    windows::show_popover(*app);
    EXPECT_FALSE(state->moved.load());
    // The docked size is kept instead of the normal popover size. The right edge is 1784 + 128 =
    // 1912 and the bottom 8 + 1064 = 1072, which leaves 8 px on a 1920 × 1080 monitor, the same as
    // at the top.
    EXPECT_EQ(main()->inner_size(), (host::PhysicalSize { 128, 1064 }));
    EXPECT_EQ(main()->outer_position(), (host::PhysicalPosition { 1784, 8 }));
    EXPECT_TRUE(state->dock_geom.load());
}

TEST(PopoverRules, blur_rule)
{
    struct Case {
        const char* name;
        BlurFacts facts;
        BlurVerdict verdict;
    };
    // The facts are positional: ms since the show, ms since a secondary window was launched,
    // focused, docked, pinned, open dialogs. The launch age counts only while docked: 1000 ms is
    // ignored and 1600 ms hides, whereas an undocked popover hides even 10 ms after a launch.
    const Case cases[] = {
        { "real_blur_hides", { 1000, 5000, false, false, false, 0 }, BlurVerdict::Hide },
        { "just_shown_rechecks", { 100, 5000, false, false, false, 0 }, BlurVerdict::Recheck },
        { "still_focused_rechecks", { 1000, 5000, true, false, false, 0 }, BlurVerdict::Recheck },
        { "dialog_open_ignores", { 1000, 5000, false, false, false, 1 }, BlurVerdict::Ignore },
        { "pinned_ignores", { 1000, 5000, false, false, true, 0 }, BlurVerdict::Ignore },
        { "docked_right_after_a_launch_ignores", { 5000, 1000, false, true, false, 0 }, BlurVerdict::Ignore },
        { "docked_later_hides", { 5000, 1600, false, true, false, 0 }, BlurVerdict::Hide },
        { "undocked_launch_plays_no_part", { 5000, 10, false, false, false, 0 }, BlurVerdict::Hide },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(windows::judge_blur(each.facts), each.verdict);
    }
    // The re-check needs more than facts that allow hiding: the first flag must be true and the
    // second false. It also keeps the grace, so an age of 249 ms is refused where 300 ms passes.
    BlurFacts real { 300, 5000, false, false, false, 0 };
    EXPECT_TRUE(windows::blur_recheck_hides(real, true, false));
    EXPECT_FALSE(windows::blur_recheck_hides(real, false, false));
    EXPECT_FALSE(windows::blur_recheck_hides(real, true, true));
    EXPECT_FALSE(windows::blur_recheck_hides({ 249, 5000, false, false, false, 0 }, true, false));
}

TEST_F(Popover, early_blur_hides_after_the_recheck_unless_focus_came_back)
{
    windows::install_main_window_handler(*app, *main());
    for (bool focus_back : { false, true }) {
        SCOPED_TRACE(focus_back ? "focus came back" : "focus stayed away");
        windows::show_popover(*app);
        // At 100 ms the blur falls within the grace, so nothing is hidden yet and a re-check
        // decides. Focus has to return before BLUR_RECHECK_MS has passed to save the popover.
        advance(100);
        focus_elsewhere();
        EXPECT_TRUE(main()->is_visible());
        if (focus_back)
            main()->set_focus();
        advance(windows::BLUR_RECHECK_MS);
        EXPECT_EQ(main()->is_visible(), focus_back);
        windows::park_popover(*app);
        advance(1000);
    }
}

TEST_F(Popover, late_blur_hides_at_once)
{
    windows::install_main_window_handler(*app, *main());
    shown_and_settled();
    focus_elsewhere();
    EXPECT_FALSE(main()->is_visible());
    EXPECT_GE(count("popover-hidden"), 1u);
}

TEST_F(Popover, blur_under_a_dialog_waits_for_the_dialog_to_close)
{
    windows::install_main_window_handler(*app, *main());
    shown_and_settled();
    windows::track_dialogs_open(*app, +1);
    focus_elsewhere();
    // A blur under a dialog is ignored without starting a timer. Only the count's return to zero
    // starts the re-check; without it the popover would stay up unfocused, as no second blur
    // arrives.
    EXPECT_EQ(clock->pending_timers(), 0u);
    EXPECT_TRUE(main()->is_visible());
    windows::track_dialogs_open(*app, -1);
    advance(windows::BLUR_RECHECK_MS);
    EXPECT_FALSE(main()->is_visible());
}

// A dialog asked for by a window holds the popover for its whole life, and
// as it closes its window gets the focus back: the re-check finds the
// popover focused whatever the window manager focused instead.
TEST_F(Popover, a_closing_dialog_gives_the_focus_back_to_its_window)
{
    windows::install_main_window_handler(*app, *main());
    windows::follow_dialogs(*app);
    auto& dialogs = backend->scripted_dialogs();
    struct Case {
        const char* name;
        const char* parent;
        bool stays;
    };
    // The label "settings" names a window this test never opens, so there is nothing to hand the
    // focus to and the popover hides, as it does for a dialog without a parent.
    for (auto each : { Case { "the popover's own dialog", "main", true }, Case { "a dialog of no window", "", false },
             Case { "a dialog of a window gone", "settings", false } }) {
        SCOPED_TRACE(each.name);
        shown_and_settled();
        // Holding keeps the dialog unanswered while the blur and 1000 ms go by; release then lets
        // the answer through, and the re-check starts from that close.
        dialogs.hold(true);
        platform::PickerOptions options;
        options.parent_label = each.parent;
        bool answered = false;
        dialogs.pick(options, [&](auto) { answered = true; });
        focus_elsewhere();
        advance(1000);
        EXPECT_TRUE(main()->is_visible());
        dialogs.hold(false);
        dialogs.release();
        EXPECT_TRUE(answered);
        advance(windows::BLUR_RECHECK_MS);
        EXPECT_EQ(main()->is_visible(), each.stays);
        EXPECT_EQ(main()->is_focused(), each.stays);
        windows::park_popover(*app);
        advance(1000);
    }
}

// A <select>'s list takes the focus while it shows; the popover stays under
// it, and a blur that outlasts it is judged again once it closed.
TEST_F(Popover, a_drop_down_list_of_the_page_keeps_the_popover_through_its_blur)
{
    windows::install_main_window_handler(*app, *main());
    for (bool focus_back : { true, false }) {
        SCOPED_TRACE(focus_back ? "the pick gives the focus back" : "the focus went elsewhere");
        shown_and_settled();
        main()->report_popup(true);
        // The open list has to be known before the focus leaves, or the blur would be judged as a
        // real one and hide the popover at once.
        settle();
        focus_elsewhere();
        advance(1000);
        EXPECT_TRUE(main()->is_visible());
        if (focus_back)
            main()->set_focus();
        main()->report_popup(false);
        advance(windows::BLUR_RECHECK_MS);
        EXPECT_EQ(main()->is_visible(), focus_back);
        windows::park_popover(*app);
        advance(1000);
    }
}

TEST_F(Popover, pinned_popover_survives_blur_and_recheck)
{
    windows::install_main_window_handler(*app, *main());
    state->pinned.store(true);
    shown_and_settled();
    focus_elsewhere();
    // An ignored blur starts no timer, so the re-check is asked for by hand to show that the pin
    // holds on that path too.
    windows::schedule_blur_recheck(*app);
    advance(windows::BLUR_RECHECK_MS);
    EXPECT_TRUE(main()->is_visible());
}

TEST_F(Popover, docked_blur_right_after_a_launch_is_ignored)
{
    windows::install_main_window_handler(*app, *main());
    state->docked.store(true);
    shown_and_settled();
    windows::note_secondary_window_opened(*app);
    // This makes the launch 1000 ms old at the first blur, which is ignored with no timer started.
    // The focus is then given back so that a second loss can happen, and at 1000 + 600 = 1600 ms
    // the popover hides.
    advance(1000);
    focus_elsewhere();
    EXPECT_TRUE(main()->is_visible());
    EXPECT_EQ(clock->pending_timers(), 0u);
    main()->set_focus();
    advance(600);
    focus_elsewhere();
    EXPECT_FALSE(main()->is_visible());
}

TEST_F(Popover, sealed_exit_stops_the_recheck)
{
    windows::install_main_window_handler(*app, *main());
    windows::show_popover(*app);
    focus_elsewhere();
    // The blur came right after the show, so the decision was left to a timer. Sealing the loop
    // before that timer is due keeps it from hiding the window during exit.
    app->loop().seal();
    advance(windows::BLUR_RECHECK_MS);
    EXPECT_TRUE(main()->is_visible());
}

TEST_F(Popover, resize_announces_only_the_transition_on_screen)
{
    windows::install_main_window_handler(*app, *main());
    windows::show_popover(*app);
    EXPECT_TRUE(state->on_screen.load());
    events.clear();
    // Resizes while on_screen is already true announce nothing. Only the change from false to true
    // does, so the minimise is silent and the restore gives exactly one event.
    main()->report_resized({ 360, 490 });
    main()->report_resized({ 360, 500 });
    EXPECT_EQ(count("popover-shown"), 0u);
    main()->minimize();
    EXPECT_FALSE(state->on_screen.load());
    EXPECT_EQ(count("popover-shown"), 0u);
    main()->unminimize();
    EXPECT_TRUE(state->on_screen.load());
    EXPECT_EQ(count("popover-shown"), 1u);
}

TEST_F(Popover, focus_while_minimised_announces_nothing)
{
    windows::install_main_window_handler(*app, *main());
    windows::show_popover(*app);
    main()->minimize();
    events.clear();
    // Focus alone is no proof of being on screen: a minimised window that reports it must leave
    // on_screen false.
    main()->report_focus(true);
    EXPECT_EQ(count("popover-shown"), 0u);
    EXPECT_FALSE(state->on_screen.load());
}

TEST_F(Popover, scale_change_refits_and_replaces_unless_moved)
{
    windows::install_main_window_handler(*app, *main());
    for (bool moved : { false, true }) {
        SCOPED_TRACE(moved ? "moved" : "not moved");
        windows::show_popover(*app);
        main()->set_position({ 10, 10 });
        // Stored after show_popover, which clears the flag. The window was put at (10, 10) first,
        // so that a new placement can be told from none.
        state->moved.store(moved);
        main()->report_scale_factor(2.0);
        // The logical size 360 × 480 doubles to 720 × 960 whether or not the popover was moved.
        // Only the position differs: an unmoved one goes to logical (1532, 566), which doubles to
        // (3064, 1132).
        EXPECT_EQ(main()->inner_size(), (host::PhysicalSize { 720, 960 }));
        // Placed in logical pixels of the monitor, scaled by the window's factor.
        EXPECT_EQ(main()->outer_position(), moved ? (host::PhysicalPosition { 10, 10 }) : (host::PhysicalPosition { 3064, 1132 }));
        main()->report_scale_factor(1.0);
        windows::park_popover(*app);
    }
}

} // namespace
