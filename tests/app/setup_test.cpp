#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "app/setup.h"
#include "host/app.h"
#include "host/log.h"
#include "updater/updater.h"
#include "windows/popover_state.h"

#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;
using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;

constexpr uint64_t NOW_MS = 1'772'892'309'123;

TEST(QuietMarker, valid_for_two_minutes_up_to_now)
{
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        { std::to_string(NOW_MS), true },
        { std::to_string(NOW_MS - 120'000), true },
        { " " + std::to_string(NOW_MS - 5) + "\n", true },
        { std::to_string(NOW_MS - 120'001), false },
        { std::to_string(NOW_MS + 1), false },
        { "0", false },
        { "-5", false },
        { "soon", false },
        { std::to_string(NOW_MS) + "ms", false },
        { "", false },
        { "99999999999999999999999", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(shell::quiet_marker_valid(test.text, NOW_MS), test.valid);
    }
}

TEST(QuietMarker, is_deleted_whether_valid_or_not)
{
    TempFolder folder;
    auto marker = folder.path() / ".quiet-next-start";
    for (const std::string& text : { std::to_string(NOW_MS - 1), std::string("garbage"), std::string("\xFF\xFE") }) {
        SCOPED_TRACE(text);
        write_file(marker, text);
        EXPECT_EQ(shell::take_quiet_marker(folder.path(), NOW_MS), text == std::to_string(NOW_MS - 1));
        EXPECT_FALSE(fs::exists(marker));
    }
    EXPECT_EQ(shell::take_quiet_marker(folder.path(), NOW_MS), std::nullopt);
}

TEST(PopoverAtStart, crash_report_wins_over_quiet_arguments_and_marker)
{
    struct Case {
        std::vector<std::string> args;
        bool crash;
        bool marker;
        bool shown;
    };
    const Case cases[] = {
        { { "trovane" }, false, false, true },
        { { "trovane", "--autostart" }, false, false, false },
        { { "trovane", "--quiet" }, false, false, false },
        { { "trovane", "--autostart=1" }, false, false, true },
        { { "trovane", "--Quiet" }, false, false, true },
        { { "trovane" }, false, true, false },
        { { "trovane", "--autostart" }, true, false, true },
        { { "trovane" }, true, true, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.args) + (test.crash ? " crash" : "") + (test.marker ? " marker" : ""));
        EXPECT_EQ(shell::should_show_popover(test.crash, shell::quiet_start_requested(test.args), test.marker), test.shown);
    }
}

TEST(StoreReads, terms_count_as_accepted_for_any_value_but_null)
{
    struct Case {
        std::optional<std::string> legal;
        bool accepted;
    };
    const Case cases[] = {
        { R"({"data":{"acceptedVersion":"1.5"}})", true },
        { R"({"data":{"acceptedVersion":0}})", true },
        { R"({"data":{"acceptedVersion":false}})", true },
        { R"({"data":{"acceptedVersion":null}})", false },
        { R"({"data":{}})", false },
        { R"({"data":"1.5"})", false },
        { R"({"data":{"acceptedVersion":"1.5"})", false },
        { std::nullopt, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.legal.value_or("(no file)"));
        TempFolder folder;
        if (test.legal)
            write_file(folder.path() / "legal.json", *test.legal);
        EXPECT_EQ(shell::terms_accepted(folder.path()), test.accepted);
    }
}

TEST(StoreReads, a_flag_counts_only_as_a_boolean_under_data)
{
    struct Case {
        std::string content;
        std::optional<bool> flag;
    };
    const Case cases[] = {
        { R"({"data":{"taskbarDisabled":true}})", true },
        { R"({"data":{"taskbarDisabled":false}})", false },
        { R"({"data":{"taskbarDisabled":"true"}})", std::nullopt },
        { R"({"data":{"taskbarDisabled":1}})", std::nullopt },
        { R"({"taskbarDisabled":true})", std::nullopt },
        { R"({"data":[true]})", std::nullopt },
        { "not json", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.content);
        TempFolder folder;
        write_file(folder.path() / "app.config.json", test.content);
        EXPECT_EQ(shell::read_store_flag(folder.path() / "app.config.json", "taskbarDisabled"), test.flag);
    }
}

TEST(TrayIcon, development_build_gets_its_own_image_and_no_template_marking)
{
    auto release = shell::tray_icon_options("com.quorvantel.trovane");
    EXPECT_EQ(release.id, "main-tray");
    EXPECT_EQ(release.tooltip, "Quorvantel Trovane");
    EXPECT_FALSE(release.development_image);
    EXPECT_TRUE(release.template_image);

    auto development = shell::tray_icon_options("com.quorvantel.trovane.dev");
    EXPECT_TRUE(development.development_image);
    EXPECT_FALSE(development.template_image);
    EXPECT_TRUE(shell::tray_icon_options("com.quorvantel.trovane.DEV").template_image);
}

class HotkeyFallbacks : public ::testing::Test {
protected:
    // The log's lines at a level.
    size_t lines_at(std::string_view level) { return m_log.count("[" + std::string(level) + "]"); }

    test_support::LogCapture m_log;
};

TEST_F(HotkeyFallbacks, attempts_stop_at_the_first_success)
{
    using Attempt = std::vector<std::string>;
    const windows::ConfiguredHotkeys configured { "ctrl+KeyP", "ctrl+KeyL", "" };
    const Attempt all_three { "ctrl+KeyP", "ctrl+KeyL", "" };
    const Attempt default_popover { "ctrl+alt+super+KeyW", "ctrl+KeyL", "" };
    const Attempt default_alone { "ctrl+alt+super+KeyW", "", "" };
    struct Case {
        int failures;
        std::vector<Attempt> attempts;
    };
    const Case cases[] = {
        { 0, { all_three } },
        { 1, { all_three, default_popover } },
        { 2, { all_three, default_popover, default_alone } },
        { 3, { all_three, default_popover, default_alone } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.failures);
        std::vector<Attempt> attempts;
        int made = shell::register_hotkeys_with_fallbacks(configured,
            [&](const std::string& popover, const std::string& library, const std::string& note) -> tl::expected<void, std::string> {
                attempts.push_back({ popover, library, note });
                if (static_cast<int>(attempts.size()) <= test.failures)
                    return tl::unexpected<std::string>("taken");
                return {};
            });
        EXPECT_EQ(attempts, test.attempts);
        EXPECT_EQ(made, static_cast<int>(test.attempts.size()));
    }
}

TEST_F(HotkeyFallbacks, second_attempt_succeeding_logs_exactly_one_warning)
{
    int calls = 0;
    shell::register_hotkeys_with_fallbacks({ "ctrl+KeyP", "ctrl+KeyL", "ctrl+KeyN" },
        [&](const std::string&, const std::string&, const std::string&) -> tl::expected<void, std::string> {
            if (++calls == 1)
                return tl::unexpected<std::string>("taken");
            return {};
        });
    EXPECT_EQ(lines_at("WARN"), 1u);
    EXPECT_EQ(lines_at("ERROR"), 0u);
}

// The whole hook on a headless application with its folders in a temporary tree.
class SetupHook : public ::testing::Test {
protected:
    std::unique_ptr<host::App> build(std::vector<std::string> args)
    {
        test_support::TestAppOptions options;
        options.args = std::move(args);
        options.monitors = std::vector<host::Monitor> {};
        options.clock = std::make_shared<host::ManualClock>(NOW_MS);
        // Of the shared states only the popover's, with its instants on the steady clock.
        options.shared_states = false;
        options.configure = [](host::AppBuilder& builder) {
            builder.manage(std::make_shared<windows::PopoverState>(std::chrono::steady_clock::now()), "PopoverState");
        };
        options.context = test_support::context_of("com.quorvantel.trovane");
        options.context.identity.version = "0.309.0";
        return test_support::test_app(std::move(options));
    }
    bool pinned(host::App& app) { return app.state().get<windows::PopoverState>()->pinned.load(); }

    TempFolder m_folder;
    ScopedEnv m_roaming { "APPDATA", (m_folder.path() / "roaming").string() };
    ScopedEnv m_local { "LOCALAPPDATA", (m_folder.path() / "local").string() };
    fs::path m_config = m_folder.path() / "roaming" / "com.quorvantel.trovane" / "config";
    fs::path m_logs = m_folder.path() / "local" / "com.quorvantel.trovane" / "logs";
};

// Without accepted terms a shown popover is pinned, so the pin tells whether it was shown.
TEST_F(SetupHook, popover_decision_follows_arguments_marker_and_crash_report)
{
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::optional<uint64_t> marker_ms;
        bool crash;
        bool shown;
    };
    const Case cases[] = {
        { "plain start", { "trovane" }, std::nullopt, false, true },
        { "autostart", { "trovane", "--autostart" }, std::nullopt, false, false },
        { "fresh quiet marker", { "trovane" }, NOW_MS - 120'000, false, false },
        { "stale quiet marker", { "trovane" }, NOW_MS - 120'001, false, true },
        { "crash report beats autostart", { "trovane", "--autostart" }, std::nullopt, true, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(m_folder.path() / "roaming");
        fs::remove_all(m_folder.path() / "local");
        fs::create_directories(m_config);
        fs::create_directories(m_logs);
        if (test.marker_ms)
            write_file(m_config / ".quiet-next-start", std::to_string(*test.marker_ms));
        if (test.crash)
            write_file(m_logs / "last-crash.txt", "Quorvantel Trovane v0.309.0\nboom");

        auto app = build(test.args);
        ASSERT_TRUE(app);
        auto answer = shell::setup_app(*app);
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(pinned(*app), test.shown);
        EXPECT_FALSE(fs::exists(m_config / ".quiet-next-start"));
    }
}

TEST_F(SetupHook, accepted_terms_show_unpinned_and_store_upkeep_and_update_switch_run)
{
    fs::create_directories(m_config);
    write_file(m_config / "legal.json", R"({"data":{"acceptedVersion":"1.5"}})");
    write_file(m_config / "device.json", R"({"data":{"autoUpdateDisabled":true}})");
    write_file(m_config / "empty.json", R"({"data":{}})");
    write_file(m_config / "notes.json.tmp", "{");

    auto app = build({ "trovane" });
    ASSERT_TRUE(app);
    ASSERT_TRUE(shell::setup_app(*app).has_value());
    EXPECT_FALSE(pinned(*app));
    EXPECT_FALSE(updater::updater_state(*app).auto_enabled.load());
    EXPECT_FALSE(fs::exists(m_config / "empty.json"));
    EXPECT_FALSE(fs::exists(m_config / "notes.json.tmp"));
    EXPECT_TRUE(fs::exists(m_config / "legal.json"));
}

// Installs cut short by a kill leave their staging folders; the next start
// removes them, and nothing else of the plugins folder.
TEST_F(SetupHook, staging_folders_of_installs_cut_short_go_at_start)
{
    fs::path plugins = m_folder.path() / "roaming" / "com.quorvantel.trovane" / "plugins";
    auto put = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        write_file(file, "{}");
    };
    for (const char* staged : { ".tmp-install-1700000000000-a1b2c3", ".tmp-install-1700000000001-zzzzzz/assets" })
        put(plugins / staged / "manifest.json");
    put(plugins / ".tmp-old-1700000000002-q1w2e3" / "manifest.json");
    put(plugins / "clock" / "manifest.json");
    put(m_folder.path() / "elsewhere" / "kept");
    fs::create_directory_symlink(m_folder.path() / "elsewhere", plugins / ".tmp-install-link");

    auto app = build({ "trovane" });
    ASSERT_TRUE(app);
    ASSERT_TRUE(shell::setup_app(*app).has_value());
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(plugins))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { ".tmp-old-1700000000002-q1w2e3", "clock" }));
    EXPECT_TRUE(fs::exists(plugins / "clock" / "manifest.json"));
    EXPECT_TRUE(fs::exists(m_folder.path() / "elsewhere" / "kept"));
}

TEST_F(SetupHook, unresolvable_configuration_folder_shows_the_popover_unpinned)
{
    ScopedEnv no_roaming("APPDATA", std::nullopt);
    ScopedEnv no_config_home("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    auto app = build({ "trovane" });
    ASSERT_TRUE(app);
    ASSERT_TRUE(shell::setup_app(*app).has_value());
    EXPECT_FALSE(pinned(*app));
    EXPECT_TRUE(updater::updater_state(*app).auto_enabled.load());
}

} // namespace
