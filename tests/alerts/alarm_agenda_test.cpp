/*
 * Pushes lists of alarms through set_alarms, moves the fixture's manual clock and checks which
 * alarms fire, in what order and how often. The parameterised scenarios run their steps one after
 * another on one app and compare the ids gathered from the alarm-fired events at the end. The
 * tests after them look at bursts that collapse into one summary alert, at replacing a list while
 * entries are due, and at the fired record kept in memory and on disk. The last ones call the pure
 * functions for the pause length, the pruning of the record and the reading of the items directly.
 */
#include "alarm_fixture.h"

namespace alerts_test {
namespace {

using alerts::ScheduledAlarm;

// One step of a scenario: a push of the agenda (at_ms relative to the
// start), a move of the clock with its timers run, or a jump of the wall
// clock that runs no timer (a suspend, or the user setting the time).
struct Step {
    enum Kind { Push, Advance, Jump } kind;
    // Read for a Push alone; ms below is read for Advance and Jump alone, so the helpers leave the
    // other one empty or 0.
    std::vector<std::pair<std::string, int64_t>> entries {};
    int64_t ms = 0;
};

Step push(std::vector<std::pair<std::string, int64_t>> entries)
{
    return { Step::Push, std::move(entries) };
}
Step advance_by(int64_t ms)
{
    return { Step::Advance, {}, ms };
}
Step jump_by(int64_t ms)
{
    return { Step::Jump, {}, ms };
}

struct AgendaCase {
    std::string name;
    std::vector<Step> steps;
    // The ids in the order they fired.
    std::vector<std::string> fired;
};

// googletest builds a new fixture object for each parameter, so every scenario starts at START_MS
// with an empty event list.
class AgendaScenarios : public AlarmFixture, public ::testing::WithParamInterface<AgendaCase> { };

TEST_P(AgendaScenarios, fires_each_due_occurrence_once)
{
    for (const auto& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Push: {
            std::vector<ScheduledAlarm> items;
            // The offset may be negative, so the sum is done in signed arithmetic before it goes
            // back to unsigned: -60'000 gives START_MS - 60'000, an alarm already a minute late.
            for (const auto& [id, at] : step.entries)
                items.push_back(entry(id, static_cast<uint64_t>(static_cast<int64_t>(START_MS) + at)));
            alerts::set_alarms(*app, std::move(items));
            break;
        }
        case Step::Advance:
            // The fixture's advance drains the loop after moving the clock, so advance_by(0) runs
            // what is already due without letting time pass.
            advance(static_cast<uint64_t>(step.ms));
            break;
        case Step::Jump:
            // The loop is not drained here, so alarms whose instant is jumped over stay unfired
            // until a later Advance. The signed sum allows a jump backwards.
            clock->set(static_cast<uint64_t>(static_cast<int64_t>(clock->now_ms()) + step.ms));
            break;
        }
    }
    // Compared as a whole list, so a wrong order, a missing alarm and a second ring all fail.
    EXPECT_EQ(fired(), GetParam().fired);
}

// Signed, because the scenarios also use it negated to set the clock back.
constexpr int64_t HOUR = 3'600'000;
constexpr int64_t DAY = 24 * HOUR;

// An occurrence is an id together with its instant: "a" at 1000 sent again stays silent, while "a"
// at 301'000 rings as a snooze. A due entry missing from the new list is carried over and rings
// after the new ones, so with c carried and b, a received the order is b, a, c; an entry not yet
// due is dropped with the old list. The last two cases pin the life of the record: one millisecond
// short of a day it still silences the occurrence, at a full day it no longer does.
INSTANTIATE_TEST_SUITE_P(Agenda, AgendaScenarios,
    ::testing::Values(AgendaCase { "nothing_before_the_instant", { push({ { "a", 1000 } }), advance_by(999) }, {} },
        AgendaCase { "due_fires_at_the_instant", { push({ { "a", 1000 } }), advance_by(1000) }, { "a" } },
        AgendaCase { "late_entry_fires_at_once", { push({ { "a", -60'000 } }), advance_by(0) }, { "a" } },
        AgendaCase {
            "far_entry_waits_in_bounded_pauses", { push({ { "a", 3 * HOUR } }), advance_by(3 * HOUR - 1), advance_by(1) }, { "a" } },
        AgendaCase { "resent_after_firing_does_not_ring_again",
            { push({ { "a", 1000 } }), advance_by(1000), push({ { "a", 1000 }, { "b", 5000 } }), advance_by(60'000) }, { "a", "b" } },
        AgendaCase { "snooze_is_the_same_id_at_a_new_instant",
            { push({ { "a", 1000 } }), advance_by(1000), push({ { "a", 1000 + 300'000 } }), advance_by(300'000) }, { "a", "a" } },
        AgendaCase { "repeat_rounds_each_ring",
            { push({ { "a", 1000 } }), advance_by(1000), push({ { "a", 61'000 } }), advance_by(60'000), push({ { "a", 121'000 } }),
                advance_by(60'000) },
            { "a", "a", "a" } },
        AgendaCase { "suspend_across_the_instant_fires_at_the_first_wake",
            { push({ { "a", 10 * 60'000 } }), advance_by(30'000), jump_by(HOUR), advance_by(60'000) }, { "a" } },
        AgendaCase { "clock_set_back_does_not_fire_again",
            { push({ { "a", 1000 } }), advance_by(1000), jump_by(-HOUR), push({ { "a", 1000 }, { "b", -HOUR + 2000 } }), advance_by(5000) },
            { "a", "b" } },
        AgendaCase { "replacement_keeps_due_unfired_entries",
            { push({ { "a", 1000 } }), jump_by(2000), push({ { "b", 100'000 } }), advance_by(0) }, { "a" } },
        AgendaCase { "replacement_resending_a_due_entry_holds_it_once",
            { push({ { "a", 1000 } }), jump_by(2000), push({ { "a", 1000 } }), advance_by(0), advance_by(60'000) }, { "a" } },
        AgendaCase { "same_instant_fires_in_received_order_then_carried",
            { push({ { "c", 1000 } }), jump_by(1000), push({ { "b", 1000 }, { "a", 1000 } }), advance_by(0) }, { "b", "a", "c" } },
        AgendaCase { "empty_list_empties_the_agenda", { push({ { "a", 1000 } }), push({}), advance_by(60'000) }, {} },
        AgendaCase { "fired_record_lives_24_hours",
            { push({ { "a", 1000 } }), advance_by(1000), jump_by(DAY - 1), push({ { "a", 1000 } }), advance_by(0) }, { "a" } },
        AgendaCase { "fired_record_is_forgotten_after_24_hours",
            { push({ { "a", 1000 } }), advance_by(1000), jump_by(DAY), push({ { "a", 1000 } }), advance_by(0) }, { "a", "a" } }),
    [](const ::testing::TestParamInfo<AgendaCase>& param_info) { return param_info.param.name; });

// 300 alarms due at once ring as one summary alert, each still reported;
// up to the burst size each has its own alert.
TEST_F(AlarmFixture, a_burst_of_due_alarms_rings_as_one_summary_alert)
{
    struct Case {
        size_t due;
        size_t alerts;
    };
    // The first case sits on the limit itself: exactly ALARM_BURST alarms still get an alert each,
    // so only a larger number is summed up.
    for (const auto& test : std::vector<Case> { { alerts::ALARM_BURST, alerts::ALARM_BURST }, { 300, 1 } }) {
        SCOPED_TRACE(test.due);
        // A fresh app for each size, so that neither the alerts nor the fired ids "a0", "a1" and
        // so on of the first pass affect the second.
        build();
        std::vector<alerts::ScheduledAlarm> items;
        // One second in the past, so all of them are due together in the advance(0) below.
        for (size_t index = 0; index < test.due; ++index)
            items.push_back(entry("a" + std::to_string(index), START_MS - 1000));
        alerts::set_alarms(*app, std::move(items));
        advance(0);
        EXPECT_EQ(alerts::alert_list(*app).size(), test.alerts);
        // The summary replaces the alerts on screen, not the events: 300 alarms give one alert but
        // 300 alarm-fired events.
        EXPECT_EQ(fired().size(), test.due);
        if (test.alerts == 1) {
            auto summary = live(alerts::ALARM_BURST_ID);
            ASSERT_TRUE(summary);
            EXPECT_EQ(summary->body, "Sonaron 300 alarmas a la vez");
            EXPECT_TRUE(summary->sticky);
        }
        // The events belong to the fixture and outlive the rebuilt app; without this the second
        // pass would count the first one's firings too.
        events.clear();
    }
}

// Each alarm of a burst counts as a single firing counts it: away while the
// user is idle, one unread notice each. Loud ones ring the summary, and the
// summary on screen adds later bursts to its count.
TEST_F(AlarmFixture, a_burst_counts_every_alarm_it_stands_for)
{
    // Two minutes idle, past the 60'000 ms from which a firing counts as away.
    idle_ms = 120'000;
    std::vector<ScheduledAlarm> items;
    // Seven loud alarms are due now and the twenty quiet ones below 300 ms later, which makes two
    // separate bursts out of one pushed list.
    for (int index = 0; index < 7; ++index) {
        auto alarm = entry("a" + std::to_string(index), START_MS - 1000);
        alarm.loud = true;
        items.push_back(alarm);
    }
    for (int index = 0; index < 20; ++index)
        items.push_back(entry("b" + std::to_string(index), START_MS + 300));
    alerts::set_alarms(*app, std::move(items));
    advance(0);
    ASSERT_EQ(alerts::alert_list(*app).size(), 1u);
    auto summary = live(alerts::ALARM_BURST_ID);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->body, "Sonaron 7 alarmas a la vez");
    EXPECT_TRUE(summary->away);
    EXPECT_TRUE(alerts::alarm_is_ringing(*app));
    EXPECT_EQ(alerts::ANNOUNCED_UNREAD.load(), 7u);
    EXPECT_TRUE(alerts::HAS_UNREAD_NOTIFICATIONS.load());
    EXPECT_TRUE(alerts::OPEN_NOTIF_CENTER_ON_CLICK.load());
    // Seven alarms turn the unread state on once, so the tray is redrawn once.
    EXPECT_EQ(redraws.size(), 1u);
    for (const auto& payload : payloads("alarm-fired"))
        EXPECT_EQ(payload["away"], true) << payload.dump();

    // Reaches the instant of the second burst while the first summary is still on screen, so its
    // count grows from 7 to 7 + 20 = 27 and no second alert appears.
    advance(300);
    ASSERT_EQ(alerts::alert_list(*app).size(), 1u);
    EXPECT_EQ(live(alerts::ALARM_BURST_ID)->body, "Sonaron 27 alarmas a la vez");
    EXPECT_EQ(alerts::ANNOUNCED_UNREAD.load(), 27u);
    EXPECT_EQ(fired().size(), 27u);

    // Once the summary is closed, the next burst counts from its own alarms.
    alerts::dismiss_alert(*app, alerts::ALARM_BURST_ID, "user");
    advance(0);
    EXPECT_FALSE(alerts::alarm_is_ringing(*app));
    // One second idle means the user is present: the next six alarms are not away, and the unread
    // count checked at the end stays at 27.
    idle_ms = 1000;
    items.clear();
    // Due at the clock's present instant, which has moved on since START_MS. They are not marked
    // loud, so their summary makes no ring.
    for (int index = 0; index < 6; ++index)
        items.push_back(entry("c" + std::to_string(index), clock->now_ms()));
    alerts::set_alarms(*app, std::move(items));
    advance(0);
    summary = live(alerts::ALARM_BURST_ID);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->body, "Sonaron 6 alarmas a la vez");
    EXPECT_FALSE(summary->away);
    EXPECT_FALSE(alerts::alarm_is_ringing(*app));
    EXPECT_EQ(alerts::ANNOUNCED_UNREAD.load(), 27u);
}

TEST_F(AlarmFixture, replacement_logs_the_inherited_count)
{
    LogCapture log;
    alerts::set_alarms(*app, { entry("a", START_MS + 1000), entry("b", START_MS + 1500) });
    // Makes both entries overdue without running a timer, so neither has fired when the list is
    // replaced.
    clock->set(START_MS + 2000);
    alerts::set_alarms(*app, { entry("b", START_MS + 1500), entry("c", START_MS + 90'000) });
    // "b" is overdue as well, but the new list sends it again, so it counts as received; "a" is
    // the one entry inherited.
    EXPECT_EQ(log.count("alarms: 1 vencida(s) sin disparar heredada(s) del schedule anterior — suenan ahora"), 1u);
}

TEST_F(AlarmFixture, entry_taken_mid_walk_is_not_added_back_by_a_replacement)
{
    alerts::set_alarms(*app, { entry("a", START_MS + 1000) });
    clock->set(START_MS + 1000);
    {
        // Takes the due entry by hand, as a walk of the agenda would, and stops before firing it.
        // The block ends before set_alarms, which works on the same agenda.
        std::lock_guard lock(alarms->agenda_lock);
        auto taken = alerts::take_due_alarms(*alarms, clock->now_ms());
        ASSERT_EQ(taken.size(), 1u);
    }
    alerts::set_alarms(*app, { entry("a", START_MS + 1000) });
    std::lock_guard lock(alarms->agenda_lock);
    // The same id and instant is already in the fired record, so the replacement leaves it out
    // although no alert was shown for it yet.
    EXPECT_TRUE(alarms->agenda.empty());
    EXPECT_EQ(alarms->fired.at("a"), START_MS + 1000);
}

TEST_F(AlarmFixture, a_restart_within_the_late_grace_does_not_ring_again)
{
    shell_test::TempFolder folder { "trovane-alarms-" };
    auto file = folder.path() / alerts::FIRED_FILE;
    build(file);
    alerts::set_alarms(*app, { entry("a", START_MS + 1000) });
    advance(1000);
    ASSERT_EQ(fired(), std::vector<std::string> { "a" });
    ASSERT_TRUE(std::filesystem::exists(file));

    // The next run, 30 s later: the front end sends the occurrence again, being within its grace.
    advance(30'000);
    // Stands for the restart: the app and its alarm state are new, while the clock, the file and
    // the collected events carry on.
    build(file);
    // Has to come before set_alarms. The new state knows nothing of the earlier ring until the
    // file is read, and "a" would be taken as late and ring again.
    alerts::load_fired_alarms(*app);
    alerts::set_alarms(*app, { entry("a", START_MS + 1000), entry("b", START_MS + 40'000) });
    // The clock goes from 31 s to 41 s after the start, past "b" at 40 s. The "a" in the expected
    // list is the ring of the first run.
    advance(10'000);
    EXPECT_EQ(fired(), (std::vector<std::string> { "a", "b" }));
}

// The fired record's fsync comes after the alert is shown, not before it.
TEST_F(AlarmFixture, an_alarm_rings_before_its_fired_record_is_written)
{
    shell_test::TempFolder folder { "trovane-alarms-" };
    auto file = folder.path() / alerts::FIRED_FILE;
    build(file);
    // Empty until the first ring, so a listener that was not called cannot pass for one that found
    // no file.
    std::optional<bool> written_at_ring;
    app->events().listen_native("alarm-fired", [&](const std::string&, const Json&) {
        if (!written_at_ring)
            written_at_ring = std::filesystem::exists(file);
    });
    alerts::set_alarms(*app, { entry("a", START_MS + 1000) });
    advance(1000);
    ASSERT_EQ(fired(), std::vector<std::string> { "a" });
    // Both happen within the same advance: the file is absent when the event is heard and present
    // once the loop is drained.
    EXPECT_EQ(written_at_ring, std::optional<bool>(false));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(AlarmFixture, fired_file_drops_records_older_than_a_day_and_bad_entries)
{
    shell_test::TempFolder folder { "trovane-alarms-" };
    auto file = folder.path() / alerts::FIRED_FILE;
    // Exactly a day old, the youngest age that is dropped.
    uint64_t old_at = START_MS - 24 * 3'600'000;
    shell_test::write_file(file, alerts::fired_registry_text({ { "old", old_at }, { "recent", START_MS - 1000 } }));
    build(file);
    alerts::load_fired_alarms(*app);
    {
        std::lock_guard lock(alarms->agenda_lock);
        EXPECT_EQ(alarms->fired, (std::map<std::string, uint64_t> { { "recent", START_MS - 1000 } }));
    }
    // Only "a" is a non-negative integer. The negative number, the string and the fraction are
    // each skipped without losing the good entry.
    EXPECT_EQ(
        alerts::parse_fired_registry(R"({"fired":{"a":12,"b":-1,"c":"x","d":1.5}})"), (std::map<std::string, uint64_t> { { "a", 12 } }));
    // Text that is not JSON gives an empty record instead of an error.
    EXPECT_TRUE(alerts::parse_fired_registry("not json").empty());
}

TEST(AlarmAgendaRules, pause_is_bounded_between_250_ms_and_60_s)
{
    struct Case {
        uint64_t first, now, pause;
    };
    // 1100 at 1000 leaves 100 ms, raised to 250; 2000 leaves 1000, used as it is; 10'000'000 at 0
    // is cut to 60'000. With 900 at 1000 the alarm is late, and a plain unsigned subtraction would
    // wrap to a huge wait instead of giving the lower bound.
    for (auto [first, now, pause] : std::vector<Case> { { 1000, 1000, 250 }, { 900, 1000, 250 }, { 1100, 1000, 250 }, { 2000, 1000, 1000 },
             { 61'000, 1000, 60'000 }, { 10'000'000, 0, 60'000 } }) {
        SCOPED_TRACE(testing::Message() << first << " at " << now);
        EXPECT_EQ(alerts::agenda_pause_ms(first, now), pause);
    }
}

TEST(AlarmAgendaRules, prune_keeps_records_younger_than_a_day_and_saturates)
{
    // Pruned at 1000 + FIRED_KEEP_MS, "edge" is exactly the limit old and goes, while "young" is
    // one millisecond below it and stays. "huge" lies far in the future: a wrapping subtraction
    // would make its age 1006 + FIRED_KEEP_MS and drop it wrongly.
    std::map<std::string, uint64_t> fired { { "old", 0 }, { "edge", 1000 }, { "young", 1001 }, { "huge", UINT64_MAX - 5 } };
    EXPECT_TRUE(alerts::prune_fired(fired, 1000 + alerts::FIRED_KEEP_MS));
    EXPECT_EQ(fired, (std::map<std::string, uint64_t> { { "huge", UINT64_MAX - 5 }, { "young", 1001 } }));
    // The result tells whether something was removed, so a second pass at the same instant answers
    // false.
    EXPECT_FALSE(alerts::prune_fired(fired, 1000 + alerts::FIRED_KEEP_MS));
}

TEST(AlarmItemsReading, drops_bad_items_and_keeps_the_rest)
{
    // Carries just the six fields a record must have; each bad item below spoils one of them.
    auto item = [](std::string id) {
        return Json { { "id", id }, { "at_ms", 5 }, { "label", "L" }, { "sound", "ping" }, { "loud", false }, { "notify", true } };
    };
    Json missing_loud = item("x");
    missing_loud.erase("loud");
    Json negative = item("neg");
    negative["at_ms"] = -3;
    Json list = Json::array({ item("a"), missing_loud, 7, negative, item("b") });
    auto read = alerts::read_alarm_items(list);
    ASSERT_TRUE(read) << read.error();
    std::vector<std::string> kept;
    for (const auto& alarm : read->items)
        kept.push_back(alarm.id);
    EXPECT_EQ(kept, (std::vector<std::string> { "a", "b" }));
    ASSERT_EQ(read->dropped.size(), 3u);
    // The index is the place in the list as received, counting the good items: "a" is 0, so "x" is
    // 1.
    EXPECT_EQ(read->dropped[0].index, 1u);
    EXPECT_EQ(read->dropped[0].id, "x");
    EXPECT_NE(read->dropped[0].reason.find("loud"), std::string::npos) << read->dropped[0].reason;
    // The bare 7 has no id to report, so a question mark stands in for it.
    EXPECT_EQ(read->dropped[1].id, "?");
    EXPECT_EQ(read->dropped[2].id, "neg");
    EXPECT_NE(read->dropped[2].reason.find("integer `-3`"), std::string::npos) << read->dropped[2].reason;
    EXPECT_EQ(read->items[0].source, "alarms");

    // A bad item costs only itself, but a value that is not a list at all fails the whole reading.
    auto object = alerts::read_alarm_items(Json::object());
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error(), "invalid type: map, expected a sequence");
}

} // namespace
} // namespace alerts_test
