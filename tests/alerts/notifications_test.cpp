#include "../commands/recorded_call.h"
#include "../support/test_app.h"
#include "alerts/notifications.h"
#include "commands/command.h"
#include "host/headless/headless_backend.h"
#include "texts/native_text.h"

#include <gtest/gtest.h>

namespace alerts {
namespace {

using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::invalid_args;
using cmd::testing::missing_key;
using cmd::testing::ok;
using cmd::testing::RecordedCall;

constexpr uint64_t START_MS = 1'000'000;

void reset_indicators()
{
    UNREAD_NOTIFICATIONS.store(0);
    HAS_UNREAD_NOTIFICATIONS.store(false);
    ANNOUNCED_UNREAD.store(0);
    OPEN_NOTIF_CENTER_ON_CLICK.store(false);
}

class NotificationSchedule : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_indicators();
        test_support::TestAppOptions options;
        auto headless = std::make_unique<host::HeadlessBackend>(std::vector<host::Monitor> { test_support::full_hd_monitor() }, false);
        backend = headless.get();
        options.backend = std::move(headless);
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        app->events().listen_native(
            "notification-fired", [this](const std::string&, const cmd::Json& payload) { fired.push_back(payload); });
    }

    void TearDown() override { reset_indicators(); }

    platform::RecordingNotifier& notifier() { return static_cast<platform::RecordingNotifier&>(backend->notifier()); }

    Answer call(const std::string& command, cmd::Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(cmd::invoke_handler(recorded.message)) << command;
        return recorded.wait();
    }

    Answer schedule(const std::vector<ScheduledNotif>& items)
    {
        cmd::Json list = cmd::Json::array();
        for (const auto& item : items)
            list.push_back({ { "id", item.id }, { "at_ms", item.at_ms }, { "title", item.title }, { "body", item.body } });
        return call("set_scheduled_notifications", { { "items", list } });
    }

    void advance(uint64_t ms) { clock->advance(std::chrono::milliseconds(ms)); }

    std::vector<std::string> fired_ids() const
    {
        std::vector<std::string> ids;
        for (const auto& payload : fired)
            ids.push_back(payload.at("id").get<std::string>());
        return ids;
    }

    std::vector<std::string> shown_titles()
    {
        std::vector<std::string> titles;
        for (const auto& shown : notifier().shown())
            titles.push_back(shown.title);
        return titles;
    }

    uint64_t generation() { return app->state().get<NotifSchedule>()->generation; }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(START_MS);
    host::HeadlessBackend* backend = nullptr;
    std::vector<cmd::Json> fired;
    std::unique_ptr<host::App> app;
};

ScheduledNotif item(std::string id, uint64_t at_ms)
{
    return { id, at_ms, "título " + id, "cuerpo " + id };
}

// Every item already due fires in one walk, by due time and, for equal
// times, in the order it was sent; the chain then ends.
TEST_F(NotificationSchedule, due_items_fire_in_one_walk_in_order)
{
    struct Case {
        const char* name;
        std::vector<ScheduledNotif> items;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        { "all past", { item("b", START_MS - 10), item("a", START_MS - 500), item("c", START_MS) }, { "a", "b", "c" } },
        { "equal times keep their order", { item("y", START_MS - 5), item("x", START_MS - 5), item("w", START_MS - 9) },
            { "w", "y", "x" } },
    };
    for (const auto& [name, items, order] : cases) {
        SCOPED_TRACE(name);
        fired.clear();
        ASSERT_EQ(schedule(items), ok(nullptr));
        EXPECT_TRUE(fired.empty()) << "the walk runs on the clock, not inside the command";
        advance(0);
        EXPECT_EQ(fired_ids(), order);
        for (const auto& payload : fired)
            EXPECT_EQ(payload, (cmd::Json { { "id", payload.at("id") }, { "ok", true } }));
        EXPECT_EQ(clock->pending_timers(), 0u) << "the chain of an emptied schedule ends";
    }
    EXPECT_EQ(shown_titles(), (std::vector<std::string> { "título a", "título b", "título c", "título w", "título y", "título x" }));
    EXPECT_EQ(notifier().shown()[0].body, "cuerpo a");
}

// A burst of due items (a resume after a long sleep, a flooded list) shows
// one summary; up to the burst size each item still shows on its own.
TEST_F(NotificationSchedule, a_burst_of_due_items_shows_one_summary_notification)
{
    texts::set_native_locale(texts::LOCALE_ENGLISH);
    struct Case {
        size_t due;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases = {
        { NOTIFICATION_BURST, { "título 0", "título 1", "título 2", "título 3", "título 4" } },
        { 5000, { "Notifications" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.due);
        fired.clear();
        size_t before = notifier().shown().size();
        std::vector<ScheduledNotif> items;
        for (size_t index = 0; index < test.due; ++index)
            items.push_back(item(std::to_string(index), clock->now_ms() - 1000));
        items.push_back(item("later", clock->now_ms() + 60'000));
        ASSERT_EQ(schedule(items), ok(nullptr));
        advance(0);
        auto titles = shown_titles();
        EXPECT_EQ(std::vector<std::string>(titles.begin() + static_cast<std::ptrdiff_t>(before), titles.end()), test.titles);
        EXPECT_EQ(fired.size(), test.due);
        if (test.due > NOTIFICATION_BURST) {
            EXPECT_EQ(notifier().shown()[before].body, "5000 notifications arrived at once");
        }
        // What was not due yet still fires on its own.
        advance(60'000);
        EXPECT_EQ(shown_titles().back(), "título later");
    }
}

TEST_F(NotificationSchedule, an_item_due_soon_after_the_walk_waits_the_shortest_sleep)
{
    ASSERT_EQ(schedule({ item("soon", START_MS + 100) }), ok(nullptr));
    advance(0);
    EXPECT_TRUE(fired.empty());
    advance(249);
    EXPECT_TRUE(fired.empty()) << "fired before the 250 ms floor";
    advance(1);
    EXPECT_EQ(fired_ids(), std::vector<std::string> { "soon" });
}

TEST_F(NotificationSchedule, a_far_item_wakes_the_chain_once_a_minute_and_fires_on_time)
{
    ASSERT_EQ(schedule({ item("far", START_MS + 200'000) }), ok(nullptr));
    advance(0);
    for (int minute = 0; minute < 3; ++minute) {
        advance(60'000);
        EXPECT_TRUE(fired.empty());
        EXPECT_EQ(clock->pending_timers(), 1u);
    }
    advance(19'999);
    EXPECT_TRUE(fired.empty());
    advance(1);
    EXPECT_EQ(fired_ids(), std::vector<std::string> { "far" });
}

TEST_F(NotificationSchedule, an_empty_schedule_silences_the_previous_one_at_its_next_wake)
{
    ASSERT_EQ(schedule({ item("a", START_MS + 1'000), item("b", START_MS + 2'000) }), ok(nullptr));
    advance(0);
    ASSERT_EQ(schedule({}), ok(nullptr));
    EXPECT_EQ(generation(), 2u);
    advance(5'000);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(notifier().shown().empty());
    EXPECT_EQ(clock->pending_timers(), 0u);
}

TEST_F(NotificationSchedule, an_item_in_both_schedules_fires_once)
{
    ASSERT_EQ(schedule({ item("shared", START_MS + 1'000) }), ok(nullptr));
    advance(0);
    advance(400);
    ASSERT_EQ(schedule({ item("shared", START_MS + 1'000), item("new", START_MS + 1'500) }), ok(nullptr));
    advance(0);
    advance(2'000);
    EXPECT_EQ(fired_ids(), (std::vector<std::string> { "shared", "new" }));
}

TEST_F(NotificationSchedule, a_refused_item_reports_not_ok_and_is_not_retried)
{
    notifier().set_server_available(false);
    ASSERT_EQ(schedule({ item("a", START_MS) }), ok(nullptr));
    advance(0);
    notifier().set_server_available(true);
    advance(120'000);
    EXPECT_EQ(fired, (std::vector<cmd::Json> { { { "id", "a" }, { "ok", false } } }));
    EXPECT_TRUE(notifier().shown().empty());
}

// A malformed list is refused whole: the generation stays and the running
// schedule goes on.
TEST_F(NotificationSchedule, arguments_are_checked_before_the_schedule_moves)
{
    ASSERT_EQ(schedule({ item("kept", START_MS + 1'000) }), ok(nullptr));
    advance(0);
    const cmd::Json good { { "id", "x" }, { "at_ms", 5 }, { "title", "t" }, { "body", "b" } };
    cmd::Json no_moment = good;
    no_moment.erase("at_ms");
    cmd::Json negative = good;
    negative["at_ms"] = -1;
    struct Case {
        std::string command;
        cmd::Json payload;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "set_scheduled_notifications", cmd::Json::object(), missing_key("items", "set_scheduled_notifications") },
        { "set_scheduled_notifications", { { "items", cmd::Json::array({ good, no_moment }) } },
            invalid_args("items", "set_scheduled_notifications", "missing field `at_ms`") },
        { "set_scheduled_notifications", { { "items", cmd::Json::object() } },
            invalid_args("items", "set_scheduled_notifications", "invalid type: map, expected a sequence") },
        { "set_scheduled_notifications", { { "items", cmd::Json::array({ "x" }) } },
            invalid_args("items", "set_scheduled_notifications", "invalid type: string \"x\", expected struct ScheduledNotif") },
        { "set_scheduled_notifications", { { "items", cmd::Json::array({ negative }) } },
            invalid_args("items", "set_scheduled_notifications", "invalid value: integer `-1`, expected u64") },
        { "set_unread_notifications", { { "count", -1 } },
            invalid_args("count", "set_unread_notifications", "invalid value: integer `-1`, expected u32") },
        { "set_unread_notifications", { { "count", 1.5 } },
            invalid_args("count", "set_unread_notifications", "invalid type: floating point `1.5`, expected u32") },
        { "set_unread_notifications", { { "count", 4294967296 } },
            invalid_args("count", "set_unread_notifications", "invalid value: integer `4294967296`, expected u32") },
        { "set_unread_notifications", { { "count", "3" } },
            invalid_args("count", "set_unread_notifications", "invalid type: string \"3\", expected u32") },
        { "post_notification", { { "body", "b" } }, missing_key("title", "post_notification") },
        { "post_notification", { { "title", "t" }, { "body", 5 } },
            invalid_args("body", "post_notification", "invalid type: integer `5`, expected a string") },
    };
    for (const auto& [command, payload, error] : cases) {
        SCOPED_TRACE(command + " " + payload.dump());
        EXPECT_EQ(call(command, payload), failed(error));
    }
    EXPECT_EQ(generation(), 1u);
    EXPECT_EQ(UNREAD_NOTIFICATIONS.load(), 0u);
    advance(1'000);
    EXPECT_EQ(fired_ids(), std::vector<std::string> { "kept" });
    EXPECT_TRUE(shown_titles() == std::vector<std::string> { "título kept" }) << "post_notification showed something";
}

TEST_F(NotificationSchedule, post_notification_shows_or_answers_the_refusal)
{
    EXPECT_EQ(call("post_notification", { { "title", "Pomodoro" }, { "body", "Momento de descansar." } }), ok(nullptr));
    ASSERT_EQ(notifier().shown().size(), 1u);
    EXPECT_EQ(notifier().shown()[0].title, "Pomodoro");
    EXPECT_EQ(notifier().shown()[0].body, "Momento de descansar.");
    notifier().set_server_available(false);
    EXPECT_EQ(
        call("post_notification", { { "title", "t" }, { "body", "b" } }), failed("the notification was not shown: no notification server"));
    EXPECT_TRUE(fired.empty());
}

TEST(ScheduleWait, waits_are_kept_between_a_quarter_second_and_a_minute)
{
    struct Case {
        uint64_t due, now, wait;
    };
    for (auto [due, now, wait] : { Case { 1'100, 1'000, 250 }, Case { 900, 1'000, 250 }, Case { 1'000, 1'000, 250 },
             Case { 5'000, 1'000, 4'000 }, Case { 61'000, 1'000, 60'000 }, Case { 10'000'000, 1'000, 60'000 } }) {
        SCOPED_TRACE(testing::Message() << "due " << due << " now " << now);
        EXPECT_EQ(schedule_wait(due, now), std::chrono::milliseconds(wait));
    }
}

// The front end's unread count against what the back end announced itself.
TEST(UnreadIndicators, the_count_moves_the_announced_notices_and_the_click)
{
    struct Case {
        const char* name;
        uint32_t old_count, announced, count;
        bool click;
        uint32_t announced_after;
        bool click_after;
        bool flipped;
    };
    const std::vector<Case> cases = {
        { "the same count changes nothing", 3, 2, 3, true, 2, true, false },
        { "the same count, click clear", 3, 2, 3, false, 2, false, false },
        { "a rise beyond the announced arms the click", 0, 1, 3, false, 0, true, true },
        { "a rise the back end announced does not", 0, 1, 1, false, 0, false, true },
        { "a rise smaller than the announced lowers it", 0, 5, 2, false, 3, false, true },
        { "a rise from non-zero keeps the bell", 2, 0, 4, false, 0, true, false },
        { "a fall clears the announced, the click stays", 5, 4, 2, true, 0, true, false },
        { "a fall keeps a clear click clear", 5, 4, 2, false, 0, false, false },
        { "zero clears both", 5, 4, 0, true, 0, false, true },
        { "zero again changes nothing visible", 0, 0, 0, false, 0, false, false },
        { "a rise to the largest count", 0, 0, UINT32_MAX, false, 0, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UNREAD_NOTIFICATIONS.store(c.old_count);
        HAS_UNREAD_NOTIFICATIONS.store(c.old_count != 0);
        ANNOUNCED_UNREAD.store(c.announced);
        OPEN_NOTIF_CENTER_ON_CLICK.store(c.click);
        EXPECT_EQ(set_unread_notifications(c.count), c.flipped);
        EXPECT_EQ(UNREAD_NOTIFICATIONS.load(), c.count);
        EXPECT_EQ(ANNOUNCED_UNREAD.load(), c.announced_after);
        EXPECT_EQ(OPEN_NOTIF_CENTER_ON_CLICK.load(), c.click_after);
        EXPECT_EQ(HAS_UNREAD_NOTIFICATIONS.load(), c.count != 0);
    }
    reset_indicators();
}

// An alarm's announcement set the bell; the front end's count then catches up.
TEST(UnreadIndicators, an_announced_bell_is_not_flipped_again_by_the_count)
{
    reset_indicators();
    HAS_UNREAD_NOTIFICATIONS.store(true);
    ANNOUNCED_UNREAD.store(1);
    OPEN_NOTIF_CENTER_ON_CLICK.store(true);
    EXPECT_FALSE(set_unread_notifications(1));
    EXPECT_EQ(ANNOUNCED_UNREAD.load(), 0u);
    EXPECT_TRUE(OPEN_NOTIF_CENTER_ON_CLICK.load()) << "the alarm's own arming stays";
    reset_indicators();
}

TEST(NotificationSettings, the_first_installed_settings_program_is_started)
{
    using Argv = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<std::string> installed;
        std::optional<std::string> broken;
        std::vector<Argv> tried;
        std::optional<std::string> error;
    };
    const Argv gnome { "gnome-control-center", "notifications" };
    const Argv kcmshell { "kcmshell5", "kcm_notifications" };
    const Argv systemsettings { "systemsettings", "kcm_notifications" };
    const std::vector<Case> cases = {
        { "GNOME", { "gnome-control-center", "systemsettings" }, std::nullopt, { gnome }, std::nullopt },
        { "KDE's module shell", { "kcmshell5" }, std::nullopt, { gnome, kcmshell }, std::nullopt },
        { "KDE's settings", { "systemsettings" }, std::nullopt, { gnome, kcmshell, systemsettings }, std::nullopt },
        { "none", {}, std::nullopt, { gnome, kcmshell, systemsettings }, "no notification settings program was found" },
        { "a start that fails is the answer", { "gnome-control-center", "kcmshell5" }, "gnome-control-center", { gnome },
            "Failed to execute child process (Permission denied)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Argv> tried;
        auto start = [&](const Argv& argv) -> tl::expected<void, platform::StartFailure> {
            tried.push_back(argv);
            if (c.broken == argv[0])
                return tl::unexpected(platform::StartFailure { "Failed to execute child process (Permission denied)", false });
            if (std::find(c.installed.begin(), c.installed.end(), argv[0]) == c.installed.end())
                return tl::unexpected(platform::StartFailure { "not found", true });
            return {};
        };
        auto opened = open_notification_settings(start);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(opened.has_value(), !c.error);
        if (c.error && !opened) {
            EXPECT_EQ(opened.error(), *c.error);
        }
    }
}

TEST(NotificationSettings, a_missing_program_is_told_apart_from_a_failed_start)
{
    auto missing = platform::start_program({ "trovane-no-such-program-here" });
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_TRUE(platform::start_program({ "true" }));
}

} // namespace
} // namespace alerts
