/*
 * Drives the tray icon through the program's commands and the windows functions, then inspects
 * what the test backend's tray model ended up with. Three sources compete for the one icon: a
 * countdown title, a chosen metric and the attention bell. The atomic flags in alerts and the keys
 * in TrayBadges settle which one is drawn. Several tests also compare icon_changes() before and
 * after a call, because drawing an unchanged badge again counts as a failure.
 */
#include "../commands/recorded_call.h"
#include "../support/log_capture.h"
#include "alerts/notifications.h"
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "windows/tray_badge.h"
#include "windows/tray_icon.h"
#include "windows/tray_images.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

namespace {

using cmd::Json;
using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::invalid_args;
using cmd::testing::missing_key;
using cmd::testing::ok;
using cmd::testing::RecordedCall;

// Expected fills as 0xRRGGBB, passed to render_tray_badge to build the image a test compares with.
constexpr uint32_t MINUTES_COLOUR = 0x9678eb;
constexpr uint32_t CPU_COLOUR = 0x3884ff;
constexpr uint32_t TEMPERATURE_COLOUR = 0xeb5546;

// Adds command calls and icon comparisons to the windows fixture. The flags it resets are
// process-wide and outlive each test's app, so a value left set would change the outcome of the
// next test.
class TrayIconFacade : public windows::testing::WindowsTest {
protected:
    // The flags are cleared before the base teardown, which therefore runs with the exit no longer
    // sealed.
    void TearDown() override
    {
        alerts::TIMER_CHIME_PENDING.store(false);
        alerts::TIMER_OWNS_TRAY.store(false);
        alerts::HAS_UNREAD_NOTIFICATIONS.store(false);
        alerts::UNREAD_NOTIFICATIONS.store(0);
        alerts::ANNOUNCED_UNREAD.store(0);
        alerts::OPEN_NOTIF_CENTER_ON_CLICK.store(false);
        base::EXIT_SEALED.store(false);
        WindowsTest::TearDown();
    }

    // Sends a command by name through the program's own command table, as opposed to calling the
    // handler, so argument checks take part. It settles after the answer arrives, and callers look
    // at the icon only then.
    Answer call(const std::string& name, Json args)
    {
        RecordedCall recorded(name, std::move(args), app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << name;
        auto answer = recorded.wait();
        settle();
        return answer;
    }

    host::TrayModel& tray() { return backend->tray_model(); }
    windows::TrayBadges& badges() { return app->state().require<windows::TrayBadges>("TrayBadges"); }

    // Compares the whole pixel buffer with a fresh rendering, so number, colour and layout must
    // all agree.
    bool shows_badge(uint32_t number, uint32_t colour)
    {
        return tray().icon_rgba_size() == std::pair<uint32_t, uint32_t> { 32, 32 }
        && tray().icon_rgba() == windows::render_tray_badge(number, colour);
    }
    // Compares PNG bytes with the plain image, so it is false both while a badge is drawn and
    // while the bell shows.
    bool shows_base_icon() { return tray().icon_png() == windows::tray_image_png(false); }
};

TEST(NotifyIconImage, rgba_buffers_must_hold_whole_pixels_of_the_given_size)
{
    using Kind = windows::NotifyIconError::Kind;
    // Each case fails one check. Ten bytes leave a remainder of 2 when divided by 4, and that is
    // reported before the size is considered. Sixteen bytes are 4 pixels where 2x3 needs 6.
    struct Case {
        size_t bytes;
        uint32_t width, height;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        { 10, 1, 1, Kind::ByteCountNotDivisibleBy4,
            "The length of the `rgba` argument (10) isn't divisible by 4, making it impossible to interpret as 32bpp RGBA pixels." },
        { 16, 2, 3, Kind::DimensionsVsPixelCount,
            "The specified dimensions (2x3) don't match the number of pixels supplied by the `rgba` argument (4). For those dimensions, "
            "the "
            "expected pixel count is 6." },
        // The product is not wrapped to 32 bits.
        { 0, 65536, 65536, Kind::DimensionsVsPixelCount,
            "The specified dimensions (65536x65536) don't match the number of pixels supplied by the `rgba` argument (0). For those "
            "dimensions, the expected pixel count is 4294967296." },
    };
    // The 65536x65536 case depends on 64-bit arithmetic: wrapped to 32 bits the product would be 0
    // and would match the empty buffer.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        auto image = windows::icon_from_rgba(std::vector<uint8_t>(each.bytes), each.width, each.height);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().kind, each.kind);
        EXPECT_EQ(image.error().message, each.text);
    }
    // Two pixels in one row are accepted, and the bytes keep their RGBA order.
    auto image = windows::icon_from_rgba({ 10, 20, 30, 40, 1, 2, 3, 4 }, 2, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image->rgba, (std::vector<uint8_t> { 10, 20, 30, 40, 1, 2, 3, 4 }));
}

TEST_F(TrayIconFacade, showing_without_a_notification_area_succeeds_and_is_logged)
{
    // A missing notification area is written to the log but not returned as a failure, so the
    // caller still gets success and can show the icon later.
    tray().set_notification_area(false);
    test_support::LogCapture log;
    EXPECT_TRUE(windows::tray_icon_set_visible(*app, true));
    EXPECT_TRUE(log.contains("tray: no pude mostrar el icono: no notification area to show the tray icon in"));
    EXPECT_TRUE(windows::tray_icon_set_visible(*app, false));
    tray().set_notification_area(true);
    EXPECT_TRUE(windows::tray_icon_set_visible(*app, true));
    EXPECT_TRUE(tray().visible());
}

TEST_F(TrayIconFacade, building_the_icon_without_a_notification_area_still_succeeds)
{
    // Building must not depend on the notification area either; the model reports the icon as
    // visible even so.
    tray().set_notification_area(false);
    EXPECT_TRUE(windows::build_tray_icon(*app, { windows::TRAY_ICON_ID, "Trovane", false, false, {} }));
    EXPECT_TRUE(tray().visible());
}

TEST_F(TrayIconFacade, a_countdown_title_draws_its_badge_once_and_an_empty_one_restores_the_icon)
{
    EXPECT_EQ(call("set_tray_title", { { "title", "4:07" } }), ok(nullptr));
    EXPECT_TRUE(shows_badge(4, MINUTES_COLOUR));
    EXPECT_TRUE(alerts::TIMER_OWNS_TRAY.load());
    // Both titles come down to 4 in the minutes colour and so share a key; the counter must stay
    // where it is after the second.
    unsigned drawn = tray().icon_changes();
    EXPECT_EQ(call("set_tray_title", { { "title", "4:01" } }), ok(nullptr));
    EXPECT_EQ(tray().icon_changes(), drawn) << "the same badge was drawn again";

    // An unparsable title leaves the badge but still holds the tray title.
    EXPECT_EQ(call("set_tray_title", { { "title", "abc" } }), ok(nullptr));
    EXPECT_TRUE(shows_badge(4, MINUTES_COLOUR));
    EXPECT_TRUE(alerts::TIMER_OWNS_TRAY.load());

    // An empty title releases the icon: the plain image returns, the timer flag drops and the
    // stored key goes back to NO_BADGE_KEY, so no old badge is remembered as being on screen.
    EXPECT_EQ(call("set_tray_title", { { "title", "" } }), ok(nullptr));
    EXPECT_TRUE(shows_base_icon());
    EXPECT_FALSE(alerts::TIMER_OWNS_TRAY.load());
    EXPECT_EQ(badges().title_badge_key.load(), windows::NO_BADGE_KEY);
}

TEST_F(TrayIconFacade, the_title_belongs_to_a_pending_chime_or_a_running_timer)
{
    // While a chime is pending the command still answers ok but leaves the icon alone, so the
    // caller cannot tell from the answer that its title was ignored.
    alerts::TIMER_CHIME_PENDING.store(true);
    EXPECT_EQ(call("set_tray_title", { { "title", "9:00" } }), ok(nullptr));
    EXPECT_TRUE(shows_base_icon());
    alerts::TIMER_CHIME_PENDING.store(false);

    {
        // The braces end the lock before the next command is dispatched. That command has to look
        // at the timers to find the running one, and holding their lock here could block it.
        auto& timers = app->state().require<alerts::TimerState>("TimerState");
        std::lock_guard lock(timers.lock);
        timers.timers.push_back({ 1, alerts::TimerStatus::Running, "tea", 0, 60'000 });
    }
    EXPECT_EQ(call("set_tray_title", { { "title", "9:00" } }), ok(nullptr));
    EXPECT_TRUE(shows_base_icon());
    // The countdown's own step still draws.
    EXPECT_TRUE(windows::set_tray_title_badge(*app, "9:00"));
    EXPECT_TRUE(shows_badge(9, MINUTES_COLOUR));
}

TEST_F(TrayIconFacade, arguments_are_checked_before_anything_runs)
{
    // Arguments are decoded as a whole before the handler acts. In the second call the metric is
    // valid and only fahrenheit is wrong, yet the metric must still be Off afterwards.
    EXPECT_EQ(call("set_tray_title", Json::object()), failed(missing_key("title", "set_tray_title")));
    EXPECT_EQ(call("set_tray_metric", { { "metric", "cpu" }, { "fahrenheit", "yes" } }),
        failed(invalid_args("fahrenheit", "set_tray_metric", "invalid type: string \"yes\", expected a boolean")));
    EXPECT_EQ(call("set_tray_metric", { { "metric", 3 } }),
        failed(invalid_args("metric", "set_tray_metric", "invalid type: integer `3`, expected a string")));
    EXPECT_EQ(badges().metric.load(), windows::TrayMetric::Off);
    // A null fahrenheit is accepted like an absent one, while a string is refused.
    EXPECT_EQ(call("set_tray_metric", { { "metric", "cpu" }, { "fahrenheit", nullptr } }), ok(nullptr));
    EXPECT_EQ(badges().metric.load(), windows::TrayMetric::Cpu);
}

TEST_F(TrayIconFacade, the_chosen_metric_draws_until_a_title_or_attention_holds_the_icon)
{
    // Before the first sample the processor reads 0.
    EXPECT_EQ(call("set_tray_metric", { { "metric", "cpu" } }), ok(nullptr));
    EXPECT_TRUE(shows_badge(0, CPU_COLOUR));

    // Publishing stores the figures and update_tray_metric draws from them; the core loads are
    // passed separately with each update.
    windows::publish_tray_figures(*app, { 37, 50 });
    const std::vector<float> cores { 30.0f, 44.0f };
    windows::update_tray_metric(*app, cores);
    EXPECT_TRUE(shows_badge(37, CPU_COLOUR));
    unsigned drawn = tray().icon_changes();
    windows::update_tray_metric(*app, cores);
    EXPECT_EQ(tray().icon_changes(), drawn);
    // The number is still 37, but the second core goes from 44 to 45. Rounded core loads are part
    // of the processor's key, so this counts as a new drawing.
    windows::update_tray_metric(*app, std::vector<float> { 30.0f, 45.0f });
    EXPECT_EQ(tray().icon_changes(), drawn + 1) << "a core's new load draws again";

    // The title takes the icon over from the metric. The figure of 80 published meanwhile must not
    // replace the 9 in the seconds colour.
    EXPECT_EQ(call("set_tray_title", { { "title", "0:09" } }), ok(nullptr));
    windows::publish_tray_figures(*app, { 80, 50 });
    windows::update_tray_metric(*app, cores);
    EXPECT_TRUE(shows_badge(9, 0xeb5050)) << "the metric overwrote the title";
    EXPECT_EQ(call("set_tray_title", { { "title", "" } }), ok(nullptr));

    // Unread notices hold the icon as the title did. Once the flag clears, the 80 published
    // earlier is drawn without a new sample, so holding the icon back does not lose the figure.
    alerts::HAS_UNREAD_NOTIFICATIONS.store(true);
    windows::update_tray_metric(*app, cores);
    EXPECT_TRUE(shows_base_icon()) << "a badge was drawn while notices are unread";
    alerts::HAS_UNREAD_NOTIFICATIONS.store(false);
    windows::update_tray_metric(*app, cores);
    EXPECT_TRUE(shows_badge(80, CPU_COLOUR));

    // "CPU" is no metric: off restores the plain icon.
    EXPECT_EQ(call("set_tray_metric", { { "metric", "CPU" } }), ok(nullptr));
    EXPECT_TRUE(shows_base_icon());
    windows::update_tray_metric(*app, cores);
    EXPECT_TRUE(shows_base_icon());
}

TEST_F(TrayIconFacade, temperature_shows_in_fahrenheit_and_an_unknown_one_shows_the_icon_once)
{
    // No temperature has been published yet, so there is no number to draw and the plain icon is
    // set. That unknown state has a key too, which keeps the next update from setting the same
    // icon again.
    EXPECT_EQ(call("set_tray_metric", { { "metric", "gputemp" } }), ok(nullptr));
    EXPECT_TRUE(shows_base_icon());
    unsigned shown = tray().icon_changes();
    windows::update_tray_metric(*app, {});
    EXPECT_EQ(tray().icon_changes(), shown) << "the base icon was set again for the same unknown figure";

    // The temperature is the fifth figure; the two before it are marked unavailable and do not
    // disturb it.
    windows::publish_tray_figures(*app, { 0, 0, windows::METRIC_UNAVAILABLE, windows::METRIC_UNAVAILABLE, 65 });
    windows::update_tray_metric(*app, {});
    EXPECT_TRUE(shows_badge(65, TEMPERATURE_COLOUR));
    // Changing the unit redraws at once from the figure already published: 65 degrees becomes 65 *
    // 9 / 5 + 32 = 149, in the same colour.
    EXPECT_EQ(call("set_tray_metric", { { "metric", "gputemp" }, { "fahrenheit", true } }), ok(nullptr));
    EXPECT_TRUE(shows_badge(149, TEMPERATURE_COLOUR));
}

TEST_F(TrayIconFacade, during_the_exit_the_metric_is_stored_but_not_drawn)
{
    // Sealing the exit stops the drawing and not the command, which still answers ok and stores
    // the choice.
    base::EXIT_SEALED.store(true);
    EXPECT_EQ(call("set_tray_metric", { { "metric", "mem" } }), ok(nullptr));
    EXPECT_EQ(badges().metric.load(), windows::TrayMetric::Mem);
    EXPECT_TRUE(shows_base_icon());
}

} // namespace

TEST_F(TrayIconFacade, the_base_icon_is_the_bell_while_attention_is_due)
{
    // The bell shows if the caller asks for it or the unread flag is set, so passing false does
    // not remove it while notices are unread.
    struct Case {
        bool asked;
        bool flagged;
        bool bell;
    };
    for (auto [asked, flagged, bell] : { Case { false, false, false }, Case { true, false, true }, Case { false, true, true } }) {
        SCOPED_TRACE(testing::Message() << "asked " << asked << ", flagged " << flagged);
        alerts::HAS_UNREAD_NOTIFICATIONS.store(flagged);
        windows::set_tray_base_icon(*app, asked);
        EXPECT_EQ(tray().icon_png(), bell ? windows::tray_attention_png() : windows::tray_image_png(false));
    }
    // If both images were the same, the loop above would pass whichever one was set.
    EXPECT_NE(windows::tray_attention_png(), windows::tray_image_png(false));
    EXPECT_TRUE(windows::tray_attention_png().starts_with("\x89PNG"));
}

// The unread count moves the bell only when it passes between zero and
// non-zero; the same count twice draws nothing.
TEST_F(TrayIconFacade, the_unread_count_switches_the_bell_at_zero_only)
{
    // The steps run in order on one app, and each starts from the icon the previous one left:
    // going from 2 to 5 must not redraw, while 5 to 0 must.
    struct Step {
        Json count;
        bool bell;
        bool redrawn;
    };
    const std::vector<Step> steps = {
        { 2, true, true },
        { 2, true, false },
        { 5, true, false },
        { 0, false, true },
        { 0, false, false },
    };
    for (const auto& [count, bell, redrawn] : steps) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        // Read anew in each step, so a redraw is charged to the step that caused it.
        unsigned before = tray().icon_changes();
        EXPECT_EQ(call("set_unread_notifications", { { "count", count } }), ok(nullptr));
        EXPECT_EQ(tray().icon_png(), bell ? windows::tray_attention_png() : windows::tray_image_png(false));
        EXPECT_EQ(tray().icon_changes(), before + (redrawn ? 1 : 0));
    }
}
