/*
 * Exercises how shortcut texts are cleaned, checked against each other, bound and acted on. The
 * rule tests call two plain functions with strings. The fixture tests go through set_hotkey_for,
 * which takes one role's new text, finds the other roles' texts in the config file under APPDATA
 * or in the defaults, and binds the set together. Presses are then fed to the backend's hotkey
 * model, and the tests look at the popover, the recorded events and the registered set. Because
 * the file is consulted during the call, configure has to run before the set_hotkey_for it is
 * meant to influence.
 */
#include "../shell/test_folders.h"
#include "shell/system_checks.h"
#include "windows/hotkeys.h"
#include "windows/popover.h"
#include "windows/topmost.h"
#include "windows_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using windows::HotkeyRole;

TEST(HotkeyRules, duplicates_and_blanks_leave_a_secondary_unbound)
{
    // The list grows as texts are accepted: one entry here, then KeyL after trimming, then the
    // CTRL spelling, which counts as different because case is compared exactly. The duplicate and
    // the blank add nothing, so the final size is 3. U+3000 is a wide space and is trimmed like an
    // ASCII one.
    std::vector<std::string> taken { "ctrl+alt+super+KeyW" };
    EXPECT_EQ(windows::dedupe_hotkey(taken, "library", "  ctrl+alt+super+KeyL\t"), "ctrl+alt+super+KeyL");
    EXPECT_EQ(windows::dedupe_hotkey(taken, "note", "ctrl+alt+super+KeyL"), std::nullopt);
    EXPECT_EQ(windows::dedupe_hotkey(taken, "note", " \u3000"), std::nullopt);
    EXPECT_EQ(windows::dedupe_hotkey(taken, "note", "CTRL+alt+super+KeyL"), "CTRL+alt+super+KeyL");
    EXPECT_EQ(taken.size(), 3u);
}

TEST(HotkeyRules, a_shortcut_of_another_role_conflicts_after_trimming)
{
    EXPECT_EQ(windows::check_hotkey_conflict(" ctrl+alt+super+KeyL ", "ctrl+alt+super+KeyL", "x"),
        "«ctrl+alt+super+KeyL» ya está tomado por otro atajo");
    EXPECT_EQ(windows::check_hotkey_conflict("ctrl+alt+super+KeyL", "x", " ctrl+alt+super+KeyL"),
        "«ctrl+alt+super+KeyL» ya está tomado por otro atajo");
    // Three blanks are equal to each other yet do not conflict, so several roles may be switched
    // off at once.
    EXPECT_EQ(windows::check_hotkey_conflict("", "", ""), std::nullopt);
    EXPECT_EQ(windows::check_hotkey_conflict("ctrl+alt+super+keyl", "ctrl+alt+super+KeyL", "x"), std::nullopt);
}

class Hotkeys : public windows::testing::WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        icon_at(1700, 1050);
    }

    void configure(const std::string& data_json)
    {
        auto folder = appdata.path() / "com.quorvantel.trovane" / "config";
        std::filesystem::create_directories(folder);
        // The stream is a temporary that closes at the end of this statement, so the JSON is
        // complete on disk before the caller goes on.
        std::ofstream(folder / "app.config.json") << "{\"data\":" << data_json << "}";
    }

    bool bound(const std::string& text) { return backend->hotkey_model().is_registered(text); }
    bool press(const std::string& text)
    {
        // The result comes from the key-down alone; the release and the settling that follow do
        // not alter it.
        bool pressed = backend->hotkey_model().press(text, host::HotkeyState::Pressed);
        backend->hotkey_model().press(text, host::HotkeyState::Released);
        settle();
        return pressed;
    }

    // Must stay declared before env, whose initializer reads this path. Destruction runs in
    // reverse, so env goes before the folder does.
    shell_test::TempFolder appdata;
    shell_test::ScopedEnv env { "APPDATA", appdata.path().string() };
};

TEST_F(Hotkeys, defaults_bind_all_three_and_their_keys_act)
{
    // Setting one role binds the other two as well, which is why the note and library keys work
    // below.
    ASSERT_TRUE(windows::set_hotkey_for(*app, HotkeyRole::Popover, windows::DEFAULT_POPOVER_HOTKEY).has_value());
    advance(windows::TOGGLE_GUARD_MS);
    EXPECT_TRUE(press(windows::DEFAULT_POPOVER_HOTKEY));
    EXPECT_TRUE(main()->is_visible());
    EXPECT_TRUE(press(windows::DEFAULT_POPOVER_HOTKEY));
    EXPECT_FALSE(main()->is_visible());

    // Drops what the popover toggles recorded, since the next check compares the whole event list.
    events.clear();
    EXPECT_TRUE(press(windows::DEFAULT_NOTE_HOTKEY));
    EXPECT_EQ(events, (std::vector<std::pair<std::string, host::Json>> { { "launch-widget", "note" } }));
    EXPECT_FALSE(main()->is_visible());
    EXPECT_TRUE(press(windows::DEFAULT_LIBRARY_HOTKEY));
    EXPECT_TRUE(main()->is_visible());
    EXPECT_EQ(count("library-palette"), 1u);
}

TEST_F(Hotkeys, an_empty_library_shortcut_turns_it_off)
{
    ASSERT_TRUE(windows::set_hotkey_for(*app, HotkeyRole::Library, "").has_value());
    EXPECT_TRUE(bound(windows::DEFAULT_POPOVER_HOTKEY));
    EXPECT_FALSE(bound(windows::DEFAULT_LIBRARY_HOTKEY));
    EXPECT_TRUE(bound(windows::DEFAULT_NOTE_HOTKEY));
    EXPECT_EQ(
        windows::registered_hotkeys(), (windows::RegisteredHotkeys { windows::DEFAULT_POPOVER_HOTKEY, "", windows::DEFAULT_NOTE_HOTKEY }));
}

TEST_F(Hotkeys, a_conflict_changes_nothing)
{
    // The padded text is registered in its trimmed form.
    ASSERT_TRUE(windows::set_hotkey_for(*app, HotkeyRole::Popover, " ctrl+shift+KeyP ").has_value());
    EXPECT_EQ(windows::registered_hotkeys()->popover, "ctrl+shift+KeyP");
    configure(R"({"hotkey":"ctrl+shift+KeyP"})");
    auto refused = windows::set_hotkey_for(*app, HotkeyRole::Note, "ctrl+shift+KeyP");
    EXPECT_EQ(refused, tl::unexpected(std::string("«ctrl+shift+KeyP» ya está tomado por otro atajo")));
    EXPECT_TRUE(bound("ctrl+shift+KeyP"));
    EXPECT_TRUE(bound(windows::DEFAULT_NOTE_HOTKEY));
}

TEST_F(Hotkeys, a_refused_shortcut_keeps_the_ones_bound_before_it)
{
    // Popover and library survive a note text that cannot be parsed. Further down the library text
    // is the one refused, and then the note is left unbound too.
    auto unparsable = windows::set_hotkey_for(*app, HotkeyRole::Note, "ctrl+Nonsense");
    EXPECT_FALSE(unparsable.has_value());
    EXPECT_TRUE(bound(windows::DEFAULT_POPOVER_HOTKEY));
    EXPECT_TRUE(bound(windows::DEFAULT_LIBRARY_HOTKEY));

    // Letter case passes the conflict rule; the service then refuses the second binding.
    configure(R"({"hotkey":"ctrl+alt+KeyQ"})");
    auto same_keys = windows::set_hotkey_for(*app, HotkeyRole::Library, "CTRL+ALT+KeyQ");
    EXPECT_FALSE(same_keys.has_value());
    EXPECT_TRUE(bound("ctrl+alt+KeyQ"));
    EXPECT_FALSE(bound(windows::DEFAULT_NOTE_HOTKEY));
}

TEST_F(Hotkeys, a_library_shortcut_equal_to_the_popover_is_left_unbound)
{
    // A clash already in the config blanks the library and lets the call succeed, whereas a clash
    // brought in by the new text is refused.
    configure(R"({"hotkey":"ctrl+alt+KeyQ","libraryHotkey":"ctrl+alt+KeyQ"})");
    ASSERT_TRUE(windows::set_hotkey_for(*app, HotkeyRole::Note, "ctrl+alt+KeyN").has_value());
    EXPECT_EQ(windows::registered_hotkeys(), (windows::RegisteredHotkeys { "ctrl+alt+KeyQ", "", "ctrl+alt+KeyN" }));
}

} // namespace

namespace {
using windows::HotkeyRole;

// A canvas over the screen has a way out that needs no page: the popover's
// hotkey closes it and leaves the popover alone.
TEST_F(Hotkeys, the_popover_hotkey_closes_overlays_first)
{
    ASSERT_TRUE(windows::set_hotkey_for(*app, HotkeyRole::Popover, windows::DEFAULT_POPOVER_HOTKEY).has_value());
    advance(windows::TOGGLE_GUARD_MS);
    host::WindowOptions overlay;
    overlay.label = "overlay-paint";
    ASSERT_TRUE(app->create_window(overlay).has_value());
    // Creating the window is not enough here: its label is also registered as topmost before the
    // press. The first press uses up the overlay, so the second one toggles the popover as usual.
    windows::topmost_register(*app, "overlay-paint");
    EXPECT_TRUE(press(windows::DEFAULT_POPOVER_HOTKEY));
    EXPECT_FALSE(app->window("overlay-paint"));
    EXPECT_FALSE(main()->is_visible());
    EXPECT_TRUE(press(windows::DEFAULT_POPOVER_HOTKEY));
    EXPECT_TRUE(main()->is_visible());
}

} // namespace
