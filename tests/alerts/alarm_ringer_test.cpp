/*
 * Checks what happens once an alarm fires: the alert it shows, the event it sends, the unread
 * counters it moves and the ring it starts. Most tests skip the agenda and call fire_alarm or
 * ring_alarm directly, then advance the clock so that the ring loops run. The recording player
 * tells how many sounds started, were stopped or still run. A ring ends at its ceiling, when it is
 * silenced, when a newer ring takes its id or when its alert is closed.
 */
#include "alarm_fixture.h"

namespace alerts_test {
namespace {

using alerts::ScheduledAlarm;

// The flags on the first line are set on the entry; the rest is what must come out. The defaults
// describe a quiet alert without flags, so each case names just what differs.
struct FireCase {
    std::string name;
    bool pre = false, loud = false, blocking = false, omega = false, auto_dismiss = false;
    // The alert as shown.
    bool sticky = false, shown_blocking = false, shown_omega = false;
    // 0 stands for an alert that does not close by itself.
    uint64_t auto_ms = 0;
    std::string title;
    // 0: the sound plays once, no ring.
    uint64_t ceiling_ms = 0;
};

class FireFlags : public AlarmFixture, public ::testing::WithParamInterface<FireCase> { };

TEST_P(FireFlags, alert_flags_and_sound_follow_the_entry)
{
    const auto& c = GetParam();
    auto alarm = entry("a", START_MS);
    alarm.pre = c.pre;
    alarm.loud = c.loud;
    alarm.blocking = c.blocking;
    alarm.omega = c.omega;
    alarm.auto_dismiss = c.auto_dismiss;
    alerts::fire_alarm(*app, alarm);
    app->loop().drain();

    auto shown = live("a");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->sticky, c.sticky);
    EXPECT_EQ(shown->blocking, c.shown_blocking);
    EXPECT_EQ(shown->omega, c.shown_omega);
    EXPECT_EQ(shown->auto_ms, c.auto_ms);
    EXPECT_EQ(shown->title, c.title);
    // The alert carries the instant the alarm was set for.
    EXPECT_EQ(shown->due_ms, START_MS);
    auto summary = payloads("alarm-fired");
    ASSERT_EQ(summary.size(), 1u);
    // The event's "waits" repeats whether the alert is sticky, that is, stays until someone closes
    // it.
    EXPECT_EQ(summary[0]["waits"], c.sticky);

    if (c.ceiling_ms == 0) {
        EXPECT_FALSE(alerts::alarm_is_ringing(*app));
        // The entry's "glass" is played under the id "complete".
        EXPECT_EQ(player->plays(), std::vector<std::string> { "complete" });
        return;
    }
    // Stops one second short of the ceiling, where the ring must still be on; the 2000 ms below
    // then end one second past it. More than one play by then shows that the sound repeats.
    advance(c.ceiling_ms - 1000);
    EXPECT_TRUE(alerts::alarm_is_ringing(*app));
    EXPECT_GT(player->plays().size(), 1u);
    EXPECT_TRUE(payloads("alarm-stopped").empty());
    advance(2000);
    EXPECT_FALSE(alerts::alarm_is_ringing(*app));
    EXPECT_EQ(payloads("alarm-stopped"), std::vector<Json> { Json("a") });
    // The ceiling ends the sound, not the alert.
    EXPECT_TRUE(live("a"));
}

// A heads-up drops the loud, blocking and omega flags of its entry, stays silent and closes after
// 10 s. A loud alarm waits for the user even when auto_dismiss is set. The ceiling grows with the
// level: 60 s for loud, 300 s for blocking and 600 s for omega.
INSTANTIATE_TEST_SUITE_P(Alarms, FireFlags,
    ::testing::Values(
        FireCase {
            .name = "heads_up", .pre = true, .loud = true, .blocking = true, .omega = true, .auto_ms = 10'000, .title = "Falta poco" },
        FireCase { .name = "soft_waits", .sticky = true, .title = "Alarma" },
        FireCase { .name = "soft_self_closing", .auto_dismiss = true, .auto_ms = 10'000, .title = "Alarma" },
        FireCase { .name = "loud", .loud = true, .auto_dismiss = true, .sticky = true, .title = "Alarma", .ceiling_ms = 60'000 },
        FireCase { .name = "loud_blocking",
            .loud = true,
            .blocking = true,
            .sticky = true,
            .shown_blocking = true,
            .title = "Alarma",
            .ceiling_ms = 300'000 },
        FireCase { .name = "loud_omega",
            .loud = true,
            .blocking = true,
            .omega = true,
            .sticky = true,
            .shown_blocking = true,
            .shown_omega = true,
            .title = "Alarma",
            .ceiling_ms = 600'000 }),
    [](const ::testing::TestParamInfo<FireCase>& param_info) { return param_info.param.name; });

TEST_F(AlarmFixture, away_needs_a_full_minute_of_idle_and_is_never_a_heads_up)
{
    struct Case {
        std::optional<uint64_t> idle;
        bool pre;
        bool away;
    };
    // The one case that counts as away comes last, because the counter and both flags are not
    // reset between passes and the earlier ones expect them untouched.
    for (auto [idle, pre, away] :
        std::vector<Case> { { 59'999, false, false }, { std::nullopt, false, false }, { 60'000, true, false }, { 60'000, false, true } }) {
        SCOPED_TRACE(testing::Message() << idle.value_or(0) << " pre=" << pre);
        events.clear();
        idle_ms = idle;
        auto alarm = entry(pre ? "h#pre" : "a", START_MS);
        alarm.pre = pre;
        alerts::fire_alarm(*app, alarm);
        EXPECT_EQ(payloads("alarm-fired").at(0)["away"], away);
        EXPECT_EQ(alerts::ANNOUNCED_UNREAD.load(), away ? 1u : 0u);
        EXPECT_EQ(alerts::OPEN_NOTIF_CENTER_ON_CLICK.load(), away);
        EXPECT_EQ(alerts::HAS_UNREAD_NOTIFICATIONS.load(), away);
    }
    // Four firings, one redraw: the three that were not away left the tray alone.
    EXPECT_EQ(redraws, std::vector<bool> { false });
    // Already unread: the icon is not drawn again, and the count saturates.
    alerts::ANNOUNCED_UNREAD.store(UINT32_MAX);
    // The idle time is still 60'000 from the last case, so this firing is away as well. Adding one
    // to the full counter would wrap it to 0 and lose the unread mark.
    alerts::fire_alarm(*app, entry("b", START_MS));
    EXPECT_EQ(redraws.size(), 1u);
    EXPECT_EQ(alerts::ANNOUNCED_UNREAD.load(), UINT32_MAX);
}

TEST_F(AlarmFixture, alarm_closes_its_heads_up_and_shows_the_default_body)
{
    // The heads-up goes by the alarm's id with "#pre" added, which is how the alarm finds it and
    // closes it.
    auto heads_up = entry("a#pre", START_MS);
    heads_up.pre = true;
    alerts::fire_alarm(*app, heads_up);
    app->loop().drain();
    ASSERT_TRUE(live("a#pre"));
    auto alarm = entry("a", START_MS);
    // With no label the alert needs a body of its own, while the event further down still reports
    // the empty label.
    alarm.label.clear();
    alarm.notify = true;
    alarm.rev = "r1";
    alarm.hour = 7;
    alarm.minute = 30;
    alerts::fire_alarm(*app, alarm);
    app->loop().drain();
    EXPECT_FALSE(live("a#pre"));
    auto gone = payloads("alert-gone");
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(gone.back(), (Json { { "id", "a#pre" }, { "reason", "superseded" } }));
    auto shown = live("a");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, "¡Es la hora!");
    EXPECT_EQ(shown->notify_fallback, std::optional<std::string>("Alarma"));
    // Compared as text, so the order of the keys is checked along with their values.
    EXPECT_EQ(payloads("alarm-fired").back().dump(),
        R"({"id":"a","away":false,"source":"alarms","label":"","hour":7,"minute":30,"level":"","rev":"r1","waits":true})");
}

TEST(AlarmSounds, names_match_exactly_and_fall_back_to_the_default)
{
    // "Ping" and "ping" differ: the match is case sensitive, and an unmatched name gets
    // "complete", which is also the sound of "glass".
    for (auto [name, id] : std::vector<std::pair<std::string, std::string>> { { "glass", "complete" }, { "", "complete" },
             { "Ping", "complete" }, { "unknown", "complete" }, { "ping", "message-new-instant" }, { "hero", "phone-incoming-call" },
             { "sosumi", "phone-incoming-call" }, { "submarine", "alarm-clock-elapsed" }, { "funk", "bell" } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(alerts::alarm_sound_id(name), id);
    }
}

TEST_F(AlarmFixture, a_newer_ring_of_the_same_id_retires_the_older_without_its_stop)
{
    LogCapture log;
    // Held plays do not end by themselves, so a play that stops was stopped by the alarm code.
    player->set_hold(true);
    alerts::ring_alarm(*app, "x", "ping", 60'000);
    // Lets the first ring start its sound before the second one takes over the id.
    advance(0);
    alerts::ring_alarm(*app, "x", "ping", 60'000);
    // Gives the older loop time to notice that it was replaced and to stop its play.
    advance(200);
    // The older play was killed, the newer one sounds.
    EXPECT_EQ(player->stops(), 1u);
    EXPECT_EQ(player->running(), 1u);
    EXPECT_TRUE(alerts::alarm_is_ringing(*app));
    // An alarm-stopped here would tell listeners that "x" is silent while the newer ring still
    // sounds.
    EXPECT_TRUE(payloads("alarm-stopped").empty());
    alerts::stop_ringing(*app, "x");
    advance(200);
    EXPECT_FALSE(alerts::alarm_is_ringing(*app));
    EXPECT_EQ(player->running(), 0u);
    EXPECT_EQ(payloads("alarm-stopped"), std::vector<Json> { Json("x") });
    EXPECT_EQ(log.count("alarms: el loop viejo de x terminó, pero otro más nuevo sigue sonando — no aviso «paró»"), 1u);
}

TEST_F(AlarmFixture, silence_all_answers_the_ids_sorted_and_each_loop_reports)
{
    LogCapture log;
    player->set_hold(true);
    alerts::ring_alarm(*app, "b", "glass", 60'000);
    alerts::ring_alarm(*app, "a", "glass", 60'000);
    advance(0);
    EXPECT_EQ(alerts::silence_alarm(*app), (std::vector<std::string> { "a", "b" }));
    // The first call has already emptied the set of ringing ids, although the loops stop their
    // sounds and report a little later, during the advance below.
    EXPECT_TRUE(alerts::silence_alarm(*app).empty());
    advance(200);
    EXPECT_EQ(payloads("alarm-stopped").size(), 2u);
    EXPECT_EQ(player->running(), 0u);
    alerts::stop_ringing(*app, "nobody");
    EXPECT_EQ(log.count("alarms: silence_all — 2 alarma(s) seguían sonando sin aviso en pantalla: [a,b]"), 1u);
    EXPECT_EQ(log.count("alarms: silence(nobody) — NO estaba sonando (nada que callar)"), 1u);
}

TEST_F(AlarmFixture, a_sound_that_cannot_start_is_logged_once_and_not_retried)
{
    struct Case {
        std::string name;
        bool start_fails;
    };
    // In the first case the player refuses to start, so no play is recorded; in the second one
    // play starts and is then ended by finish_all.
    for (const auto& [name, start_fails] : std::vector<Case> { { "no_player", true }, { "player_fails", false } }) {
        SCOPED_TRACE(name);
        LogCapture log;
        auto fresh = std::make_shared<platform::RecordedSoundPlayer>();
        fresh->set_hold(true);
        if (start_fails)
            fresh->set_start_failure("no hay reproductor");
        // Changes the player in a copy and sets the whole environment again, which keeps the
        // fixture's idle time and tray hooks.
        auto env = alarms->env();
        env.player = fresh;
        alarms->set_env(env);
        alerts::ring_alarm(*app, name, "glass", 60'000);
        advance(0);
        fresh->finish_all(true);
        // Long enough for a repeat to show up if the failed sound were tried again.
        advance(30'000);
        EXPECT_EQ(fresh->plays().size(), start_fails ? 0u : 1u);
        // The ring itself lasts to its ceiling, so the alert keeps its place as ringing.
        EXPECT_TRUE(alerts::alarm_is_ringing(*app));
        // Brings the total to 61 s, just past the 60 s ceiling.
        advance(31'000);
        EXPECT_FALSE(alerts::alarm_is_ringing(*app));
        EXPECT_EQ(log.count("no lo reintento"), 1u);
    }
}

TEST_F(AlarmFixture, closing_an_alert_stops_its_ring_and_the_last_one_stops_all)
{
    // Shows an alert without starting a ring, so the test decides which ids sound.
    auto raise = [this](const std::string& id) {
        alerts::AlertItem item;
        item.id = id;
        item.source = "alarms";
        item.body = id;
        item.sticky = true;
        alerts::show_alert(*app, item);
    };
    raise("x");
    raise("y");
    alerts::ring_alarm(*app, "x", "glass", 60'000);
    // Rings with no alert of its own on screen, so closing an alert by id cannot reach it.
    alerts::ring_alarm(*app, "timer", "glass", 60'000);
    alerts::dismiss_alert(*app, "x", "dismiss");
    {
        std::lock_guard lock(alarms->ring_lock);
        // "y" is still on screen, so closing "x" ends the ring of "x" alone.
        EXPECT_EQ(alarms->ringing.count("x"), 0u);
        EXPECT_EQ(alarms->ringing.count("timer"), 1u);
    }
    // "y" never rang, but it is the last alert: closing it also ends the ring of "timer", which
    // would otherwise sound with nothing left to close.
    alerts::dismiss_alert(*app, "y", "dismiss");
    EXPECT_FALSE(alerts::alarm_is_ringing(*app));
    advance(200);
    // One for "x" and one for "timer".
    EXPECT_EQ(payloads("alarm-stopped").size(), 2u);
}

} // namespace
} // namespace alerts_test
