/*
 * Exercises the desktop services without a real desktop: the choice of backend, shortcut parsing
 * and registration, the tray, the clipboard, monitors and window events. Two table tests feed text
 * to a parser and compare the result or the error. The others drive an in-memory model or the
 * headless backend, injecting what a desktop would report, such as a key press or a tray click,
 * and then look at what reached the registered handlers.
 */
#include "../support/test_app.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/headless/headless_backend.h"
#include "host/hotkeys.h"
#include "host/tray.h"
#include "platform/clipboard.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using host::BackendKind;

TEST(BackendChoice, option_then_variable_then_display)
{
    // An empty expected value means the choice must fail with an error, not fall back to a
    // default.
    struct Case {
        std::vector<std::string> args;
        std::string variable;
        bool display;
        std::optional<BackendKind> expected;
    };
    // The display decides only when neither option nor variable is given. Of several --host
    // options the last wins, so gtk followed by headless gives headless, and unrelated arguments
    // are passed over. An unknown or empty option value is an error even though a display is there
    // to fall back on.
    const std::vector<Case> cases = {
        { {}, "", true, BackendKind::Gtk },
        { {}, "", false, BackendKind::Headless },
        { {}, "headless", true, BackendKind::Headless },
        { {}, "gtk", false, BackendKind::Gtk },
        { { "--host=headless" }, "gtk", true, BackendKind::Headless },
        { { "--host=gtk" }, "headless", false, BackendKind::Gtk },
        { { "--autostart", "--host=gtk", "--host=headless" }, "", true, BackendKind::Headless },
        { { "--host=qt" }, "", true, std::nullopt },
        { { "--host=" }, "", true, std::nullopt },
        { {}, "wayland", true, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.args) + " TROVANE_HOST=" + test.variable);
        auto kind = host::choose_backend_kind(test.args, test.variable, test.display);
        // A mismatch ends the whole test here, so below this line a present result means
        // test.expected can be dereferenced too.
        ASSERT_EQ(kind.has_value(), test.expected.has_value()) << (kind ? "" : kind.error());
        if (kind)
            EXPECT_EQ(*kind, *test.expected);
        else
            EXPECT_NE(kind.error().find("use gtk or headless"), std::string::npos) << kind.error();
    }
}

TEST(ShortcutText, modifiers_and_key_codes_become_keysyms)
{
    using namespace host;
    struct Case {
        std::string text;
        std::optional<Shortcut> expected;
    };
    // Names match in either case and spaces around the plus are ignored. Several spellings share
    // one modifier, such as meta and super, or CmdOrCtrl and ctrl. Letters give the lower-case
    // keysym even with shift held: Control + Shift + KeyA is XK_a. Function keys run from F1 to
    // F24 without leading zeros.
    const std::vector<Case> cases = {
        { "ctrl+alt+super+KeyW", Shortcut { MODIFIER_CONTROL | MODIFIER_ALT | MODIFIER_SUPER, XK_w } },
        { "CTRL+ALT+SUPER+keyw", Shortcut { MODIFIER_CONTROL | MODIFIER_ALT | MODIFIER_SUPER, XK_w } },
        { "Control + Shift + KeyA", Shortcut { MODIFIER_CONTROL | MODIFIER_SHIFT, XK_a } },
        { "CmdOrCtrl+Digit7", Shortcut { MODIFIER_CONTROL, XK_7 } },
        { "meta+Space", Shortcut { MODIFIER_SUPER, XK_space } },
        { "option+F12", Shortcut { MODIFIER_ALT, XK_F12 } },
        { "F1", Shortcut { 0, XK_F1 } },
        { "F24", Shortcut { 0, XK_F24 } },
        { "shift+Numpad5", Shortcut { MODIFIER_SHIFT, XK_KP_5 } },
        { "ctrl+ArrowLeft", Shortcut { MODIFIER_CONTROL, XK_Left } },
        { "alt+Backquote", Shortcut { MODIFIER_ALT, XK_grave } },
        { "ctrl+Slash", Shortcut { MODIFIER_CONTROL, XK_slash } },
        // Not key codes, or no key at all.
        { "ctrl+alt+KeyWW", std::nullopt },
        { "ctrl+W", std::nullopt },
        { "ctrl+F0", std::nullopt },
        { "ctrl+F25", std::nullopt },
        { "ctrl+F01", std::nullopt },
        { "ctrl+alt", std::nullopt },
        { "", std::nullopt },
        { "ctrl++KeyA", std::nullopt },
        { "ctrl+KeyA+", std::nullopt },
        // A key in the modifiers' place, or a modifier twice.
        { "KeyA+KeyB", std::nullopt },
        { "ctrl+control+KeyA", std::nullopt },
        { "hyper+KeyA", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE("\"" + test.text + "\"");
        auto parsed = parse_shortcut(test.text);
        ASSERT_EQ(parsed.has_value(), test.expected.has_value());
        if (parsed)
            EXPECT_EQ(*parsed, *test.expected);
        else
            EXPECT_NE(parsed.error().find("cannot be read"), std::string::npos) << parsed.error();
    }
}

TEST(HotkeyModel, refuses_taken_duplicate_and_unreadable_combinations)
{
    host::HotkeyModel hotkeys;
    std::vector<host::HotkeyState> seen;
    // The stored callback receives both states, so a single registration reports the press and the
    // release.
    ASSERT_TRUE(hotkeys.register_shortcut("ctrl+alt+super+KeyW", [&](host::HotkeyState state) { seen.push_back(state); }));
    // The same combination spelt otherwise is the same shortcut.
    auto duplicate = hotkeys.register_shortcut("Super+Alt+Ctrl+keyw", {});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), host::shortcut_duplicate_text("Super+Alt+Ctrl+keyw"));

    // Marks ctrl+t as held elsewhere, so registering it fails with the taken text and not the
    // duplicate text used above.
    hotkeys.mark_taken({ host::MODIFIER_CONTROL, XK_t });
    auto taken = hotkeys.register_shortcut("ctrl+KeyT", {});
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), host::shortcut_taken_text("ctrl+KeyT"));
    EXPECT_FALSE(hotkeys.register_shortcut("ctrl+Nothing", {}));
    // A refused registration must leave no entry behind.
    EXPECT_FALSE(hotkeys.is_registered("ctrl+KeyT"));

    // The result of press tells whether a registered shortcut matched, which is why the same call
    // gives false once the shortcut is unregistered.
    EXPECT_TRUE(hotkeys.press("ctrl+alt+super+KeyW", host::HotkeyState::Pressed));
    EXPECT_TRUE(hotkeys.press("ctrl+alt+super+KeyW", host::HotkeyState::Released));
    EXPECT_EQ(seen, (std::vector { host::HotkeyState::Pressed, host::HotkeyState::Released }));
    hotkeys.unregister_shortcut("ctrl+alt+super+KeyW");
    EXPECT_FALSE(hotkeys.press("ctrl+alt+super+KeyW", host::HotkeyState::Pressed));
}

// A 1×1 PNG.
const std::string ONE_PIXEL_PNG("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
                                "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00"
                                "\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

TEST(TrayModel, picks_reach_enabled_items_at_any_depth_only)
{
    using Kind = host::TrayMenuItem::Kind;
    // A pick returns true and calls the handler only for an enabled item that is neither a
    // separator nor a submenu, and whose enclosing submenu is enabled as well.
    host::TrayModel tray;
    std::vector<std::string> picks;
    tray.on_menu_pick([&](const std::string& id) { picks.push_back(id); });
    // The first flag is whether the item is enabled, the second whether it is checked.
    host::TrayMenuItem more { Kind::Submenu, "more", "More", true, false, {} };
    more.children = { { Kind::Normal, "quit", "Quit", true, false, {} }, { Kind::Normal, "off", "Off", false, false, {} } };
    host::TrayMenuItem closed { Kind::Submenu, "closed", "Closed", false, false, {} };
    // This item is enabled itself; only its disabled parent makes it unreachable.
    closed.children = { { Kind::Normal, "hidden", "Hidden", true, false, {} } };
    tray.set_menu(
        { { Kind::Check, "capture", "Capture", true, true, {} }, { Kind::Separator, "line", "", true, false, {} }, more, closed });

    for (const char* id : { "capture", "quit" })
        EXPECT_TRUE(tray.pick(id)) << id;
    for (const char* id : { "off", "line", "more", "hidden", "nothing" })
        EXPECT_FALSE(tray.pick(id)) << id;
    // The refused picks must not have reached the handler either, so the list holds just the two
    // accepted ids, in order.
    EXPECT_EQ(picks, (std::vector<std::string> { "capture", "quit" }));
}

TEST(TrayModel, clicks_carry_the_injected_rectangle_and_bad_images_are_refused)
{
    host::HeadlessBackend backend({}, false);
    // The model and backend.tray() are two sides of one tray: clicks injected through the model
    // arrive at the handler set on the other.
    auto& tray = backend.tray_model();
    std::vector<host::TrayClick> clicks;
    backend.tray().on_click([&](const host::TrayClick& click) { clicks.push_back(click); });

    // The tray becomes visible with its first accepted image, so a refused one must leave it
    // hidden.
    EXPECT_FALSE(backend.tray().set_icon_png("GIF89a not a png"));
    EXPECT_FALSE(tray.visible());
    ASSERT_TRUE(backend.tray().set_icon_png(ONE_PIXEL_PNG));
    EXPECT_TRUE(tray.visible());

    // No rectangle has been set yet, so this click carries its point alone; the second one, made
    // after set_icon_rect, carries both.
    tray.click({ 5, 6 });
    host::PhysicalRect rect { { 1880, 1040 }, { 24, 24 } };
    tray.set_icon_rect(rect);
    tray.click({ 1890, 1050 });
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].point, (host::PhysicalPosition { 5, 6 }));
    EXPECT_FALSE(clicks[0].icon_rect);
    EXPECT_EQ(clicks[1].icon_rect, rect);
    EXPECT_EQ(backend.tray().icon_rect(), rect);
}

TEST(MemoryClipboard, every_write_moves_the_sequence_and_replaces_every_format)
{
    platform::MemoryClipboard clipboard;
    // Later checks count from this value, so the test does not depend on where the sequence
    // begins.
    uint64_t start = clipboard.sequence_number();
    ASSERT_TRUE(clipboard.write_html("<b>hi</b>", "hi"));
    EXPECT_EQ(clipboard.read_html().value(), "<b>hi</b>");
    EXPECT_EQ(clipboard.read_text().value(), "hi");
    ASSERT_TRUE(clipboard.write_png(ONE_PIXEL_PNG));
    // The read itself succeeds and holds an empty optional: the PNG replaced the text, which is
    // not a failure to read.
    EXPECT_EQ(clipboard.read_text().value(), std::nullopt);
    EXPECT_EQ(clipboard.read_png().value(), ONE_PIXEL_PNG);
    // A refused write changes nothing.
    EXPECT_FALSE(clipboard.write_png("not an image"));
    // Two writes succeeded, the HTML with its text counting as one and the PNG as the other, so
    // the number has moved by exactly 2.
    EXPECT_EQ(clipboard.sequence_number(), start + 2);
    EXPECT_EQ(clipboard.read_png().value(), ONE_PIXEL_PNG);
}

TEST(HeadlessMonitors, replacing_them_reports_a_display_change)
{
    host::HeadlessBackend backend({ { "M1", { 0, 0 }, { 1920, 1080 }, 1.0, { 0, 0 }, { 1920, 1080 } } }, false);
    int changes = 0;
    backend.on_monitors_changed([&] { ++changes; });
    // The new list replaces the old one, so M1 is gone and M2, now the sole monitor, is the
    // primary one.
    backend.set_monitors({ { "M2", { 0, 0 }, { 2560, 1440 }, 1.5, { 0, 0 }, { 2560, 1400 } } });
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(backend.monitors().size(), 1u);
    EXPECT_EQ(backend.primary_monitor()->name, "M2");
}

TEST(WindowReports, drops_and_scale_changes_reach_the_window_event_handlers)
{
    // Declared before the application, so it outlives the handler that refers to it.
    std::vector<host::WindowEvent> events;
    test_support::TestAppOptions app_options;
    app_options.monitors = std::vector<host::Monitor> {};
    // The handler is added through the builder, so it is in place before the window is created.
    app_options.configure = [&](host::AppBuilder& builder) {
        builder.on_window_event([&](host::Window&, const host::WindowEvent& event) { events.push_back(event); });
    };
    auto app = test_support::build_test_app(std::move(app_options));
    ASSERT_TRUE(app) << app.error();
    host::WindowOptions options;
    options.label = "drop-target";
    options.visible = false;
    auto window = (*app)->create_window(options);
    ASSERT_TRUE(window) << window.error();

    (*window)->report_drop({ "/tmp/a.txt", "/tmp/b c.png" });
    (*window)->report_scale_factor(2.0);
    // The same scale again is no change.
    (*window)->report_scale_factor(2.0);
    (*app)->loop().drain();

    // Three reports were made but the repeated scale of 2.0 adds no event, leaving the drop and
    // one scale change in the order reported.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, host::WindowEventKind::DragDrop);
    EXPECT_EQ(events[0].paths, (std::vector<std::string> { "/tmp/a.txt", "/tmp/b c.png" }));
    EXPECT_EQ(events[1].kind, host::WindowEventKind::ScaleFactorChanged);
    EXPECT_EQ(events[1].scale_factor, 2.0);
    EXPECT_EQ((*window)->scale_factor(), 2.0);
}

} // namespace
