#include "../commands/recorded_call.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "shell/system_checks.h"
#include "test_folders.h"

#include <gtest/gtest.h>

namespace {

using shell::SystemCheck;
using windows::ConfiguredHotkeys;
using windows::RegisteredHotkeys;

const ConfiguredHotkeys DEFAULTS { "ctrl+alt+super+KeyW", "ctrl+alt+super+KeyL", "ctrl+alt+super+KeyN" };

TEST(HotkeysCheck, compares_configured_with_registered_shortcuts)
{
    struct Case {
        std::string name;
        std::optional<RegisteredHotkeys> registered;
        ConfiguredHotkeys configured;
        SystemCheck expected;
    };
    const Case cases[] = {
        { "nothing registered yet", std::nullopt, DEFAULTS, { "hotkeys", "error", "none", std::nullopt } },
        { "defaults in effect", DEFAULTS, DEFAULTS, { "hotkeys", "ok", "ok", std::nullopt } },
        { "blanks around the configured popover", DEFAULTS, { "ctrl+alt+super+KeyW ", DEFAULTS.library, DEFAULTS.note },
            { "hotkeys", "ok", "ok", std::nullopt } },
        { "popover fell back, whatever the others", RegisteredHotkeys { "ctrl+alt+super+KeyW", "", "" },
            { "ctrl+shift+KeyP", DEFAULTS.library, DEFAULTS.note }, { "hotkeys", "warn", "popoverFallback", "ctrl+alt+super+KeyW" } },
        { "library lost", RegisteredHotkeys { DEFAULTS.popover, "", DEFAULTS.note }, DEFAULTS,
            { "hotkeys", "warn", "secondaryLost", "library" } },
        { "both secondaries lost", RegisteredHotkeys { DEFAULTS.popover, "", "" }, DEFAULTS,
            { "hotkeys", "warn", "secondaryLost", "library,note" } },
        { "library turned off", RegisteredHotkeys { DEFAULTS.popover, "", DEFAULTS.note }, { DEFAULTS.popover, "", DEFAULTS.note },
            { "hotkeys", "ok", "ok", std::nullopt } },
        { "popover turned off", RegisteredHotkeys { "", DEFAULTS.library, DEFAULTS.note }, { "  ", DEFAULTS.library, DEFAULTS.note },
            { "hotkeys", "ok", "ok", std::nullopt } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(shell::hotkeys_check(test.registered, test.configured), test.expected);
    }
}

TEST(HotkeysRecord, keeps_trimmed_texts_and_absent_ones_as_empty)
{
    windows::record_registered_hotkeys(" ctrl+KeyA\t", std::string("alt+KeyB "), std::nullopt);
    EXPECT_EQ(windows::registered_hotkeys(), (RegisteredHotkeys { "ctrl+KeyA", "alt+KeyB", "" }));
}

TEST(ConfiguredHotkeys, missing_keys_and_non_strings_fall_back_to_the_defaults)
{
    shell_test::TempFolder folder;
    shell_test::write_file(folder.path() / "app.config.json", R"({"data":{"hotkey":"ctrl+KeyQ","noteHotkey":7}})");
    EXPECT_EQ(windows::configured_hotkeys(folder.path()), (ConfiguredHotkeys { "ctrl+KeyQ", DEFAULTS.library, DEFAULTS.note }));
    EXPECT_EQ(windows::configured_hotkeys(std::nullopt), DEFAULTS);
}

TEST(SystemChecksCommand, answers_icloud_then_hotkeys_whatever_deep_says)
{
    shell_test::TempFolder folder;
    shell_test::ScopedEnv appdata("APPDATA", folder.path().string());
    test_support::TestAppOptions options;
    options.context = test_support::context_of("com.quorvantel.trovane");
    options.monitors = std::nullopt;
    auto app = test_support::build_test_app(std::move(options));
    ASSERT_TRUE(app.has_value()) << app.error();
    windows::record_registered_hotkeys(DEFAULTS.popover, DEFAULTS.library, DEFAULTS.note);

    const auto expected = host::Json::parse(R"([
        {"id":"icloud","level":"na","reason":"unsupported","info":"El backup en iCloud es solo para macOS."},
        {"id":"hotkeys","level":"ok","reason":"ok","info":null}])");
    for (bool deep : { true, false }) {
        SCOPED_TRACE(deep);
        cmd::testing::RecordedCall call("system_checks", host::Json { { "deep", deep } }, app->get());
        cmd::dispatch_command(cmd::program_commands(), call.message);
        EXPECT_EQ(call.wait(), cmd::testing::ok(expected));
    }

    cmd::testing::RecordedCall missing("system_checks", host::Json::object(), app->get());
    cmd::dispatch_command(cmd::program_commands(), missing.message);
    EXPECT_EQ(missing.wait(),
        cmd::testing::failed("invalid args `deep` for command `system_checks`: command system_checks missing required key deep"));
}

} // namespace
