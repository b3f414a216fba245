/*
 * Covers the tray menu and what happens when it or the icon is used. The first tests build the
 * menu from plain TrayMenuInputs and check order, texts and states without an app. The TrayPicks
 * tests run a whole app on the test backend: they pick entries or click the icon, then look at the
 * popover, the events sent to the page and the remembered tray position. Both halves rely on the
 * same entry ids.
 */
#include "alerts/notifications.h"
#include "alerts/presentation.h"
#include "base/build_flags.h"
#include "platform/png.h"
#include "texts/native_text.h"
#include "windows/popover.h"
#include "windows/tray.h"
#include "windows_fixture.h"

#include <gtest/gtest.h>

namespace {

using Item = host::TrayMenuItem;

// Flattens one menu level into strings so that a whole order can be compared at once. A submenu
// appears as its text in brackets, since its children are listed by a separate call; check entries
// appear by id like ordinary ones.
std::vector<std::string> ids(const std::vector<Item>& items)
{
    std::vector<std::string> found;
    for (const auto& item : items)
        found.push_back(item.kind == Item::Kind::Separator ? "—" : (item.kind == Item::Kind::Submenu ? "[" + item.text + "]" : item.id));
    return found;
}

// Uses at(), so a menu that is too short throws and fails the test. The result refers into the
// vector passed in. Callers that pass a temporary menu must copy the item, as they do with auto; a
// reference kept past that statement would dangle.
const Item& entry(const std::vector<Item>& items, size_t index)
{
    return items.at(index);
}

TEST(TrayMenu, entries_come_in_their_fixed_order)
{
    // With no recents the launch entry is a plain item with its own id. Separators count as
    // entries, so in this menu presenting is at 6, update at 8 and about at 9.
    windows::TrayMenuInputs inputs;
    inputs.locale = texts::LOCALE_SPANISH;
    inputs.version = "1.4.0";
    auto menu = windows::tray_menu_items(inputs);
    EXPECT_EQ(ids(menu),
        (std::vector<std::string> {
            "show", "launch", "capture", "notifs", "settings", "—", "presenting", "—", "update", "about", "—", "reload", "—", "quit" }));
    EXPECT_EQ(entry(menu, 1).text, "Lanzar widget…");
    EXPECT_EQ(entry(menu, 9).text, "Acerca de v1.4.0");
    EXPECT_EQ(entry(menu, 8).text, "Buscar actualizaciones");
    EXPECT_EQ(entry(menu, 6).kind, Item::Kind::Check);
}

TEST(TrayMenu, recents_make_a_launch_submenu_in_their_order)
{
    windows::TrayMenuInputs inputs;
    inputs.locale = texts::LOCALE_ENGLISH;
    // The repeated "notes" is deliberate input: duplicates are neither merged nor reordered, so
    // two children end up with the id launch:notes and differ only in text.
    inputs.recents = { { "notes", "Notes" }, { "timer", "Timer" }, { "notes", "Notes again" } };
    auto launch = entry(windows::tray_menu_items(inputs), 1);
    EXPECT_EQ(launch.kind, Item::Kind::Submenu);
    EXPECT_EQ(launch.text, "Launch widget");
    // The search entry inside the submenu has the same id, "launch", as the plain entry has when
    // there are no recents, so both lead to the same action.
    EXPECT_EQ(ids(launch.children), (std::vector<std::string> { "launch", "—", "launch:notes", "launch:timer", "launch:notes" }));
    EXPECT_EQ(launch.children[0].text, "Search…");
    EXPECT_EQ(launch.children[4].text, "Notes again");
}

// Manual mode wins: with both modes on, the entry is checked and has no suffix. Automatic mode
// alone leaves it unchecked, because the check mark stands for the manual switch. No locale is set
// here, and the default texts are Spanish.
TEST(TrayMenu, presenting_entry_follows_the_manual_and_automatic_modes)
{
    struct Case {
        bool manual;
        bool automatic;
        bool checked;
        const char* text;
    };
    for (auto each : { Case { true, true, true, "Modo presentación" }, Case { false, true, false, "Modo presentación · automático" },
             Case { false, false, false, "Modo presentación" } }) {
        windows::TrayMenuInputs inputs;
        inputs.presentation_manual = each.manual;
        inputs.presentation_auto = each.automatic;
        auto presenting = entry(windows::tray_menu_items(inputs), 6);
        EXPECT_EQ(presenting.checked, each.checked);
        EXPECT_EQ(presenting.text, each.text);
    }
}

TEST(TrayMenu, update_entry_follows_the_install_state_and_offer)
{
    // The install state is decided first: 1 reads as checking, 2 and 3 as installing, and all
    // three disable the entry even when an offer is pending. Only in state 0 do the offer, its
    // required flag and the staged version choose the text.
    struct Case {
        const char* name;
        uint8_t install_state;
        std::optional<std::string> pending;
        bool required;
        std::optional<std::string> staged;
        const char* text;
        bool enabled;
    };
    const Case cases[] = {
        { "installing_with_an_offer", 2, "1.2.3", false, std::nullopt, "Installing…", false },
        { "state_3_reads_as_installing", 3, std::nullopt, false, std::nullopt, "Installing…", false },
        { "checking", 1, std::nullopt, false, std::nullopt, "Checking…", false },
        { "nothing_pending", 0, std::nullopt, false, std::nullopt, "Check for updates", true },
        { "offer_not_staged", 0, "1.2.3", false, "1.2.2", "Update to v1.2.3", true },
        { "offer_staged", 0, "1.2.3", false, "1.2.3", "Reload to update to v1.2.3", true },
        { "required_not_staged", 0, "1.2.3", true, std::nullopt, "Required update: install v1.2.3", true },
        { "required_staged", 0, "1.2.3", true, "1.2.3", "Required update: reload to install v1.2.3", true },
        { "prerelease_is_another_version", 0, "1.2.3-beta", false, "1.2.3", "Update to v1.2.3-beta", true },
    };
    // A staged version counts only if it is the very version on offer. With 1.2.3 pending and
    // 1.2.2 staged, the entry still offers the update and not the reload.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        windows::TrayMenuInputs inputs;
        inputs.locale = texts::LOCALE_ENGLISH;
        inputs.install_state = each.install_state;
        inputs.pending_version = each.pending;
        inputs.pending_required = each.required;
        inputs.staged_version = each.staged;
        auto update = entry(windows::tray_menu_items(inputs), 8);
        EXPECT_EQ(update.text, each.text);
        EXPECT_EQ(update.enabled, each.enabled);
    }
}

// Gives each test a known icon position and moves the clock on by 250 before the first pick or
// click.
class TrayPicks : public windows::testing::WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        icon_at(1700, 1050);
        advance(windows_guard);
    }
    // The result tells whether the model could pick the entry, not whether the action had an
    // effect: quit during a sealed exit still returns true.
    bool pick(const std::string& id)
    {
        bool picked = backend->tray_model().pick(id);
        settle();
        return picked;
    }
    static constexpr uint64_t windows_guard = 250;
};

TEST_F(TrayPicks, items_show_the_popover_and_tell_the_page)
{
    struct Case {
        const char* id;
        bool shows;
        const char* event;
    };
    // Showing the popover and telling the page are independent: "show" sends no event, and
    // "capture" sends one while the popover stays hidden.
    const Case cases[] = {
        { "show", true, nullptr },
        { "launch", true, "open-launch" },
        { "capture", false, "capture-clipboard-to-library" },
        { "notifs", true, "open-notif-center" },
        { "settings", true, "open-settings" },
        { "about", true, "open-about" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.id);
        // Without parking the popover and clearing the events, a case could pass on what the
        // previous one left behind.
        windows::park_popover(*app);
        events.clear();
        EXPECT_TRUE(pick(each.id));
        EXPECT_EQ(main()->is_visible(), each.shows);
        if (each.event) {
            EXPECT_EQ(count(each.event), 1u);
        }
    }
}

TEST_F(TrayPicks, presenting_toggles_manual_mode_and_the_menu_follows)
{
    // The watch reaches the menu through its rebuild_tray callback, installed here under the
    // watch's lock. The inner block releases that lock before the mode is changed.
    auto watch = app->state().get<alerts::PresentationWatch>();
    ASSERT_TRUE(watch);
    {
        std::lock_guard lock(watch->lock);
        watch->rebuild_tray = [](host::App& target) { windows::rebuild_tray_menu(target); };
    }
    alerts::set_presentation_manual(*app, false);
    // Searches the current menu on each call and returns a copy, because a rebuild replaces the
    // items and an earlier copy would show the old check mark.
    auto presenting = [this] {
        for (const auto& item : backend->tray_model().menu()) {
            if (item.id == "presenting")
                return item;
        }
        return host::TrayMenuItem {};
    };
    EXPECT_TRUE(pick("presenting"));
    EXPECT_TRUE(alerts::presentation_state(*app).manual);
    EXPECT_TRUE(presenting().checked);
    EXPECT_TRUE(pick("presenting"));
    EXPECT_FALSE(alerts::presentation_state(*app).manual);
    EXPECT_FALSE(presenting().checked);
}

TEST_F(TrayPicks, recent_launch_ids_send_launch_widget)
{
    windows::set_tray_launch_recents(*app, { { "notes", "Notes" } });
    // Setting an equal list must not rebuild the menu, so the revision stays the same.
    unsigned revision = backend->tray_model().menu_revision();
    windows::set_tray_launch_recents(*app, { { "notes", "Notes" } });
    settle();
    EXPECT_EQ(backend->tray_model().menu_revision(), revision);
    // What follows "launch:" in the id becomes the payload of launch-widget; the popover stays
    // hidden.
    EXPECT_TRUE(pick("launch:notes"));
    EXPECT_EQ(events.back(), (std::pair<std::string, host::Json>("launch-widget", "notes")));
    EXPECT_FALSE(main()->is_visible());
    // No entry has this id, so the handler is called directly. An empty remainder is still sent,
    // as an empty string.
    windows::on_tray_menu_event(*app, "launch:");
    EXPECT_EQ(events.back(), (std::pair<std::string, host::Json>("launch-widget", "")));
    windows::set_tray_launch_recents(*app, {});
}

TEST_F(TrayPicks, left_click_toggles_and_may_open_the_notification_centre)
{
    // The click consumes the flag: the notification centre is requested once, and the second click
    // just hides the popover.
    alerts::OPEN_NOTIF_CENTER_ON_CLICK.store(true);
    backend->tray_model().click({ 1712, 1062 });
    EXPECT_TRUE(main()->is_visible());
    EXPECT_EQ(count("open-notif-center"), 1u);
    EXPECT_FALSE(alerts::OPEN_NOTIF_CENTER_ON_CLICK.load());
    backend->tray_model().click({ 1712, 1062 });
    EXPECT_FALSE(main()->is_visible());
}

TEST_F(TrayPicks, clicks_keep_the_positioner_tray_position_current)
{
    // With no icon rectangle available, the click point is remembered as a rectangle of 1 by 1
    // pixel.
    backend->tray_model().set_icon_rect(std::nullopt);
    EXPECT_FALSE(app->backend().tray().known_rect().has_value());
    // A StatusNotifier click tells a point only.
    backend->tray_model().click({ 1700, 1065 });
    EXPECT_EQ(app->backend().tray().known_rect(), (host::PhysicalRect { { 1700, 1065 }, { 1, 1 } }));
    advance(windows::TOGGLE_GUARD_MS);
    // Once the icon's real rectangle is known, the next click stores that 24 by 24 area in place
    // of the point.
    backend->tray_model().set_icon_rect(host::PhysicalRect { { 1690, 1054 }, { 24, 24 } });
    backend->tray_model().click({ 1700, 1065 });
    EXPECT_EQ(app->backend().tray().remembered_rect(), (host::PhysicalRect { { 1690, 1054 }, { 24, 24 } }));
}

TEST_F(TrayPicks, a_middle_click_keeps_the_tray_position_and_leaves_the_popover_alone)
{
    // The flag is set so the test can prove that a middle click does not consume it. The exchange
    // at the end checks it and clears it for later tests in one step.
    alerts::OPEN_NOTIF_CENTER_ON_CLICK.store(true);
    backend->tray_model().set_icon_rect(std::nullopt);
    backend->tray_model().click({ 1700, 1065 }, host::TrayButton::Middle);
    EXPECT_EQ(app->backend().tray().known_rect(), (host::PhysicalRect { { 1700, 1065 }, { 1, 1 } }));
    EXPECT_FALSE(main()->is_visible());
    EXPECT_EQ(count("open-notif-center"), 0u);
    EXPECT_TRUE(alerts::OPEN_NOTIF_CENTER_ON_CLICK.exchange(false));
}

TEST_F(TrayPicks, quit_after_the_exit_was_sealed_does_nothing)
{
    // The entry is picked as usual, but the handler must not start a second exit; the main window
    // still being there shows that.
    base::EXIT_SEALED.store(true);
    EXPECT_TRUE(pick("quit"));
    base::EXIT_SEALED.store(false);
    EXPECT_TRUE(app->window("main"));
}

TEST_F(TrayPicks, each_build_kind_shows_its_own_88_pixel_image)
{
    auto release = backend->tray_model().icon_png();
    EXPECT_EQ(platform::png_dimensions(release), (std::pair<uint32_t, uint32_t> { 88, 88 }));
    // The third field selects the development image. Building again under the same id replaces the
    // icon the fixture made, so both images are read from one model.
    ASSERT_TRUE(windows::build_tray_icon(*app, { windows::TRAY_ICON_ID, "Trovane", true, false, {} }).has_value());
    auto development = backend->tray_model().icon_png();
    EXPECT_EQ(platform::png_dimensions(development), (std::pair<uint32_t, uint32_t> { 88, 88 }));
    EXPECT_NE(release, development);
}

} // namespace
