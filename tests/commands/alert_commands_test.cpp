#include "../support/test_app.h"
#include "alerts/alarms.h"
#include "alerts/alert.h"
#include "commands/command.h"
#include "recorded_call.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

class AlertCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
        for (const char* name : { "alert-changed", "alert-gone", "alert-action" }) {
            app->events().listen_native(
                name, [this](const std::string& event, const Json& payload) { events.emplace_back(event, payload); });
        }
    }

    Answer call(const std::string& command, Json payload, std::string label = "main")
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        recorded.message.window_label = std::move(label);
        EXPECT_TRUE(invoke_handler(recorded.message));
        auto answer = recorded.wait();
        app->loop().drain();
        return answer;
    }

    Json preview(Json changes = Json::object())
    {
        Json payload { { "body", "Reunión" }, { "note", "prueba" }, { "sticky", false }, { "blocking", false }, { "omega", false },
            { "actions", Json::array() }, { "menus", Json::array() } };
        payload.update(changes);
        return payload;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& [event, payload] : events)
            out.push_back(event);
        return out;
    }

    std::vector<std::pair<std::string, Json>> events;
    // Last, so that the work its loop drains when it goes still finds what it reports to.
    std::unique_ptr<host::App> app;
};

TEST_F(AlertCommands, arguments_are_checked_before_anything_changes)
{
    struct Case {
        std::string command;
        Json payload;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "alert_dismiss", Json { { "id", "a" }, { "reason", 5 } },
            invalid_args("reason", "alert_dismiss", "invalid type: integer `5`, expected a string") },
        { "alert_dismiss", Json::object(), missing_key("id", "alert_dismiss") },
        { "alert_menu", Json { { "items", -1 } }, invalid_args("items", "alert_menu", "invalid value: integer `-1`, expected u64") },
        { "alert_menu", Json { { "items", 2.5 } },
            invalid_args("items", "alert_menu", "invalid type: floating point `2.5`, expected u64") },
        { "alert_action", Json { { "id", "a" } }, missing_key("action", "alert_action") },
        { "set_alerts_on_all_screens", Json { { "on", "yes" } },
            invalid_args("on", "set_alerts_on_all_screens", "invalid type: string \"yes\", expected a boolean") },
        { "alert_preview", preview({ { "menus", Json::array({ Json::array({ "snooze" }) }) } }),
            invalid_args("menus", "alert_preview", "invalid length 1, expected struct AlertMenu with 2 elements") },
        { "alert_preview", preview({ { "menus", Json::array({ Json { { "action", "snooze" } } }) } }),
            invalid_args("menus", "alert_preview", "missing field `options`") },
        { "alert_preview", preview({ { "omega", nullptr } }),
            invalid_args("omega", "alert_preview", "invalid type: null, expected a boolean") },
        { "set_alarms", Json { { "items", Json::object() } },
            invalid_args("items", "set_alarms", "invalid type: map, expected a sequence") },
        { "set_alarms", Json::object(), missing_key("items", "set_alarms") },
        { "preview_alarm_sound", Json::object(), missing_key("sound", "preview_alarm_sound") },
        { "dismiss_alarm", Json { { "id", 3 } }, invalid_args("id", "dismiss_alarm", "invalid type: integer `3`, expected a string") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command + " " + test.payload.dump());
        EXPECT_EQ(call(test.command, test.payload), failed(test.error));
    }
    EXPECT_TRUE(alerts::alert_list(*app).empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(AlertCommands, preview_levels_follow_their_flags)
{
    EXPECT_EQ(call("alert_preview", preview()), ok(nullptr));
    auto soft = alerts::alert_list(*app).at(0);
    EXPECT_EQ(soft.id, "preview");
    EXPECT_EQ(soft.auto_ms, 6000u);
    EXPECT_FALSE(soft.sticky);

    auto menus = Json::array({ Json::array({ "snooze", Json::array({ "snooze-15m", "snooze-1h" }) }) });
    EXPECT_EQ(
        call("alert_preview", preview({ { "omega", true }, { "actions", Json::array({ "snooze" }) }, { "menus", menus } })), ok(nullptr));
    auto live = alerts::alert_list(*app);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(live[0].omega && live[0].blocking && live[0].sticky);
    EXPECT_EQ(live[0].auto_ms, 0u);
    EXPECT_EQ(live[0].menus, (std::vector<alerts::AlertMenu> { { "snooze", { "snooze-15m", "snooze-1h" } } }));
}

TEST_F(AlertCommands, an_action_dismisses_then_tells_the_raiser)
{
    alerts::AlertItem item;
    item.id = "r1";
    item.source = "tasks";
    item.body = "Reunión";
    item.round = 2;
    item.sticky = true;
    alerts::show_alert(*app, item);
    app->loop().drain();
    events.clear();

    EXPECT_EQ(call("alert_action", Json { { "id", "r1" }, { "action", "done" } }), ok(nullptr));
    EXPECT_EQ(names(), (std::vector<std::string> { "alert-gone", "alert-changed", "alert-action" }));
    EXPECT_EQ(events[0].second, (Json { { "id", "r1" }, { "reason", "action" } }));
    EXPECT_EQ(events[2].second,
        (Json { { "id", "r1" }, { "source", "tasks" }, { "action", "done" }, { "label", "Reunión" }, { "round", 2 }, { "level", "" },
            { "sound", "" } }));

    events.clear();
    EXPECT_EQ(call("alert_action", Json { { "id", "r1" }, { "action", "done" } }), ok(nullptr));
    EXPECT_TRUE(events.empty());

    call("alert_preview", preview());
    events.clear();
    EXPECT_EQ(call("alert_action", Json { { "id", "preview" }, { "action", "preview" } }), ok(nullptr));
    EXPECT_EQ(names(), (std::vector<std::string> { "alert-gone", "alert-changed" }));
}

TEST_F(AlertCommands, dismissals_take_their_reasons)
{
    EXPECT_EQ(call("alert_dismiss", Json { { "id", "a" } }), ok(nullptr));
    EXPECT_EQ(call("alert_dismiss", Json { { "id", "b" }, { "reason", nullptr } }), ok(nullptr));
    EXPECT_EQ(call("alert_dismiss", Json { { "id", "c" }, { "reason", "click" } }), ok(nullptr));
    EXPECT_EQ(call("dismiss_alarm", Json { { "id", "d" } }), ok(nullptr));
    std::vector<Json> gone;
    for (const auto& [event, payload] : events) {
        if (event == "alert-gone")
            gone.push_back(payload);
    }
    EXPECT_EQ(gone,
        (std::vector<Json> { { { "id", "a" }, { "reason", "?" } }, { { "id", "b" }, { "reason", "?" } },
            { { "id", "c" }, { "reason", "click" } }, { { "id", "d" }, { "reason", "dismiss" } } }));
}

TEST_F(AlertCommands, menu_rows_are_capped_per_window)
{
    EXPECT_EQ(call("alert_menu", Json { { "items", 9 } }, "alert"), ok(nullptr));
    EXPECT_EQ(alerts::alert_dropdown_rows(*app, "alert"), 6u);
    EXPECT_EQ(alerts::alert_dropdown_rows(*app, "alarm-block"), 0u);
    EXPECT_EQ(call("alert_menu", Json { { "items", 0 } }, "alert"), ok(nullptr));
    EXPECT_EQ(alerts::alert_dropdown_rows(*app, "alert"), 0u);
    // The popover is no alert window: nothing is stored that would resize it.
    EXPECT_EQ(call("alert_menu", Json { { "items", 3 } }, "main"), ok(nullptr));
    EXPECT_EQ(alerts::alert_dropdown_rows(*app, "main"), 0u);
}

TEST_F(AlertCommands, the_list_is_the_live_alerts)
{
    EXPECT_EQ(call("alert_list", Json::object()), ok(Json::array()));
    call("alert_preview", preview({ { "sticky", true } }));
    auto answer = call("alert_list", Json::object());
    ASSERT_TRUE(answer.ok);
    ASSERT_EQ(answer.value.size(), 1u);
    EXPECT_EQ(answer.value[0]["body"], "Reunión");
    EXPECT_EQ(answer.value[0].size(), 20u);
}

TEST_F(AlertCommands, set_alarms_keeps_the_good_items_of_a_list_with_a_bad_one_and_names_the_bad_one)
{
    auto item = [](std::string id, uint64_t at_ms) {
        return Json { { "id", id }, { "at_ms", at_ms }, { "label", "L" }, { "sound", "ping" }, { "loud", false }, { "notify", false } };
    };
    uint64_t later = app->clock().now_ms() + 3'600'000;
    EXPECT_EQ(call("set_alarms", Json { { "items", Json::array({ item("a", later) }) } }), ok(nullptr));
    Json broken = item("broken", later);
    broken.erase("notify");
    Json refused = Json::array({
        { { "index", 1 }, { "id", "broken" }, { "error", invalid_args("items", "set_alarms", "missing field `notify`") } },
        { { "index", 3 }, { "id", "?" },
            { "error", invalid_args("items", "set_alarms", "invalid type: integer `7`, expected struct ScheduledAlarm") } },
    });
    EXPECT_EQ(call("set_alarms", Json { { "items", Json::array({ item("b", later + 1), broken, item("a", later), 7 }) } }),
        ok(Json { { "refused", refused } }));
    auto alarms = app->state().get<alerts::AlarmState>();
    std::vector<std::string> agenda;
    {
        std::lock_guard lock(alarms->agenda_lock);
        for (const auto& entry : alarms->agenda)
            agenda.push_back(entry.id);
    }
    EXPECT_EQ(agenda, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(call("preview_alarm_sound", Json { { "sound", "Ping" } }), ok(nullptr));
    EXPECT_EQ(call("dismiss_alarm", Json { { "id", "nobody" } }), ok(nullptr));
}

} // namespace
} // namespace cmd
