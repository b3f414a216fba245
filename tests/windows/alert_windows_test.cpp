/*
 * Checks where alert windows go, how large they are and when they exist. The first tests feed
 * monitor lists and boxes to the pure placement functions. The others raise alerts on a test app
 * and, once it has settled, compare the labels of the open windows with the expected set. One
 * monitor is the owner and its windows carry the bare label, while windows on other monitors add
 * the monitor's index. The window factory is replaced by one that records what it creates and can
 * be told to fail, so reuse and fallback can be seen.
 */
#include "alerts/alert.h"
#include "windows/alert_windows.h"
#include "windows/popover.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

namespace windows {
namespace {

using testing::monitor;
using testing::WindowsTest;

host::Monitor named(std::string name, host::PhysicalSize size, double scale, host::PhysicalPosition position)
{
    auto made = monitor(size, scale, position);
    made.name = std::move(name);
    return made;
}

alerts::AlertItem banner(std::string id, bool sticky = false, size_t actions = 0)
{
    alerts::AlertItem item;
    item.id = std::move(id);
    item.sticky = sticky;
    for (size_t index = 0; index < actions; ++index)
        item.actions.push_back("a" + std::to_string(index));
    return item;
}

TEST(AlertPlacement, banner_heights_follow_the_drawn_rows)
{
    struct Case {
        std::string name;
        std::vector<alerts::AlertItem> alerts;
        bool clone;
        uint32_t rows;
        double height;
    };
    // The heights add up from 16 for the frame, 62 for each banner drawn, 6 between banners and 32
    // for actions. At most three banners are drawn and 20 more stands for the rest: 16 + 3 × 62 +
    // 2 × 6 + 20 = 234 for four or five alike. An open menu adds 10 plus 26 a row, so four rows
    // give 78 + 114 = 192. A clone counts sticky banners alone and keeps the bare 16 without one.
    const std::vector<Case> cases = {
        { "one plain", { banner("a") }, false, 0, 78 },
        { "one with actions", { banner("a", false, 1) }, false, 0, 110 },
        { "three plain", { banner("a"), banner("b"), banner("c") }, false, 0, 214 },
        { "five plain", { banner("a"), banner("b"), banner("c"), banner("d"), banner("e") }, false, 0, 234 },
        { "older actions add nothing", { banner("a", false, 2), banner("b"), banner("c"), banner("d") }, false, 0, 234 },
        { "menu of four rows", { banner("a") }, false, 4, 192 },
        { "clone without sticky", { banner("a"), banner("b") }, true, 0, 16 },
        { "clone shows the sticky", { banner("a"), banner("b", true) }, true, 0, 78 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_DOUBLE_EQ(banner_height(test.alerts, test.clone, test.rows), test.height);
    }
    // The same menu rule on a card of 300: 300 + 10 + 6 × 26 = 466.
    EXPECT_DOUBLE_EQ(card_height(6), 466);
}

TEST(AlertPlacement, positions_on_scaled_and_narrow_monitors)
{
    auto plan = monitor_plan({ monitor({ 1920, 1080 }), monitor({ 2560, 1440 }, 1.5, { 1920, 0 }), monitor({ 600, 400 }, 2, { 0, 1080 }),
        monitor({ 800, 600 }, 0, { -800, 0 }) });
    ASSERT_EQ(plan.size(), 4u);
    const auto& scaled = plan[1];
    // In logical pixels this monitor starts at 1280 and measures 1706.67 × 960. The card, 440
    // wide, is centred across: 1280 + (1706.67 - 440) / 2 = 1913.33. Its middle sits at 44 % of
    // the height: 0.44 × 960 - 150 = 272.4. Times 1.5 and rounded, that is 2870, 409.
    auto card = card_position(scaled, CARD_HEIGHT);
    EXPECT_NEAR(card.x, 1913.33, 0.01);
    EXPECT_NEAR(card.y, 272.4, 0.01);
    EXPECT_EQ(slot_physical(scaled, card), (host::PhysicalPosition { 2870, 409 }));
    // The bottom right corner less 4 px: 2986.67 - 330 - 4 = 2652.67 and 960 - 78 - 4 = 878.
    auto clone = clone_banner_position(scaled, 78);
    EXPECT_NEAR(clone.x, 2652.67, 0.01);
    EXPECT_NEAR(clone.y, 878, 0.01);
    EXPECT_EQ(slot_physical(scaled, clone), (host::PhysicalPosition { 3979, 1317 }));
    // 300 logical px wide: the card starts at the monitor's left edge.
    EXPECT_DOUBLE_EQ(card_position(plan[2], CARD_HEIGHT).x, 0);
    // The 44 % rule would give 540 + 88 - 150 = 478, above this monitor, so y is held at its top
    // edge.
    EXPECT_DOUBLE_EQ(card_position(plan[2], CARD_HEIGHT).y, 540);
    // A reported scale of 0 counts as 1, which keeps the division into logical pixels defined.
    EXPECT_DOUBLE_EQ(plan[3].scale, 1.0);
    // Halves round away from zero on both sides of the origin.
    EXPECT_EQ(slot_physical(plan[0], { 10.5, -10.5 }), (host::PhysicalPosition { 11, -11 }));
}

TEST(AlertPlacement, a_banner_leaves_the_popover_free)
{
    struct Case {
        const char* name;
        LogicalBox banner;
        LogicalBox popover;
        LogicalBox area;
        host::LogicalPosition expected;
    };
    const LogicalBox full_hd { 0, 0, 1920, 1080 };
    // Boxes are x, y, width, height. An overlapping banner moves to 4 px from the popover: above
    // at 566 - 78 - 4 = 484, below at 4 + 480 + 4 = 488, left at 1532 - 330 - 4 = 1198, right at 4
    // + 360 + 4 = 368. Above or below goes before the sides: in the third case the left would have
    // fitted too. If no side fits inside the area, the banner stays where it was.
    const Case cases[] = {
        { "apart", { 100, 100, 330, 78 }, { 1532, 566, 360, 480 }, full_hd, { 100, 100 } },
        { "touching_edges_do_not_overlap", { 1532, 488, 330, 78 }, { 1532, 566, 360, 480 }, full_hd, { 1532, 488 } },
        { "above_the_popover", { 1547, 968, 330, 78 }, { 1532, 566, 360, 480 }, full_hd, { 1547, 484 } },
        { "below_a_popover_at_the_top", { 1547, 30, 330, 78 }, { 1532, 4, 360, 480 }, full_hd, { 1547, 488 } },
        { "left_of_a_tall_popover", { 1547, 30, 330, 78 }, { 1532, 4, 360, 1072 }, full_hd, { 1198, 30 } },
        { "right_of_a_tall_popover_at_the_left", { 10, 30, 330, 78 }, { 4, 4, 360, 1072 }, full_hd, { 368, 30 } },
        { "nowhere_else_fits", { 10, 10, 330, 78 }, { 4, 4, 400, 300 }, { 0, 0, 408, 308 }, { 10, 10 } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto placed = banner_clear_of_popover(each.banner, each.popover, each.area);
        EXPECT_DOUBLE_EQ(placed.x, each.expected.x);
        EXPECT_DOUBLE_EQ(placed.y, each.expected.y);
    }
}

TEST(AlertPlacement, labels_put_the_owner_first)
{
    auto plan = monitor_plan({ monitor({ 1920, 1080 }), monitor({ 1920, 1080 }, 1, { 1920, 0 }), monitor({ 1920, 1080 }, 1, { 3840, 0 }) });
    auto every = target_slots(plan, 1, true);
    // The owner, slot 1, comes first without a suffix; the others keep their own monitor index, so
    // the numbers may have a gap.
    EXPECT_EQ(alert_window_labels(every, 1, BANNER_LABEL), (std::vector<std::string> { "alert", "alert-0", "alert-2" }));
    auto owner_only = target_slots(plan, 1, false);
    EXPECT_EQ(alert_window_labels(owner_only, 1, CARD_LABEL), (std::vector<std::string> { "alarm-block" }));
    // An owner index beyond the plan gives no slots at all.
    EXPECT_TRUE(target_slots(plan, 7, true).empty());

    struct Case {
        std::string label;
        bool alert;
        std::optional<size_t> monitor;
    };
    // A suffix must be a whole number after the dash: an empty one, a letter or a longer word is
    // no alert label.
    for (const auto& test : std::vector<Case> { { "alert", true, std::nullopt }, { "alert-1", true, 1 }, { "alarm-omega-0", true, 0 },
             { "alert-", false, std::nullopt }, { "alert-x", false, std::nullopt }, { "alarm-blockade", false, std::nullopt } }) {
        SCOPED_TRACE(test.label);
        auto parsed = parse_alert_label(test.label);
        ASSERT_EQ(parsed.has_value(), test.alert);
        if (parsed) {
            EXPECT_EQ(parsed->monitor, test.monitor);
        }
    }
}

TEST(AlertPlacement, owner_monitors_by_cursor_and_by_name)
{
    std::vector<host::Monitor> monitors { named("A", { 1920, 1080 }, 1, {}), named("B", { 1920, 1080 }, 1, { 1920, 0 }) };
    auto plan = monitor_plan(monitors);
    EXPECT_EQ(cursor_slot(plan, monitors, host::PhysicalPosition { 2000, 10 }), 1u);
    // A cursor outside both monitors, or no cursor at all, falls back to the first slot.
    EXPECT_EQ(cursor_slot(plan, monitors, host::PhysicalPosition { -5, -5 }), 0u);
    EXPECT_EQ(cursor_slot(plan, monitors, std::nullopt), 0u);
    EXPECT_EQ(named_slot(plan, monitors, "B"), 1u);
    // With two monitors of the same name the name no longer decides, so there is no answer.
    monitors[0].name = "B";
    EXPECT_EQ(named_slot(plan, monitors, "B"), std::nullopt);
}

class AlertWindows : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        install();
    }

    void install()
    {
        install_alert_windows(
            *app, [this](host::App& owner, const host::WindowOptions& options) -> tl::expected<std::shared_ptr<host::Window>, std::string> {
                // Refused before it is recorded, so created lists just the windows that were
                // passed on to the app.
                if (failing.contains(options.label))
                    return tl::unexpected(std::string("no se pudo crear"));
                created.push_back(options.label);
                return owner.create_window(options);
            });
    }

    void two_monitors()
    {
        build({ named("A", { 1920, 1080 }, 1, {}), named("B", { 2560, 1440 }, 1.5, { 1920, 0 }) });
        // The factory was given to the app of SetUp(); installing again makes sure the app in
        // place after build() has it too.
        install();
        // The icon lies on monitor A, which makes A the owner, so clones on B end in "-1".
        icon_at(1800, 1050);
    }

    alerts::AlertItem raise(std::string id, bool sticky = false, bool blocking = false, bool omega = false)
    {
        alerts::AlertItem item;
        item.id = std::move(id);
        item.source = "alarms";
        item.body = "cuerpo";
        item.sticky = sticky;
        item.blocking = blocking;
        item.omega = omega;
        item.at_ms = clock->now_ms();
        alerts::show_alert(*app, item);
        settle();
        return item;
    }

    std::vector<std::string> alert_windows()
    {
        std::vector<std::string> labels;
        for (const auto& window : app->windows()) {
            // Leaves out windows that are not alerts, such as main; the sorting below makes the
            // result independent of the app's window order.
            if (parse_alert_label(window->label()))
                labels.push_back(window->label());
        }
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    std::set<std::string> failing;
    std::vector<std::string> created;
};

TEST_F(AlertWindows, one_window_per_kind_on_one_monitor)
{
    icon_at(1800, 1050);
    raise("soft");
    raise("card", false, true);
    raise("omega", false, false, true);
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alarm-block", "alarm-omega", "alert" }));
    auto omega = app->window("alarm-omega")->snapshot();
    EXPECT_EQ(omega.inner_size, (host::PhysicalSize { 1920, 1080 }));
    EXPECT_TRUE(omega.always_on_top && omega.skip_taskbar && !omega.decorations);
    // Centred across at (1920 - 440) / 2 = 740, and down at 0.44 × 1080 - 150 = 325.2, rounded to
    // 325.
    EXPECT_EQ(app->window("alarm-block")->outer_position(), (host::PhysicalPosition { 740, 325 }));
    // A second re-sync reuses the windows.
    raise("soft2");
    EXPECT_EQ(created.size(), 3u);

    alerts::dismiss_alert(*app, "omega", "ok");
    alerts::dismiss_alert(*app, "card", "ok");
    settle();
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alert" }));
}

TEST_F(AlertWindows, clones_follow_sticky_banners_and_the_setting)
{
    two_monitors();
    raise("soft");
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alert" }));
    // A plain banner stays on the owner; a sticky one brings the clone. The omega alert below is
    // cloned without being sticky.
    raise("insist", true);
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alert", "alert-1" }));
    raise("omega", false, false, true);
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alarm-omega", "alarm-omega-1", "alert", "alert-1" }));
    EXPECT_EQ(app->window("alarm-omega-1")->outer_position(), (host::PhysicalPosition { 1920, 0 }));

    // With the setting off the clones close even though the sticky banner is still up.
    alerts::set_alerts_on_all_screens(*app, false);
    settle();
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alarm-omega", "alert" }));
}

TEST_F(AlertWindows, a_monitor_change_moves_the_windows)
{
    two_monitors();
    raise("insist", true);
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alert", "alert-1" }));
    backend->set_monitors({ named("A", { 1920, 1080 }, 1, {}) });
    alerts::resync_alerts_on_monitor_change(*app);
    settle();
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alert" }));
}

TEST_F(AlertWindows, an_owner_window_that_fails_is_notified_once)
{
    auto& notifier = static_cast<platform::RecordingNotifier&>(backend->notifier());
    failing = { "alarm-omega" };
    raise("omega", false, false, true);
    EXPECT_TRUE(alert_windows().empty());
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].body, "cuerpo");
    // The alert is still active and its window fails again, but the notification must not be
    // repeated. Once creation works, the next change opens the window after all.
    alerts::emit_alert_changed(*app);
    settle();
    EXPECT_EQ(notifier.shown().size(), 1u);
    failing.clear();
    alerts::emit_alert_changed(*app);
    settle();
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alarm-omega" }));
}

TEST_F(AlertWindows, the_banner_without_a_tray_monitor_falls_back)
{
    auto& notifier = static_cast<platform::RecordingNotifier&>(backend->notifier());
    // Without the main window there is no tray monitor to place the banner on, so the alert is
    // shown as a system notification instead.
    main()->destroy();
    settle();
    raise("soft");
    EXPECT_TRUE(alert_windows().empty());
    EXPECT_EQ(notifier.shown().size(), 1u);
}

TEST_F(AlertWindows, a_banner_never_sits_under_the_open_popover)
{
    auto overlaps = [&] {
        auto banner = app->window("alert");
        auto a = banner->outer_position();
        auto as = banner->outer_size();
        auto b = main()->outer_position();
        auto bs = main()->outer_size();
        // Strict comparisons: boxes that merely touch do not overlap, the same rule the placement
        // follows.
        return a.x < b.x + static_cast<int32_t>(bs.width) && b.x < a.x + static_cast<int32_t>(as.width)
            && a.y < b.y + static_cast<int32_t>(bs.height) && b.y < a.y + static_cast<int32_t>(as.height);
    };
    icon_at(1800, 1050);
    // Raised while the popover is open.
    windows::show_popover(*app);
    raise("soft");
    ASSERT_TRUE(app->window("alert"));
    EXPECT_FALSE(overlaps());
    // Beside the tray again once the popover is put away, and off it when it comes back.
    auto moved = app->window("alert")->outer_position();
    windows::hide_popover(*app, *main());
    settle();
    EXPECT_NE(app->window("alert")->outer_position(), moved);
    // The hidden popover keeps its rectangle, so the banner back in its usual place lies over it.
    // This shows that the earlier move was needed.
    EXPECT_TRUE(overlaps());
    advance(windows::TOGGLE_GUARD_MS);
    // The banner has to be clear as soon as show_popover() returns, as no settle() comes in
    // between.
    windows::show_popover(*app);
    EXPECT_FALSE(overlaps());
}

TEST_F(AlertWindows, a_burst_of_alerts_opens_one_window_per_kind_and_monitor)
{
    two_monitors();
    for (int index = 0; index < 1000; ++index) {
        alerts::AlertItem item;
        item.id = "burst-" + std::to_string(index);
        item.body = "aviso";
        item.sticky = index % 2 == 0;
        item.blocking = index % 3 == 0;
        alerts::show_alert(*app, item);
    }
    size_t changes = 0;
    // Listening starts after the thousand calls but before settle(), so the single change shows
    // that they were gathered into one event delivered later.
    app->events().listen_native("alert-changed", [&](const std::string&, const host::Json&) { ++changes; });
    settle();
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(alert_windows(), (std::vector<std::string> { "alarm-block", "alarm-block-1", "alert", "alert-1" }));
    EXPECT_EQ(created.size(), 4u);
    // Frame, three banners, two gaps of 6 and the 20 for the rest, 234 in all: the window stops
    // growing however many alerts wait.
    EXPECT_DOUBLE_EQ(app->window("alert")->inner_size().height, 16 + 62 * 3 + 12 + 20.0);
}

TEST_F(AlertWindows, an_open_menu_grows_the_window)
{
    icon_at(1800, 1050);
    raise("card", false, true);
    alerts::set_alert_dropdown_rows(*app, "alarm-block", 4);
    place_alert_windows(*app, "alarm-block");
    // 300 for the card plus 10 + 4 × 26 for the menu; the new size is there without a settle().
    EXPECT_EQ(app->window("alarm-block")->inner_size(), (host::PhysicalSize { 440, 414 }));
    raise("soft");
    alerts::set_alert_dropdown_rows(*app, "alert", 2);
    place_alert_windows(*app, "alert");
    // Two rows add 10 + 2 × 26 = 62, which only happens to equal the height of a banner.
    EXPECT_EQ(app->window("alert")->inner_size().height, 78u + 62u);
}

} // namespace
} // namespace windows
