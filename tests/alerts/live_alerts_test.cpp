#include "../support/test_app.h"
#include "alerts/alert.h"
#include "host/headless/headless_backend.h"

#include <gtest/gtest.h>

namespace alerts {
namespace {

class LiveAlerts : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        auto headless = std::make_unique<host::HeadlessBackend>(std::vector<host::Monitor> { test_support::full_hd_monitor() }, false);
        backend = headless.get();
        options.backend = std::move(headless);
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        state = app->state().get<AlertState>();
        state->presentation = [this] { return presentation; };
        for (const char* name : { "alert-changed", "alert-gone", "notif-delivered" }) {
            app->events().listen_native(
                name, [this](const std::string& event, const Json& payload) { events.emplace_back(event, payload); });
        }
    }

    AlertItem alert(std::string id, uint64_t auto_ms = 0)
    {
        AlertItem item;
        item.id = std::move(id);
        item.source = "alarms";
        item.body = "cuerpo " + item.id;
        item.auto_ms = auto_ms;
        item.at_ms = clock->now_ms();
        return item;
    }

    std::vector<std::string> live_ids()
    {
        std::vector<std::string> ids;
        for (const auto& item : alert_list(*app))
            ids.push_back(item.id);
        return ids;
    }

    std::vector<Json> gone()
    {
        std::vector<Json> out;
        for (const auto& [event, payload] : events) {
            if (event == "alert-gone")
                out.push_back(payload);
        }
        return out;
    }

    size_t count(const std::string& name)
    {
        size_t found = 0;
        for (const auto& [event, payload] : events)
            found += event == name;
        return found;
    }

    void advance(uint64_t ms)
    {
        clock->advance(std::chrono::milliseconds(ms));
        app->loop().drain();
    }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(1'000'000);
    host::HeadlessBackend* backend = nullptr;
    PresentationState presentation;
    std::vector<std::pair<std::string, Json>> events;
    // Last, so that the work its loop drains when it goes still finds what it reports to.
    std::unique_ptr<host::App> app;
    std::shared_ptr<AlertState> state;
};

Json gone_of(std::string id, std::string reason)
{
    return Json { { "id", std::move(id) }, { "reason", std::move(reason) } };
}

TEST_F(LiveAlerts, replacement_by_id_and_by_group)
{
    show_alert(*app, alert("a"));
    auto grouped = alert("b");
    grouped.source = "sendto";
    grouped.group = "t1";
    show_alert(*app, grouped);
    show_alert(*app, alert("a"));
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "b", "a" }));
    auto other = alert("c");
    other.source = "sendto";
    other.group = "t1";
    show_alert(*app, other);
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(gone(), (std::vector<Json> { gone_of("a", "replaced"), gone_of("b", "replaced") }));
    app->loop().drain();
    // A burst of changes is announced once, with the list of its moment.
    ASSERT_EQ(count("alert-changed"), 1u);
    EXPECT_EQ(events.back().second.size(), 2u);
}

TEST_F(LiveAlerts, past_the_cap_the_oldest_alerts_leave_as_overflow)
{
    for (size_t index = 0; index < MAX_LIVE_ALERTS + 3; ++index)
        show_alert(*app, alert("a" + std::to_string(index)));
    auto ids = live_ids();
    ASSERT_EQ(ids.size(), MAX_LIVE_ALERTS);
    EXPECT_EQ(ids.front(), "a3");
    EXPECT_EQ(ids.back(), "a" + std::to_string(MAX_LIVE_ALERTS + 2));
    EXPECT_EQ(gone(), (std::vector<Json> { gone_of("a0", "overflow"), gone_of("a1", "overflow"), gone_of("a2", "overflow") }));
}

TEST_F(LiveAlerts, presentation_turns_a_card_into_an_insisting_banner)
{
    presentation.on = true;
    auto card = alert("card");
    card.blocking = true;
    EXPECT_EQ(show_alert(*app, card), (AlertFlags { true, false, false }));
    auto omega = alert("omega");
    omega.omega = true;
    EXPECT_EQ(show_alert(*app, omega), (AlertFlags { true, true, true }));
    auto live = alert_list(*app);
    EXPECT_FALSE(live[0].blocking);
    EXPECT_EQ(live[1].omega_hold_s, OMEGA_HOLD_S);
    std::vector<std::string> rungs;
    for (const auto& [event, payload] : events) {
        if (event == "notif-delivered")
            rungs.push_back(payload["rung"]);
    }
    EXPECT_EQ(rungs, (std::vector<std::string> { "insist", "omega" }));
}

TEST_F(LiveAlerts, a_game_holds_alerts_until_it_ends)
{
    show_alert(*app, alert("a", 6000));
    presentation = presentation_state_of(std::nullopt, 0, false, true, PresentationKind::Game);
    auto held = alert("a", 6000);
    held.blocking = true;
    show_alert(*app, held);
    auto omega = alert("o");
    omega.omega = true;
    show_alert(*app, omega);
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "a", "o" }));
    EXPECT_EQ(alert_live_count(*app), 3u);
    // Holding cancelled the live alert's auto-dismiss.
    advance(7000);
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "a", "o" }));

    release_held_alerts(*app);
    EXPECT_EQ(alert_live_count(*app), 3u);
    // The game ended while manual mode is on.
    presentation = presentation_state_of(clock->now_ms(), clock->now_ms(), false, true, PresentationKind::Nothing);
    release_held_alerts(*app);
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "o", "a" }));
    // Still presenting: the released card comes out as a banner.
    EXPECT_FALSE(alert_list(*app)[1].blocking);
    EXPECT_TRUE(alert_list(*app)[1].sticky);
    size_t changes = count("alert-gone");
    release_held_alerts(*app);
    EXPECT_EQ(count("alert-gone"), changes);
}

TEST_F(LiveAlerts, held_alerts_replace_each_other_and_come_out_as_the_mode_then_says)
{
    presentation = presentation_state_of(std::nullopt, 0, true, true, PresentationKind::Game);
    auto first = alert("a");
    first.body = "primero";
    first.blocking = true;
    show_alert(*app, first);
    auto grouped = alert("g1");
    grouped.source = "sendto";
    grouped.group = "t";
    show_alert(*app, grouped);
    auto again = alert("a");
    again.body = "segundo";
    again.blocking = true;
    show_alert(*app, again);
    auto regrouped = alert("g2");
    regrouped.source = "sendto";
    regrouped.group = "t";
    show_alert(*app, regrouped);
    EXPECT_TRUE(alert_list(*app).empty());
    EXPECT_EQ(alert_live_count(*app), 2u);

    // Defer turned off and nothing else in force: the card comes out as a card.
    presentation = presentation_state_of(std::nullopt, 0, false, false, PresentationKind::Game);
    release_held_alerts(*app);
    auto live = alert_list(*app);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].body, "segundo");
    EXPECT_TRUE(live[0].blocking);
    EXPECT_EQ(live[1].id, "g2");
    EXPECT_TRUE(gone().empty());
}

TEST_F(LiveAlerts, dismissing_a_held_alert_keeps_it_from_coming_out)
{
    presentation = presentation_state_of(std::nullopt, 0, false, true, PresentationKind::Game);
    show_alert(*app, alert("a"));
    dismiss_alert(*app, "a", "dismiss");
    EXPECT_EQ(alert_live_count(*app), 0u);
    presentation = {};
    release_held_alerts(*app);
    EXPECT_TRUE(alert_list(*app).empty());
}

TEST_F(LiveAlerts, auto_dismiss_follows_the_latest_arming)
{
    show_alert(*app, alert("a", 6000));
    advance(3000);
    show_alert(*app, alert("a", 6000));
    advance(3000);
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "a" }));
    advance(3000);
    EXPECT_TRUE(live_ids().empty());
    EXPECT_EQ(gone().back(), gone_of("a", "auto"));

    show_alert(*app, alert("b", 6000));
    advance(2000);
    dismiss_alert(*app, "b", "click");
    show_alert(*app, alert("b", 0));
    advance(10000);
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "b" }));
    EXPECT_EQ(gone().back(), gone_of("b", "click"));
}

TEST_F(LiveAlerts, an_omega_alert_with_auto_dismiss_stays_until_accepted)
{
    auto omega = alert("o", 10000);
    omega.omega = true;
    show_alert(*app, omega);
    advance(60000);
    EXPECT_EQ(live_ids(), (std::vector<std::string> { "o" }));
    EXPECT_EQ(alert_list(*app)[0].auto_ms, 0u);
}

TEST_F(LiveAlerts, dismissing_an_unknown_id_still_announces)
{
    dismiss_alert(*app, "nobody", "click");
    app->loop().drain();
    EXPECT_EQ(gone(), (std::vector<Json> { gone_of("nobody", "click") }));
    EXPECT_EQ(count("alert-changed"), 1u);
}

TEST_F(LiveAlerts, fallback_notifies_the_newest_alert_with_a_title)
{
    auto& notifier = static_cast<platform::RecordingNotifier&>(backend->notifier());
    EXPECT_FALSE(send_os_notification_fallback(*app));
    auto first = alert("a");
    first.notify_fallback = "Alarma";
    show_alert(*app, first);
    show_alert(*app, alert("b"));
    EXPECT_TRUE(send_os_notification_fallback(*app));
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].title, "Alarma");
    EXPECT_EQ(notifier.shown()[0].body, "cuerpo a");
}

TEST_F(LiveAlerts, dropdown_rows_answer_the_previous_count)
{
    EXPECT_EQ(set_alert_dropdown_rows(*app, "alert", 0), 0u);
    EXPECT_EQ(set_alert_dropdown_rows(*app, "alert", 2), 0u);
    EXPECT_EQ(set_alert_dropdown_rows(*app, "alert", 4), 2u);
    EXPECT_EQ(alert_dropdown_rows(*app, "alert"), 4u);
    EXPECT_EQ(set_alert_dropdown_rows(*app, "alert", 0), 4u);
    EXPECT_EQ(alert_dropdown_rows(*app, "alert"), 0u);
}

} // namespace
} // namespace alerts
