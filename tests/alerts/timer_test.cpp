/*
 * Runs countdown timers from start to ring on a headless app with a hand-driven clock. Starting a
 * timer adds it to the shared `TimerState` and sends "timer-changed"; draining the loop then draws
 * the countdown, and at zero a closing sequence gives the notice, marks the tray and starts the
 * chime. Two process-wide flags tell whether a timer holds the tray and whether a chime is due.
 * The fixture records tray calls and events in the order they happen, so most tests clear the
 * records, act, advance and compare whole lists.
 */
#include "../commands/recorded_call.h"
#include "../config/secrets_support.h"
#include "../support/test_app.h"
#include "alerts/ringer.h"
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "base/json_text.h"
#include "commands/command.h"
#include "host/headless/headless_backend.h"
#include "platform/notifications.h"
#include "texts/native_text.h"

#include <gtest/gtest.h>

namespace alerts {
namespace {

using base::Json;

// Builds a headless app per test and replaces the three tray hooks with recorders. The flags, the
// native locale and the exit seal outlive a test, so they are put back around it.
class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        TIMER_CHIME_PENDING.store(false);
        TIMER_OWNS_TRAY.store(false);
        saved_locale = texts::native_locale();
        test_support::TestAppOptions options;
        auto headless = std::make_unique<host::HeadlessBackend>(std::vector<host::Monitor> { test_support::full_hd_monitor() }, false);
        // Taken before the move, which leaves `headless` empty. The pointer owns nothing and is
        // there to reach the recorded notifications.
        backend = headless.get();
        options.backend = std::move(headless);
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        state = app->state().get<TimerState>();
        state->tray.set_base_icon = [this](bool attention) { tray.push_back(attention ? "icon attention" : "icon plain"); };
        state->tray.set_title_badge = [this](const std::string& title) {
            // The replaced hook also keeps the ownership flag: a non-empty countdown title claims
            // the tray, an empty one gives it up. The `set_title` recorder leaves the flag alone,
            // so a release seen after a cancel comes from the timer code.
            TIMER_OWNS_TRAY.store(!title.empty());
            tray.push_back("badge " + title);
        };
        state->tray.set_title = [this](const std::string& title) { tray.push_back("title " + title); };
        for (const char* name : { "timer-changed", "notif-delivered" }) {
            app->events().listen_native(name, [this](const std::string& event, const Json& payload) {
                events.emplace_back(event, payload);
                // Runs while the notice is still being delivered, which lets a test step in before
                // the chime starts.
                if (event == "notif-delivered" && on_notice)
                    on_notice();
            });
        }
    }

    void TearDown() override
    {
        texts::set_native_locale(saved_locale);
        TIMER_CHIME_PENDING.store(false);
        TIMER_OWNS_TRAY.store(false);
        // The sealed-exit test leaves this true; a later test would see its countdowns end without
        // ringing.
        base::EXIT_SEALED.store(false);
    }

    uint64_t start(uint64_t ms, std::string label = "", bool notify = true, std::optional<std::string> mute_reason = std::nullopt)
    {
        auto id = start_timer(*app, *state, { ms, std::move(label), notify, std::move(mute_reason) });
        // GoogleTest evaluates the streamed text only when the check fails, so `error()` is not
        // read on a success. A refused start then returns 0, which is no timer's id because ids
        // count up from 1.
        EXPECT_TRUE(id) << id.error();
        return id.value_or(0);
    }

    // The count grows over the whole test, so callers compare it with an earlier reading.
    size_t shown_count() { return static_cast<platform::RecordingNotifier&>(backend->notifier()).shown().size(); }

    // Jumps the clock in one step and then runs what is due. A fresh timer needs `advance(0)`
    // before its first draw, since starting it only queues the countdown.
    void advance(uint64_t ms)
    {
        clock->advance(std::chrono::milliseconds(ms));
        app->loop().drain();
    }

    std::vector<Json> payloads(const std::string& name) const
    {
        std::vector<Json> found;
        for (const auto& [event, payload] : events) {
            if (event == name)
                found.push_back(payload);
        }
        return found;
    }

    std::vector<std::string> statuses() const
    {
        std::vector<std::string> found;
        for (const auto& entry : timer_state(*state).timers)
            found.push_back(entry.status == TimerStatus::Running ? "running" : "done");
        return found;
    }

    // Puts finished timers straight into the list, as their zero sequences leave them.
    void add_done(size_t count)
    {
        // Ids continue from `last_id` as they do for real starts, but `rev` stays put and no
        // event, notice or chime follows.
        std::lock_guard lock(state->lock);
        for (size_t i = 0; i < count; ++i)
            state->timers.push_back({ ++state->last_id, TimerStatus::Done, "", clock->now_ms(), 0 });
    }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(1'700'000'000'000);
    host::HeadlessBackend* backend = nullptr;
    uint8_t saved_locale = texts::LOCALE_ENGLISH;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::string> tray;
    std::function<void()> on_notice;
    // Declared after the recorders and `on_notice`, so it is destroyed before the members its
    // callbacks use.
    std::unique_ptr<host::App> app;
    std::shared_ptr<TimerState> state;
};

TEST(TimerRules, the_title_rounds_seconds_up_and_ticks_land_on_whole_seconds)
{
    struct Case {
        uint64_t remaining_ms;
        const char* title;
        uint64_t delay_ms;
    };
    // 59'001 ms round up to 60 seconds, shown as "1:00", and the next tick comes after 1 ms, at
    // 59'000. A whole second waits the full 1000. Minutes run past the hour: 7'500 seconds read
    // "125:00".
    const Case cases[] = {
        { 300'000, "5:00", 1000 },
        { 59'001, "1:00", 1 },
        { 1, "0:01", 1 },
        { 1'500, "0:02", 500 },
        { 7'500'000, "125:00", 1000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining_ms);
        EXPECT_EQ(countdown_title(c.remaining_ms), c.title);
        EXPECT_EQ(next_tick_delay_ms(c.remaining_ms), c.delay_ms);
    }
}

TEST_F(Timers, the_countdown_draws_at_once_then_on_each_second_and_rings_at_zero)
{
    uint64_t id = start(2'500, "Té");
    EXPECT_TRUE(TIMER_OWNS_TRAY.load());
    // The event has already been sent before any drain, and `endsAt` is a point on the clock, not
    // a duration.
    EXPECT_EQ(payloads("timer-changed").back()["timers"][0]["endsAt"], clock->now_ms() + 2'500);
    advance(0);
    EXPECT_EQ(tray, (std::vector<std::string> { "icon plain", "badge 0:03" }));
    // 2'500 ms show as "0:03", and the next whole second is 500 ms away: after 499 nothing new is
    // drawn, one more millisecond brings "0:02".
    advance(499);
    EXPECT_EQ(tray.back(), "badge 0:03");
    advance(1);
    EXPECT_EQ(tray.back(), "badge 0:02");
    advance(1'000);
    advance(1'000);
    EXPECT_EQ(statuses(), std::vector<std::string> { "done" });
    EXPECT_EQ(tray, (std::vector<std::string> { "icon plain", "badge 0:03", "badge 0:02", "badge 0:01", "icon attention", "title Té" }));
    EXPECT_TRUE(TIMER_CHIME_PENDING.load());
    auto changed = payloads("timer-changed");
    // One event for the start and one for the finish; the ticks in between change the tray but
    // send none.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed.back()["timers"][0]["id"], id);
    EXPECT_EQ(changed.back()["timers"][0]["status"], "done");
    EXPECT_EQ(changed.back()["rev"], 2);
    EXPECT_TRUE(alarm_is_ringing(*app)) << "the chime rings";
    stop_ringing(*app, "timer");
    advance(1'000);
    EXPECT_EQ(clock->pending_timers(), 0u) << "the countdown and its chime ended";
}

TEST_F(Timers, a_finished_timer_notifies_in_the_native_locale_or_reports_why_not)
{
    struct Case {
        uint8_t locale;
        std::string label;
        bool notify;
        std::optional<std::string> mute_reason;
        const char* title;
        const char* body;
        const char* via;
        Json reason;
        const char* tray_title;
    };
    // An empty label gives the locale's stock body and "0:00" in the tray, while a label is put
    // between exclamation marks as the locale writes them. With `notify` false the reason is the
    // caller's own, or "muted" when none was given.
    const Case cases[] = {
        { texts::LOCALE_SPANISH, "", true, std::nullopt, "Temporizador", "Se cumplió el tiempo", "os", nullptr, "0:00" },
        { texts::LOCALE_ENGLISH, "", true, std::nullopt, "Timer", "Time's up", "os", nullptr, "0:00" },
        { texts::LOCALE_SPANISH, "Té", false, std::nullopt, "Temporizador", "¡Té!", "suppressed", "muted", "Té" },
        { texts::LOCALE_ENGLISH, "Tea", false, "denied", "Timer", "Tea!", "suppressed", "denied", "Tea" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        events.clear();
        tray.clear();
        texts::set_native_locale(c.locale);
        // All rows share one app, so the events and tray calls are cleared and the notification
        // count is compared with its value before the start.
        size_t shown_before = shown_count();
        start(0, c.label, c.notify, c.mute_reason);
        advance(0);
        auto notices = payloads("notif-delivered");
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0]["source"], "timer");
        EXPECT_EQ(notices[0]["title"], c.title);
        EXPECT_EQ(notices[0]["body"], c.body);
        EXPECT_EQ(notices[0]["via"], c.via);
        EXPECT_EQ(notices[0]["reason"], c.reason);
        EXPECT_EQ(shown_count() - shown_before, c.notify ? 1u : 0u);
        // A 0 ms timer goes straight to its zero sequence: no countdown title.
        EXPECT_EQ(tray, (std::vector<std::string> { "icon plain", "icon attention", std::string("title ") + c.tray_title }));
        EXPECT_TRUE(TIMER_CHIME_PENDING.load());
    }
}

TEST_F(Timers, ten_timers_refuse_an_eleventh_unless_finished_ones_make_room)
{
    for (int i = 0; i < 10; ++i)
        start(60'000);
    events.clear();
    // Called directly because the `start` helper would count the refusal as a test failure. The
    // refusal sends no event, and `rev` stays at 10, one for each accepted start.
    auto refused = start_timer(*app, *state, { 1'000, "", true, std::nullopt });
    EXPECT_EQ(refused, tl::unexpected<std::string>("too many timers (max 10)"));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(timer_state(*state).rev, 10u);

    cancel_timer(*app, *state, std::nullopt);
    for (int i = 0; i < 7; ++i)
        start(60'000);
    // Seven running and three finished timers fill the ten places. The next start drops all three
    // finished ones, which leaves eight running, and reports both changes in a single event.
    add_done(3);
    uint64_t rev = timer_state(*state).rev;
    uint64_t last_id = state->last_id;
    events.clear();
    uint64_t id = start(1'000);
    EXPECT_EQ(id, last_id + 1);
    EXPECT_EQ(statuses(), std::vector<std::string>(8, "running"));
    ASSERT_EQ(payloads("timer-changed").size(), 1u);
    EXPECT_EQ(payloads("timer-changed")[0]["rev"], rev + 2) << "one for the drop, one for the new timer";
}

TEST_F(Timers, the_running_timer_that_ends_first_owns_the_tray)
{
    // The clock stands still, so both 3'000 ms timers end at the same moment; the one started
    // first wins the tie. Id 99 belongs to no timer and owns nothing.
    uint64_t later = start(5'000);
    uint64_t tied_first = start(3'000);
    uint64_t tied_second = start(3'000);
    struct Case {
        uint64_t id;
        bool owns;
    };
    for (auto c : { Case { later, false }, Case { tied_first, true }, Case { tied_second, false }, Case { 99, false } }) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(timer_owns_tray(*app, c.id), c.owns);
    }
    tray.clear();
    advance(0);
    EXPECT_EQ(tray, std::vector<std::string> { "badge 0:03" }) << "only the owner draws";
}

TEST_F(Timers, cancelling_an_unknown_id_changes_no_list_but_releases_an_idle_tray)
{
    // Sets the flag with no timer in the list, a claim that nothing backs. The cancel finds no id
    // 42 but still clears the title and frees the tray.
    TIMER_OWNS_TRAY.store(true);
    cancel_timer(*app, *state, 42);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(timer_state(*state).rev, 0u);
    EXPECT_EQ(tray, (std::vector<std::string> { "icon plain", "title " }));
    EXPECT_FALSE(TIMER_OWNS_TRAY.load());

    start(60'000);
    tray.clear();
    cancel_timer(*app, *state, 42);
    EXPECT_TRUE(TIMER_OWNS_TRAY.load()) << "a running timer keeps the tray";
    EXPECT_EQ(tray, std::vector<std::string> { "icon plain" });
}

TEST_F(Timers, cancelling_all_while_a_finished_timer_rings_ends_the_chime)
{
    // The 0 ms timer finishes on the drain while the other one runs on, so the cancel has to clear
    // a ringing timer and a live countdown together.
    start(0, "Té");
    start(60'000);
    advance(0);
    ASSERT_TRUE(TIMER_CHIME_PENDING.load());
    events.clear();
    tray.clear();
    cancel_timer(*app, *state, std::nullopt);
    EXPECT_FALSE(TIMER_CHIME_PENDING.load());
    EXPECT_FALSE(TIMER_OWNS_TRAY.load());
    EXPECT_EQ(tray, (std::vector<std::string> { "icon plain", "title " }));
    ASSERT_EQ(payloads("timer-changed").size(), 1u);
    EXPECT_TRUE(payloads("timer-changed")[0]["timers"].empty());
    // Moves to the moment the cancelled timer would have ended; a countdown still alive would give
    // its notice here.
    advance(60'000);
    EXPECT_TRUE(payloads("notif-delivered").empty()) << "the cancelled countdown ended without a notice";
}

TEST_F(Timers, cancelling_the_running_one_keeps_the_chime_of_a_finished_one)
{
    start(0);
    // Cancelling this one frees the tray flag, since no countdown is left, but must not reset the
    // icon or the title, which now belong to the finished timer.
    uint64_t running = start(60'000);
    advance(0);
    tray.clear();
    cancel_timer(*app, *state, running);
    EXPECT_TRUE(TIMER_CHIME_PENDING.load());
    EXPECT_FALSE(TIMER_OWNS_TRAY.load());
    EXPECT_TRUE(tray.empty()) << "the finished timer keeps its title and attention icon";
}

TEST_F(Timers, a_timer_cancelled_between_notice_and_sound_rings_nothing)
{
    config_test::LogCapture log;
    uint64_t id = start(0, "Té");
    // Cancels from inside the notice, when the closing sequence is half done. The sequence has to
    // look at the list again before the sound; otherwise the chime would ring for a timer that is
    // gone.
    on_notice = [&] { cancel_timer(*app, *state, id); };
    tray.clear();
    advance(0);
    EXPECT_FALSE(TIMER_CHIME_PENDING.load());
    EXPECT_EQ(tray, (std::vector<std::string> { "icon plain", "title " })) << "only the cancel's own steps";
    // A timer that finishes undisturbed sends a "done" event as its second one; here the cancel
    // takes that place and none follows.
    EXPECT_EQ(payloads("timer-changed").size(), 2u) << "the start and the cancel";
    EXPECT_TRUE(log.contains("timer: lo descartaron entre el disparo y el sonido — no suena"));
}

TEST_F(Timers, the_acknowledgement_drops_finished_timers_and_renews_the_running_ones)
{
    start(0);
    start(60'000);
    advance(0);
    // Cleared by hand, so the true found below shows that the call claims the tray again for the
    // timer still running.
    TIMER_OWNS_TRAY.store(false);
    events.clear();
    emit_timer_changed(*app);
    EXPECT_EQ(statuses(), std::vector<std::string> { "running" });
    EXPECT_TRUE(TIMER_OWNS_TRAY.load());
    ASSERT_EQ(payloads("timer-changed").size(), 1u);
    events.clear();
    emit_timer_changed(*app);
    EXPECT_TRUE(events.empty()) << "nothing was dropped";
}

TEST_F(Timers, a_sealed_exit_ends_the_countdowns)
{
    start(1'000);
    advance(0);
    base::EXIT_SEALED.store(true);
    tray.clear();
    // Goes four seconds past the timer's end. The countdown must stop without drawing or notifying
    // and leave nothing waiting on the clock.
    advance(5'000);
    EXPECT_TRUE(tray.empty());
    EXPECT_TRUE(payloads("notif-delivered").empty());
    EXPECT_EQ(clock->pending_timers(), 0u);
}

TEST_F(Timers, the_commands_read_their_keys_and_cancel_answers_inline)
{
    using cmd::testing::failed;
    using cmd::testing::invalid_args;
    using cmd::testing::ok;
    // Sends a command by name through the dispatcher and waits for its recorded reply, so argument
    // reading is tested along with the timer code.
    auto call = [&](const std::string& name, Json args) {
        cmd::testing::RecordedCall recorded(name, std::move(args), app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        return recorded.wait();
    };
    EXPECT_EQ(call("start_timer", { { "ms", 60'000 }, { "label", "Té" }, { "notify", true } }), ok(1));
    // -1 does not fit an unsigned number, so the call fails while its arguments are read and no
    // timer is made.
    EXPECT_EQ(call("start_timer", { { "ms", -1 }, { "label", "" }, { "notify", true } }),
        failed(invalid_args("ms", "start_timer", "invalid value: integer `-1`, expected u64")));
    // As the page's text reaches the command.
    EXPECT_EQ(call("start_timer", base::parse_json_text(R"({"ms":-0,"label":"","notify":true})").value),
        failed(invalid_args("ms", "start_timer", "invalid type: floating point `-0.0`, expected u64")));
    // The parser keeps -0 as the floating point value -0.0, so an optional id is refused like a
    // required one. It must not pass for a missing id, which would cancel all timers.
    EXPECT_EQ(call("cancel_timer", base::parse_json_text(R"({"id":-0})").value),
        failed(invalid_args("id", "cancel_timer", "invalid type: floating point `-0.0`, expected u64")));
    EXPECT_EQ(call("timer_state", Json::object()), ok(base::to_json(timer_state(*state))));
    // Without an id the command cancels everything and answers null.
    EXPECT_EQ(call("cancel_timer", Json::object()), ok(nullptr));
    EXPECT_TRUE(timer_state(*state).timers.empty());
    // One for the accepted start and one for the cancel; the refused calls left the list
    // untouched.
    EXPECT_EQ(timer_state(*state).rev, 2u);
}

} // namespace
} // namespace alerts
