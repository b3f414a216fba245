#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "host/store.h"
#include "platform/opener.h"
#include "recorded_call.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;
using Request = platform::RecordingOpener::Request;

constexpr const char* SHELL_COMMANDS_IDENTIFIER = "com.example.shell-commands";

class ShellCommandAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.context = test_support::context_of(SHELL_COMMANDS_IDENTIFIER);
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built.has_value()) << (built ? "" : built.error());
        app = std::move(*built);
        previous_opener = platform::set_opener(opener);
    }
    void TearDown() override { platform::set_opener(previous_opener); }

    shell_test::TempFolder folders;
    shell_test::ScopedEnv local { "LOCALAPPDATA", (folders.path() / "local").string() };
    shell_test::ScopedEnv roaming { "APPDATA", (folders.path() / "roaming").string() };
    shell_test::ScopedEnv onboarding { "TROVANE_ONBOARDING", std::nullopt };
    std::shared_ptr<platform::RecordingOpener> opener = std::make_shared<platform::RecordingOpener>();
    std::shared_ptr<platform::Opener> previous_opener;
    std::unique_ptr<host::App> app;
};

TEST_F(ShellCommandAnswers, each_command_answers_its_value_or_its_error)
{
    std::string log_folder = (folders.path() / "local" / SHELL_COMMANDS_IDENTIFIER / "logs").string();
    struct Case {
        std::string command;
        Json payload;
        Answer answer;
        std::vector<Request> opened;
    };
    const std::vector<Case> cases = {
        { "open_link", Json { { "url", "  https://example.org/x " } }, ok(nullptr), { { "open", "https://example.org/x" } } },
        { "open_link", Json { { "url", "HTTPS://example.org" } }, failed("Solo se abren links http(s)."), {} },
        { "open_link", Json::object(), failed(missing_key("url", "open_link")), {} },
        { "open_link", Json { { "url", 5 } }, failed(invalid_args("url", "open_link", "invalid type: integer `5`, expected a string")),
            {} },
        { "open_mailto", Json { { "url", "mailto:ana@example.org" } }, ok(nullptr), { { "open", "mailto:ana@example.org" } } },
        { "open_mailto", Json { { "url", "MAILTO:ana@example.org" } }, failed("Solo se abren enlaces mailto:."), {} },
        { "open_mailto", Json { { "url", nullptr } }, failed(invalid_args("url", "open_mailto", "invalid type: null, expected a string")),
            {} },
        { "open_system_pane", Json { { "pane", "icloud" } }, failed("«icloud» no tiene panel en esta plataforma."), {} },
        { "open_system_pane", Json::object(), failed(missing_key("pane", "open_system_pane")), {} },
        { "open_local_network_settings", Json::object(), failed("Solo macOS tiene el panel de Red local."), {} },
        { "open_log_dir", Json::object(), ok(nullptr), { { "reveal-folder", log_folder } } },
        { "force_onboarding", Json::object(), ok(false), {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command + " " + test.payload.dump());
        opener->fail_with(std::nullopt);
        size_t before = opener->requests().size();
        RecordedCall call(test.command, test.payload, app.get());
        ASSERT_TRUE(invoke_handler(call.message));
        EXPECT_EQ(call.wait(), test.answer);
        auto requests = opener->requests();
        EXPECT_EQ(std::vector<Request>(requests.begin() + static_cast<ptrdiff_t>(before), requests.end()), test.opened);
    }
}

TEST_F(ShellCommandAnswers, opener_failure_is_the_commands_error)
{
    opener->fail_with("gio: no handler");
    for (auto [command, payload] : std::vector<std::pair<std::string, Json>> {
             { "open_link", Json { { "url", "https://example.org" } } },
             { "open_mailto", Json { { "url", "mailto:a@b.c" } } },
             { "open_log_dir", Json::object() },
         }) {
        SCOPED_TRACE(command);
        RecordedCall call(command, payload, app.get());
        ASSERT_TRUE(invoke_handler(call.message));
        EXPECT_EQ(call.wait(), failed("gio: no handler"));
    }
}

TEST_F(ShellCommandAnswers, force_onboarding_follows_the_variable_at_each_call)
{
    auto ask = [this] {
        RecordedCall call("force_onboarding", Json::object(), app.get());
        invoke_handler(call.message);
        return call.answer->value_or(failed("not answered"));
    };
    {
        shell_test::ScopedEnv empty("TROVANE_ONBOARDING", "");
        EXPECT_EQ(ask(), ok(true));
    }
    EXPECT_EQ(ask(), ok(false));
}

TEST_F(ShellCommandAnswers, boot_bundle_reads_each_store_as_the_service_holds_it)
{
    auto config = folders.path() / "roaming" / SHELL_COMMANDS_IDENTIFIER / "config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "legal.json") << R"({"data":{"acceptedVersion":"1.5"}})";
    std::ofstream(config / "device.json") << "{not json";
    // A store the main window holds with a change not yet saved.
    auto layout = app->stores().load("main", "config/layout.json", {});
    ASSERT_TRUE(layout) << layout.error();
    ASSERT_TRUE(app->stores().set("main", *layout, "data", Json { { "tabs", 2 } }));

    RecordedCall call("boot_bundle",
        Json { { "stores",
            { "config/legal.json", "config/device.json", "config/firstrun.json", "config/layout.json", "../outside.json", "config" } } },
        app.get());
    ASSERT_TRUE(invoke_handler(call.message));
    Answer answer = call.wait();
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["version"], app->context().identity.version);
    EXPECT_EQ(answer.value["forceOnboarding"], false);
    // A damaged file answers as absent, as its store opens; a refused path is
    // left out, for the page to open itself.
    Json expected = {
        { "config/legal.json", { { "data", { { "acceptedVersion", "1.5" } } }, { "present", true } } },
        { "config/device.json", { { "data", nullptr }, { "present", false } } },
        { "config/firstrun.json", { { "data", nullptr }, { "present", false } } },
        { "config/layout.json", { { "data", { { "tabs", 2 } } }, { "present", true } } },
    };
    EXPECT_EQ(answer.value["stores"], expected);
    // The window's own ids are untouched and the bundle keeps none.
    EXPECT_EQ(app->stores().resource_count("main"), 1u);
    EXPECT_EQ(app->stores().resource_count("boot-bundle:main"), 0u);
    EXPECT_TRUE(std::filesystem::exists(config / "device.json"));
    EXPECT_FALSE(std::filesystem::exists(config / "firstrun.json"));

    std::vector<std::string> many(17, "config/legal.json");
    RecordedCall too_many("boot_bundle", Json { { "stores", many } }, app.get());
    ASSERT_TRUE(invoke_handler(too_many.message));
    EXPECT_EQ(too_many.wait(), failed("boot_bundle lee a lo sumo 16 stores."));
}

TEST(ShellCommandTable, registered_with_their_run_modes)
{
    struct Case {
        std::string name;
        RunMode mode;
    };
    // The opener waits for its helper's verdict: off the event loop.
    const Case cases[] = {
        { "open_link", RunMode::Blocking },
        { "open_mailto", RunMode::Blocking },
        { "open_system_pane", RunMode::Sync },
        { "open_local_network_settings", RunMode::Sync },
        { "open_log_dir", RunMode::Blocking },
        { "force_onboarding", RunMode::Sync },
        { "boot_bundle", RunMode::Blocking },
        { "relaunch_after_update_cmd", RunMode::Async },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Command* command = program_commands().find(test.name);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->mode, test.mode);
    }
}

} // namespace
} // namespace cmd
