/*
 * Checks the commands that set and report presentation mode, by their answers and by the
 * presentation-changed events they cause. SetUp resets the shared alerts flags, gives the app a
 * clock that the test moves by hand, and collects event payloads in `changes`. Calls go to the
 * handler, wait for the answer and then drain the app's loop, so the events can be counted
 * straight afterwards.
 */
#include "../support/test_app.h"
#include "alerts/presentation.h"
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

class PresentationCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        // These flags live outside the app and would carry over from an earlier test, so they are
        // set to known values here and the switches are turned off again in TearDown.
        alerts::AUTO_DETECT.store(false);
        alerts::DEFER_IN_GAMES.store(false);
        alerts::SEEN_KIND.store(alerts::PresentationKind::Nothing);
        alerts::set_presentation_manual(*app, false);
        // Registered after the resets above, so an event caused by them is not counted in
        // `changes`.
        app->events().listen_native(
            "presentation-changed", [this](const std::string&, const Json& payload) { changes.push_back(payload); });
    }

    void TearDown() override
    {
        alerts::AUTO_DETECT.store(false);
        alerts::DEFER_IN_GAMES.store(false);
        if (app)
            alerts::set_presentation_manual(*app, false);
    }

    Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(invoke_handler(recorded.message));
        auto answer = recorded.wait();
        // Runs what the command left on the loop before the test looks at `changes`.
        app->loop().drain();
        return answer;
    }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(9'000'000);
    std::vector<Json> changes;
    std::unique_ptr<host::App> app;
};

TEST_F(PresentationCommands, a_missing_or_odd_on_changes_nothing)
{
    // For each setter, a missing `on` and a 1 in place of true must both be refused; a number is
    // not converted to a boolean.
    for (const char* command : { "set_presentation_mode", "set_presentation_auto_detect", "set_defer_alerts_in_games" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(call(command, Json::object()), failed(missing_key("on", command)));
        EXPECT_EQ(
            call(command, Json { { "on", 1 } }), failed(invalid_args("on", command, "invalid type: integer `1`, expected a boolean")));
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(alerts::presentation_state(*app).on);
}

TEST_F(PresentationCommands, the_setters_change_what_presentation_state_answers)
{
    auto fresh = call("presentation_state", Json::object());
    EXPECT_EQ(fresh,
        ok(Json::parse(
            R"({"manual":false,"auto":false,"on":false,"manual_left_ms":0,"auto_detect":false,"seen":"nothing","defer_in_games":false,"defers":false})")));

    EXPECT_EQ(call("set_presentation_mode", Json { { "on", true } }), ok(nullptr));
    EXPECT_EQ(call("set_presentation_auto_detect", Json { { "on", true } }), ok(nullptr));
    // Repeats the value already set. It still answers ok but adds no event, which is why four
    // setter calls give three changes at the end.
    EXPECT_EQ(call("set_presentation_auto_detect", Json { { "on", true } }), ok(nullptr));
    EXPECT_EQ(call("set_defer_alerts_in_games", Json { { "on", true } }), ok(nullptr));
    // Moves the clock from 9,000,000 to 9,061,000 ms. The manual mode was switched on for
    // 7,200,000 ms, two hours, so 7,200,000 - 61,000 = 7,139,000 ms must be left.
    clock->set(clock->now_ms() + 61'000);
    auto state = call("presentation_state", Json::object());
    ASSERT_TRUE(state.ok);
    EXPECT_TRUE(state.value["manual"]);
    EXPECT_TRUE(state.value["auto_detect"]);
    EXPECT_TRUE(state.value["defer_in_games"]);
    EXPECT_EQ(state.value["manual_left_ms"], 7'139'000u);
    EXPECT_EQ(changes.size(), 3u);
}

} // namespace
} // namespace cmd
