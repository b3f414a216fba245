/*
 * Checks the plain data side of alerts, without an app or a clock: reading menus, alarms and
 * notifications from JSON, writing alerts back, and the rules that shape an alert before it is
 * shown. The readers answer either a record or an exact error text, so the tables pair each input
 * with the message expected. A record may come as an object with named keys or as an array with
 * its fields in order. The remaining tests call small functions on hand-made values: splitting the
 * agenda, levels, trimming, replacement and the device flag.
 */
#include "alerts/alarms.h"
#include "alerts/alert.h"

#include <gtest/gtest.h>

namespace alerts {
namespace {

// An empty error means that the text must be read without one.
struct ReadCase {
    std::string json;
    std::optional<std::string> error;
};

TEST(AlertMenuReading, follows_the_record_rules)
{
    // A wrong value is reported ahead of an absent field: {"options":5} complains about the 5, not
    // about the missing action. Unknown keys are passed over, whereas an array must have exactly
    // two elements, since one too many is refused as well.
    const std::vector<ReadCase> cases = {
        { R"({"action":"snooze","options":["snooze-15m","snooze-1h"]})", std::nullopt },
        { R"({"action":"snooze","options":[]})", std::nullopt },
        { R"({"options":["x"]})", "missing field `action`" },
        { R"({"action":"snooze"})", "missing field `options`" },
        { R"({"action":"snooze","options":["x",1]})", "invalid type: integer `1`, expected a string" },
        { R"({"action":5,"options":"x"})", "invalid type: integer `5`, expected a string" },
        { R"({"options":5})", "invalid type: integer `5`, expected a sequence" },
        { R"({"action":null,"options":[]})", "invalid type: null, expected a string" },
        { R"({"action":"a","options":[],"colour":{"x":1}})", std::nullopt },
        { R"(["snooze",["a","b"]])", std::nullopt },
        { R"(["snooze"])", "invalid length 1, expected struct AlertMenu with 2 elements" },
        { R"(["a",[],"x"])", "invalid length 3, expected fewer elements in array" },
        { R"("snooze")", "invalid type: string \"snooze\", expected struct AlertMenu" },
        { R"(1.5)", "invalid type: floating point `1.5`, expected struct AlertMenu" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.json);
        auto read = read_alert_menu(Json::parse(test.json));
        if (test.error)
            EXPECT_EQ(read.error(), *test.error);
        else
            EXPECT_TRUE(read.has_value()) << read.error();
    }
}

TEST(AlertMenuReading, duplicate_keys_take_the_last_value_and_forms_agree)
{
    auto last = read_alert_menu(Json::parse(R"({"action":"a","action":"b","options":[]})"));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->action, "b");
    auto object = read_alert_menu(Json::parse(R"({"action":"snooze","options":["snooze-15m","snooze-1h"]})"));
    auto array = read_alert_menu(Json::parse(R"(["snooze",["snooze-15m","snooze-1h"]])"));
    // Stops here if either form failed, as the lines below read both results.
    ASSERT_TRUE(object && array);
    EXPECT_EQ(*object, *array);
    EXPECT_EQ(object->options, (std::vector<std::string> { "snooze-15m", "snooze-1h" }));
}

TEST(AlertMenuReading, one_bad_element_refuses_the_list)
{
    // Unlike read_alarm_items, which drops a bad item and goes on, one bad menu fails the whole
    // list, and the error is that of the element.
    EXPECT_EQ(read_alert_menus(Json::parse(R"([{"action":"a","options":[]},"x"])")).error(),
        "invalid type: string \"x\", expected struct AlertMenu");
    EXPECT_EQ(read_alert_menus(Json::parse(R"({"action":"a"})")).error(), "invalid type: map, expected a sequence");
    EXPECT_EQ(read_alert_menus(Json::array())->size(), 0u);
}

TEST(ScheduledAlarmReading, follows_the_record_rules)
{
    // The six required fields without braces, so that a case can add an optional one before
    // closing the object.
    const std::string base = R"("id":"a","at_ms":5,"label":"L","sound":"s","loud":false,"notify":true)";
    // 1e3 is refused although it is a whole number, because it is written as a floating point
    // value. 4294967296 is one more than a u32 can hold. The array form accepts the six required
    // fields alone and up to 21 elements in all, so 5 are too few and 22 too many.
    const std::vector<ReadCase> cases = {
        { "{" + base + "}", std::nullopt },
        { R"({"id":"a","at_ms":5,"label":"L","sound":"s","loud":false})", "missing field `notify`" },
        { R"({"at_ms":5,"label":"L","sound":"s","loud":false})", "missing field `id`" },
        { R"({"at_ms":true,"id":5})", "invalid type: boolean `true`, expected u64" },
        { R"({"id":"a","at_ms":1.5})", "invalid type: floating point `1.5`, expected u64" },
        { R"({"id":"a","at_ms":1e3})", "invalid type: floating point `1000.0`, expected u64" },
        { R"({"id":"a","at_ms":-1})", "invalid value: integer `-1`, expected u64" },
        { "{" + base + R"(,"hour":4294967296})", "invalid value: integer `4294967296`, expected u32" },
        { "{" + base + R"(,"source":null})", "invalid type: null, expected a string" },
        { "{" + base + R"(,"menus":[["snooze"]]})", "invalid length 1, expected struct AlertMenu with 2 elements" },
        { R"(["a",5,"L","s",false,true])", std::nullopt },
        { R"(["a",5,"L","s",false])", "invalid length 5, expected struct ScheduledAlarm with 21 elements" },
        { R"(["a",5,"L","s",false,true,false,false,false,"",[],[],0,"","",false,0,0,"","alarms","",1])",
            "invalid length 22, expected fewer elements in array" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.json);
        auto read = read_scheduled_alarm(Json::parse(test.json));
        if (test.error)
            EXPECT_EQ(read.error(), *test.error);
        else
            EXPECT_TRUE(read.has_value()) << read.error();
    }
}

TEST(ScheduledAlarmReading, absent_fields_take_their_defaults_and_unknown_keys_are_ignored)
{
    // "autoDismiss" is not the field's name, so it is ignored like "date" and auto_dismiss keeps
    // its default of false.
    auto read = read_scheduled_alarm(
        Json::parse(R"({"id":"a","at_ms":5,"label":"L","sound":"s","loud":true,"notify":false,"date":"x","autoDismiss":true})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    // Starts from a default record and sets just what the JSON gave; comparing whole records then
    // checks the default of every absent field.
    ScheduledAlarm expected;
    expected.id = "a";
    expected.at_ms = 5;
    expected.label = "L";
    expected.sound = "s";
    expected.loud = true;
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(read->source, "alarms");
    EXPECT_FALSE(read->auto_dismiss);
}

TEST(ScheduledNotifReading, needs_all_four_fields)
{
    // None of the fields has a default, so the array form also needs its full length.
    EXPECT_EQ(read_scheduled_notif(Json::parse(R"({"id":"n","at_ms":5,"title":"t"})")).error(), "missing field `body`");
    EXPECT_EQ(
        read_scheduled_notif(Json::parse(R"(["n",5,"t"])")).error(), "invalid length 3, expected struct ScheduledNotif with 4 elements");
    auto read = read_scheduled_notifs(Json::parse(R"([{"id":"n","at_ms":5,"title":"t","body":"b"}])"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->front(), (ScheduledNotif { "n", 5, "t", "b" }));
}

// Sets the two fields that the agenda lists depend on and leaves the rest at their defaults.
ScheduledAlarm entry(std::string id, uint64_t at_ms)
{
    ScheduledAlarm alarm;
    alarm.id = std::move(id);
    alarm.at_ms = at_ms;
    return alarm;
}

// Reduces the entries to id and instant, so one comparison covers which were kept and in what
// order.
std::vector<std::pair<std::string, uint64_t>> ids(const std::vector<ScheduledAlarm>& entries)
{
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& alarm : entries)
        out.emplace_back(alarm.id, alarm.at_ms);
    return out;
}

TEST(AlarmAgendaLists, drop_fired_occurrences_and_split_at_now)
{
    // The record holds "a" at 100. It removes that occurrence alone: "a" at 200 is a new one, and
    // "b" at 100 shares just the instant.
    auto kept = drop_already_fired({ entry("a", 200), entry("a", 100), entry("b", 100) }, { { "a", 100 } });
    EXPECT_EQ(ids(kept), (std::vector<std::pair<std::string, uint64_t>> { { "a", 200 }, { "b", 100 } }));

    // An entry at exactly now is due, so "z" and "w" at 100 go with "x" at 99. Both halves keep
    // the order received, which is why "z" stays ahead of "w".
    auto split = split_due_alarms({ entry("x", 99), entry("y", 101), entry("z", 100), entry("w", 100) }, 100);
    EXPECT_EQ(ids(split.due), (std::vector<std::pair<std::string, uint64_t>> { { "x", 99 }, { "z", 100 }, { "w", 100 } }));
    EXPECT_EQ(ids(split.pending), (std::vector<std::pair<std::string, uint64_t>> { { "y", 101 } }));
    auto empty = split_due_alarms({}, 100);
    EXPECT_TRUE(empty.due.empty() && empty.pending.empty());
}

TEST(AlertItemWriting, writes_all_twenty_keys_in_order)
{
    AlertItem empty;
    // Empty fields are written too, and the two optional ones appear as null, so a reader finds
    // the same keys in each alert.
    EXPECT_EQ(to_json(empty).dump(),
        R"({"id":"","source":"","title":"","body":"","note":"","sticky":false,"blocking":false,"omega":false,"omega_hold_s":0,)"
        R"("auto_ms":0,"at_ms":0,"actions":[],"menus":[],"round":0,"level":"","sound":"","notify_fallback":null,"away":false,)"
        R"("due_ms":null,"group":""})");
    AlertItem full;
    // Needs more than 32 bits, and the round below is the largest u32; both must come out as
    // positive numbers with every digit.
    full.due_ms = 1765900000000;
    full.round = 4294967295u;
    full.notify_fallback = "Alarma";
    full.menus = { { "snooze", { "a", "b" } } };
    auto json = to_json(full).dump();
    EXPECT_NE(json.find(R"("due_ms":1765900000000)"), std::string::npos);
    EXPECT_NE(json.find(R"("round":4294967295)"), std::string::npos);
    EXPECT_NE(json.find(R"("menus":[{"action":"snooze","options":["a","b"]}])"), std::string::npos);
    EXPECT_NE(json.find(R"("notify_fallback":"Alarma")"), std::string::npos);
    EXPECT_EQ(to_json(std::vector<AlertItem> {}).dump(), "[]");
}

TEST(AlertFlagsRules, level_words_and_presentation_downgrade)
{
    struct Case {
        bool sticky, blocking, omega, presentation;
        AlertFlags flags;
        std::string_view word;
    };
    // Each level brings the ones below it: blocking makes an alert sticky, and omega makes it
    // sticky and blocking. During a presentation a blocking alert falls back to a sticky one, so
    // its word becomes "insist", but an omega alert keeps all its flags.
    const std::vector<Case> cases = {
        { false, false, false, false, { false, false, false }, "soft" },
        { true, false, false, false, { true, false, false }, "insist" },
        { false, true, false, false, { true, true, false }, "blocking" },
        { false, false, true, false, { true, true, true }, "omega" },
        { false, true, false, true, { true, false, false }, "insist" },
        { false, false, true, true, { true, true, true }, "omega" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.word);
        // The flags are completed first and lowered afterwards, so a blocking alert that was not
        // marked sticky still ends up sticky. The word is taken from the final flags.
        auto flags = downgrade_for_presentation(effective_flags(test.sticky, test.blocking, test.omega), test.presentation);
        EXPECT_EQ(flags, test.flags);
        EXPECT_EQ(level_word(flags), test.word);
    }
}

TEST(AlertPreparation, trims_actions_menus_and_texts)
{
    AlertItem item;
    item.actions = { "a", "b", "c" };
    // Only the menu of "b" survives. "c" is the third action and is cut, so its menu goes with it;
    // "a" has a menu without options; "zz" names no action at all. The seven options of "b" are
    // cut to six.
    item.menus = { { "c", { "x" } }, { "a", {} }, { "b", { "1", "2", "3", "4", "5", "6", "7" } }, { "zz", { "x" } } };
    // The last character takes two bytes in UTF-8, so the body is one byte over the limit and a
    // cut at the limit would fall inside that character.
    item.body = std::string(MAX_BODY_BYTES - 1, 'x') + "é";
    auto prepared = prepared_alert(item, { true, false, false });
    EXPECT_EQ(prepared.actions, (std::vector<std::string> { "a", "b" }));
    ASSERT_EQ(prepared.menus.size(), 1u);
    EXPECT_EQ(prepared.menus[0].action, "b");
    EXPECT_EQ(prepared.menus[0].options.size(), 6u);
    // The two-byte character would cross the limit: it goes whole.
    EXPECT_EQ(prepared.body.size(), MAX_BODY_BYTES - 1);
    EXPECT_EQ(describe_alert_menus({ { "snooze", { "snooze-15m", "snooze-1h" } } }),
        (std::vector<std::string> { "snooze:snooze-15m|snooze-1h" }));
}

TEST(AlertPreparation, an_omega_alert_never_closes_itself)
{
    AlertItem item;
    item.auto_ms = 10000;
    // The 10 s are set to 0 under the omega flag, so the alert waits for the user, and the hold
    // time is filled in alongside. Without the flags the 10 s stay.
    EXPECT_EQ(prepared_alert(item, { true, true, true }).auto_ms, 0u);
    EXPECT_EQ(prepared_alert(item, { true, true, true }).omega_hold_s, OMEGA_HOLD_S);
    EXPECT_EQ(prepared_alert(item, { false, false, false }).auto_ms, 10000u);
}

TEST(AlertReplacement, same_id_or_same_source_and_group)
{
    auto alert = [](std::string id, std::string source, std::string group) {
        AlertItem item;
        item.id = std::move(id);
        item.source = std::move(source);
        item.group = std::move(group);
        return item;
    };
    // The same id is enough, even from another source.
    EXPECT_TRUE(replaces_alert(alert("a", "x", ""), alert("a", "y", "")));
    EXPECT_TRUE(replaces_alert(alert("a", "sendto", "t1"), alert("b", "sendto", "t1")));
    // A group counts within its source only: "t1" from two sources names two different groups.
    EXPECT_FALSE(replaces_alert(alert("a", "alarms", "t1"), alert("b", "sendto", "t1")));
    // An empty group means no group; otherwise all ungrouped alerts of one source would replace
    // each other.
    EXPECT_FALSE(replaces_alert(alert("a", "sendto", ""), alert("b", "sendto", "")));
}

TEST(DeviceFlag, reads_only_a_json_boolean_under_data)
{
    // The string "false" is no boolean and gives no answer, just like an absent key. Text cut off
    // in the middle and a top-level list also give no answer instead of throwing, which leaves the
    // choice of a default to the caller.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        { R"({"data":{"alertsOnAllScreens":false}})", false },
        { R"({"data":{"alertsOnAllScreens":true}})", true },
        { R"({"data":{"alertsOnAllScreens":"false"}})", std::nullopt },
        { R"({"data":{}})", std::nullopt },
        { R"({"data":)", std::nullopt },
        { R"([1])", std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_device_flag(text, "alertsOnAllScreens"), expected);
    }
}

} // namespace
} // namespace alerts
