/*
 * Checks how the manual switch, two settings and the front window combine into one presentation
 * state. The rule tests pass plain values to pure functions; the fixture tests run a test app with
 * a hand-driven clock and a settable front-window source. Changes come back as
 * "presentation-changed" payloads collected in `changes` and as a count of tray rebuilds, so a
 * test acts, advances the clock and then compares both. The settings and the last finding live in
 * process-wide atomics shared with the code under test, which is why they are reset around each
 * fixture test.
 */
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "alerts/alert.h"
#include "alerts/presentation.h"
#include "platform/front_window.h"

#include <fstream>
#include <gtest/gtest.h>

namespace alerts {
namespace {

using platform::FrontWindow;
constexpr auto Nothing = PresentationKind::Nothing;
constexpr auto Fullscreen = PresentationKind::Fullscreen;
constexpr auto Game = PresentationKind::Game;

TEST(PresentationRules, settings_and_what_is_seen_decide_auto_on_and_defers)
{
    // The first three fields are inputs, the last three the expected result. With deferring alone
    // switched on, a game sets `automatic` and `on` as well as `defers`, although `auto_detect` is
    // false.
    struct Case {
        bool auto_detect, defer_in_games;
        PresentationKind seen;
        bool automatic, on, defers;
    };
    const Case cases[] = {
        { false, false, Fullscreen, false, false, false },
        { false, false, Game, false, false, false },
        { true, false, Nothing, false, false, false },
        { true, false, Fullscreen, true, true, false },
        { true, false, Game, true, true, false },
        // Deferring in games alone: a game counts, a video does not.
        { false, true, Game, true, true, true },
        { false, true, Fullscreen, false, false, false },
        { true, true, Game, true, true, true },
        { true, true, Fullscreen, true, true, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message() << each.auto_detect << each.defer_in_games << presentation_kind_text(each.seen));
        // Passing nullopt as the manual start means manual mode is off, so the time 1000 plays no
        // part and whatever is on comes from the settings and the seen kind.
        auto state = presentation_state_of(std::nullopt, 1000, each.auto_detect, each.defer_in_games, each.seen);
        EXPECT_EQ(state.automatic, each.automatic);
        EXPECT_EQ(state.on, each.on);
        EXPECT_EQ(state.defers, each.defers);
        EXPECT_FALSE(state.manual);
        EXPECT_EQ(state.manual_left_ms, 0u);
        EXPECT_EQ(state.seen, each.seen);
    }
}

TEST(PresentationRules, manual_mode_counts_down_to_its_two_hour_limit)
{
    struct Case {
        uint64_t since, now;
        bool manual;
        uint64_t left;
    };
    // The time left is 7'200'000 minus the elapsed time: 65'000 - 5000 = 60'000 elapsed leaves
    // 7'140'000. The limit itself is already outside: 7'199'999 elapsed leaves 1 ms, 7'200'000
    // ends the mode.
    const Case cases[] = {
        { 5000, 5000, true, 7'200'000 },
        { 5000, 65'000, true, 7'140'000 },
        { 5000, 5000 + 7'199'999, true, 1 },
        { 5000, 5000 + 7'200'000, false, 0 },
        // A clock that went back counts as no time elapsed.
        { 5000, 10, true, 7'200'000 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.now);
        auto state = presentation_state_of(each.since, each.now, false, false, Nothing);
        EXPECT_EQ(state.manual, each.manual);
        // Both settings are off and nothing is seen, so `on` has to follow `manual` alone.
        EXPECT_EQ(state.on, each.manual);
        EXPECT_EQ(state.manual_left_ms, each.left);
    }
}

TEST(PresentationRules, state_record_keeps_its_keys_in_order)
{
    // A start of 0 is a real start, unlike nullopt: 1000 ms later 7'199'000 are left. Manual and
    // automatic mode hold at the same time here, because the game counts through `defer_in_games`.
    auto state = presentation_state_of(0, 1000, false, true, Game);
    // Comparing the dumped text pins the order of the keys, which a field-by-field check would not
    // notice.
    EXPECT_EQ(to_json(state).dump(),
        R"({"manual":true,"auto":true,"on":true,"manual_left_ms":7199000,"auto_detect":false,"seen":"game","defer_in_games":true,"defers":true})");
}

TEST(PresentationRules, our_own_full_screen_widget_hides_what_the_desktop_reports)
{
    // The second argument counts our own full-screen widgets. Zero lets the desktop's answer
    // through; 1 and 2 both turn it into Nothing, whether it was Fullscreen or Game.
    EXPECT_EQ(kind_of_front_window(FrontWindow::Ordinary, 0), Nothing);
    EXPECT_EQ(kind_of_front_window(FrontWindow::Fullscreen, 0), Fullscreen);
    EXPECT_EQ(kind_of_front_window(FrontWindow::Game, 0), Game);
    EXPECT_EQ(kind_of_front_window(FrontWindow::Fullscreen, 1), Nothing);
    EXPECT_EQ(kind_of_front_window(FrontWindow::Game, 2), Nothing);
}

TEST(PresentationRules, a_setting_reads_false_unless_stored_as_a_boolean)
{
    struct Case {
        std::optional<std::string_view> text;
        bool expected;
    };
    // The flag has to be a JSON true inside the "data" object. A flag at the top level, the string
    // "true", the number 1, broken text and a missing file all read as false instead of failing.
    const Case cases[] = {
        { std::nullopt, false },
        { "", false },
        { "not json", false },
        { R"([true])", false },
        { R"({"presentationAutoDetect":true})", false },
        { R"({"data":[]})", false },
        { R"({"data":{}})", false },
        { R"({"data":{"presentationAutoDetect":"true"}})", false },
        { R"({"data":{"presentationAutoDetect":1}})", false },
        { R"({"data":{"presentationAutoDetect":null}})", false },
        { R"({"data":{"presentationAutoDetect":false}})", false },
        { R"({"data":{"presentationAutoDetect":true}})", true },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text.value_or("(no file)"));
        EXPECT_EQ(read_presentation_flag(each.text, "presentationAutoDetect"), each.expected);
    }
}

// Runs the presentation code in a test app, with the front window, the own-widget count and the
// tray rebuild replaced by members a test can set or read.
class Presentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        AUTO_DETECT.store(false);
        DEFER_IN_GAMES.store(false);
        SEEN_KIND.store(Nothing);
        LAST_SIGNAL.store(0);
        // Manual mode is switched off before the listener and the tray hook are installed, so an
        // announcement from this reset could not reach `changes` or `tray_rebuilds`.
        set_presentation_manual(*app, false);
        watch = app->state().get<PresentationWatch>();
        ASSERT_TRUE(watch);
        {
            // The hooks are swapped under the watch's own lock because they are part of its shared
            // state. The lambdas read the fixture's members at call time, so a test can change
            // `own_fullscreen` midway.
            std::lock_guard lock(watch->lock);
            watch->source = source;
            watch->own_fullscreen_widgets = [this] { return own_fullscreen; };
            watch->rebuild_tray = [this](host::App&) { ++tray_rebuilds; };
        }
        alert_state = app->state().get<AlertState>();
        // Ties the alerts to this app's presentation state; holding a card back during a game
        // depends on the `defers` value read here.
        alert_state->presentation = [this] { return presentation_state(*app); };
        app->events().listen_native(
            "presentation-changed", [this](const std::string&, const Json& payload) { changes.push_back(payload); });
    }

    void TearDown() override
    {
        AUTO_DETECT.store(false);
        DEFER_IN_GAMES.store(false);
        SEEN_KIND.store(Nothing);
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so `app` may still be null
        // here.
        if (app)
            set_presentation_manual(*app, false);
    }

    // Moves the clock and then runs what has come due. Calling `clock->set` alone moves the time
    // but runs nothing, and `advance(0)` runs work that is already overdue.
    void advance(uint64_t ms)
    {
        clock->advance(std::chrono::milliseconds(ms));
        app->loop().drain();
    }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(50'000'000);
    std::shared_ptr<platform::FixedFrontWindowSource> source = std::make_shared<platform::FixedFrontWindowSource>();
    size_t own_fullscreen = 0;
    int tray_rebuilds = 0;
    std::vector<Json> changes;
    // Members are destroyed in reverse order, so the app goes before the counters and the list
    // that its callbacks write to.
    std::unique_ptr<host::App> app;
    std::shared_ptr<PresentationWatch> watch;
    std::shared_ptr<AlertState> alert_state;
};

TEST_F(Presentation, manual_mode_ends_at_two_hours_for_every_reader_and_auto_off_announces)
{
    uint64_t start = clock->now_ms();
    set_presentation_manual(*app, true);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0]["manual"]);
    EXPECT_EQ(changes[0]["manual_left_ms"], 7'200'000u);
    EXPECT_EQ(tray_rebuilds, 1);

    // The clock moves without a drain, so no check has run yet. The state must work out the end
    // from the time alone, and reading it must not announce anything.
    clock->set(start + 7'200'000);
    auto state = presentation_state(*app);
    EXPECT_FALSE(state.manual);
    EXPECT_FALSE(state.on);
    EXPECT_EQ(state.manual_left_ms, 0u);
    EXPECT_EQ(changes.size(), 1u);

    // The overdue 30-second check finds it over and says so once.
    advance(0);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[1]["manual"]);
    EXPECT_EQ(tray_rebuilds, 2);
    advance(120'000);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(Presentation, turning_manual_mode_on_again_keeps_its_start)
{
    set_presentation_manual(*app, true);
    advance(60'000);
    // A second turn-on neither restarts the two hours nor announces: 7'200'000 - 60'000 =
    // 7'140'000 remain. The doubled turn-off below is silent in the same way.
    set_presentation_manual(*app, true);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(presentation_state(*app).manual_left_ms, 7'140'000u);
    set_presentation_manual(*app, false);
    set_presentation_manual(*app, false);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[1]["on"]);
}

TEST_F(Presentation, only_the_latest_turn_on_announces_the_expiry)
{
    uint64_t start = clock->now_ms();
    set_presentation_manual(*app, true);
    advance(10'000);
    set_presentation_manual(*app, false);
    advance(10'000);
    set_presentation_manual(*app, true);
    ASSERT_EQ(changes.size(), 3u);
    // Two hours after the first turn-on the second one still runs.
    advance(start + 7'200'000 - clock->now_ms());
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_TRUE(presentation_state(*app).manual);
    advance(30'000);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_FALSE(changes[3]["manual"]);
}

TEST_F(Presentation, settings_announce_only_when_they_change)
{
    // Setting a value that is already stored returns false and sends nothing. The payloads below
    // are snapshots: the first still shows `defer_in_games` false, although it is true by the time
    // it is examined.
    EXPECT_FALSE(set_presentation_auto_detect(*app, false));
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(set_presentation_auto_detect(*app, true));
    EXPECT_TRUE(set_defer_alerts_in_games(*app, true));
    EXPECT_FALSE(set_defer_alerts_in_games(*app, true));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0]["auto_detect"]);
    EXPECT_FALSE(changes[0]["defer_in_games"]);
    EXPECT_TRUE(changes[1]["defer_in_games"]);
    EXPECT_EQ(tray_rebuilds, 2);
}

TEST_F(Presentation, watcher_announces_a_change_of_kind_only)
{
    start_presentation_watcher(*app);
    source->set(FrontWindow::Fullscreen);
    // Both settings off: the desktop is not asked and nothing is seen.
    advance(5000);
    EXPECT_TRUE(changes.empty());
    // Zero is the value left by SetUp. A reading is stored as the enum value plus one, so it
    // differs from zero even for an enumerator of value 0.
    EXPECT_EQ(LAST_SIGNAL.load(), 0u);

    // Stored directly and not through `set_presentation_auto_detect`, which would announce by
    // itself; the event counted below therefore comes from the watcher.
    AUTO_DETECT.store(true);
    advance(5000);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["seen"], "fullscreen");
    EXPECT_TRUE(changes[0]["auto"]);
    EXPECT_TRUE(changes[0]["on"]);
    EXPECT_FALSE(changes[0]["defers"]);
    EXPECT_EQ(LAST_SIGNAL.load(), static_cast<uint64_t>(FrontWindow::Fullscreen) + 1);
    advance(5000);
    EXPECT_EQ(changes.size(), 1u);

    // An unreadable desktop keeps the last finding.
    source->set(std::nullopt);
    advance(5000);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(SEEN_KIND.load(), Fullscreen);

    // The desktop reports Fullscreen once more, so the switch to "nothing" can come only from our
    // own widget.
    source->set(FrontWindow::Fullscreen);
    own_fullscreen = 1;
    advance(5000);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1]["seen"], "nothing");
    EXPECT_FALSE(changes[1]["on"]);
    own_fullscreen = 0;

    // Deferring alone is enough for the watcher to look at the desktop.
    AUTO_DETECT.store(false);
    DEFER_IN_GAMES.store(true);
    source->set(FrontWindow::Game);
    advance(5000);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2]["seen"], "game");
    EXPECT_TRUE(changes[2]["defers"]);

    // Both settings cleared: reset to nothing and announced once.
    DEFER_IN_GAMES.store(false);
    advance(5000);
    advance(5000);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[3]["seen"], "nothing");
    EXPECT_EQ(tray_rebuilds, 4);
}

TEST_F(Presentation, turning_defer_off_during_a_game_releases_held_alerts_at_once)
{
    start_presentation_watcher(*app);
    DEFER_IN_GAMES.store(true);
    source->set(FrontWindow::Game);
    advance(5000);
    // A card is held back only while `defers` is true, so the rest of the test rests on this.
    ASSERT_TRUE(presentation_state(*app).defers);
    AlertItem card;
    card.id = "card";
    card.source = "alarms";
    card.body = "a la hora";
    card.blocking = true;
    card.at_ms = clock->now_ms();
    show_alert(*app, card);
    EXPECT_TRUE(alert_list(*app).empty());

    // Manual mode on top of a game does not let the card out; deferring still wins.
    set_presentation_manual(*app, true);
    EXPECT_TRUE(alert_list(*app).empty());
    // The list is read straight after this call, with no clock step or drain between, so the
    // release has to happen inside the call.
    set_defer_alerts_in_games(*app, false);
    auto live = alert_list(*app);
    ASSERT_EQ(live.size(), 1u);
    // Manual mode still on: the card comes out as an insisting banner.
    EXPECT_FALSE(live[0].blocking);
    EXPECT_TRUE(live[0].sticky);
    EXPECT_FALSE(changes.back()["defers"]);
}

TEST_F(Presentation, settings_come_from_the_device_store_file)
{
    shell_test::TempFolder folder("trovane-presentation-");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded. "yes" is not a boolean and reads as false.
    std::ofstream(folder.path() / "device.json") << R"({"data":{"presentationAutoDetect":true,"deferAlertsInGames":"yes"}})";
    load_presentation_settings(*app, folder.path());
    EXPECT_TRUE(AUTO_DETECT.load());
    EXPECT_FALSE(DEFER_IN_GAMES.load());

    std::filesystem::remove(folder.path() / "device.json");
    // A directory with the file's name cannot be read as a file. The setting must drop to false
    // and not keep the true loaded before.
    std::filesystem::create_directory(folder.path() / "device.json");
    load_presentation_settings(*app, folder.path());
    EXPECT_FALSE(AUTO_DETECT.load());

    // Set to true first, so that false afterwards proves that loading without a folder writes the
    // setting. None of the three loads announces a change.
    AUTO_DETECT.store(true);
    load_presentation_settings(*app, std::nullopt);
    EXPECT_FALSE(AUTO_DETECT.load());
    EXPECT_TRUE(changes.empty());
}

} // namespace
} // namespace alerts
