/*
 * Runs the usage scan and agent server commands against a test app, through invoke_handler and
 * under a chosen window label. The fixture points the scan at a folder of its own and fixes the
 * time with a manual clock, so the expected times can be worked out exactly. The tests cover
 * argument errors, the scan's default and given time limits, and which windows may call the agent
 * server and secret commands.
 */
#include "../files/scanner_fixture.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "host/clock.h"
#include "recorded_call.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::ok;
using testing::RecordedCall;

constexpr uint64_t SCAN_NOW = 1'774'699'200'000; // 2026-03-28T12:00:00Z

class AssistantCommands : public ::testing::Test {
protected:
    // The variable is set with a space on both sides of the path, while the roots expected from
    // the scan hold the bare path, so the command has to trim it.
    void SetUp() override
    {
        ::setenv("CLAUDE_CONFIG_DIR", (" " + config.path().string() + " ").c_str(), 1);
        test_support::TestAppOptions options;
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
    }
    void TearDown() override
    {
        // Cleanup comes first, while the variable still names the folder. The variable belongs to
        // the whole process and would otherwise reach later tests.
        app->cleanup();
        ::unsetenv("CLAUDE_CONFIG_DIR");
    }

    Answer call(Json payload) { return call_from("claude_usage_scan", std::move(payload)); }

    // The label has to be set before the handler is invoked, since the permission check depends on
    // it. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    Answer call_from(const std::string& command, Json payload, const std::string& label = "main")
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        recorded.message.window_label = label;
        EXPECT_TRUE(invoke_handler(recorded.message));
        return recorded.wait();
    }

    // Declared before app and so destroyed after it: the folder outlives the app that scans it.
    scanner_test::Folder config;
    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(SCAN_NOW);
    std::unique_ptr<host::App> app;
};

TEST_F(AssistantCommands, usage_scan_arguments_are_signed_64_bit_integers_or_nothing)
{
    struct Case {
        Json payload;
        std::string error;
    };
    // 9223372036854775808 is one above the signed maximum and fails on its range. The other rows
    // fail on their type.
    const Case cases[] = {
        { Json { { "sinceMs", 1.5 } }, invalid_args("sinceMs", "claude_usage_scan", "invalid type: floating point `1.5`, expected i64") },
        { Json::parse(R"({"sinceMs":9223372036854775808})"),
            invalid_args("sinceMs", "claude_usage_scan", "invalid value: integer `9223372036854775808`, expected i64") },
        { Json { { "dayStartMs", "0" } }, invalid_args("dayStartMs", "claude_usage_scan", "invalid type: string \"0\", expected i64") },
        { Json { { "dayStartMs", true } }, invalid_args("dayStartMs", "claude_usage_scan", "invalid type: boolean `true`, expected i64") },
    };
    for (const auto& [payload, error] : cases) {
        SCOPED_TRACE(payload.dump());
        EXPECT_EQ(call(payload), failed(error));
    }
}

TEST_F(AssistantCommands, usage_scan_reads_the_folder_the_variable_names)
{
    Json absent = call(Json::object()).value;
    EXPECT_FALSE(absent["available"].get<bool>());
    // Without sinceMs the scan goes back seven days: 7 * 24 * 3'600'000 = 604'800'000 ms.
    EXPECT_EQ(absent["sinceMs"], SCAN_NOW - 604'800'000);
    // Twelve hours before noon is 00:00Z of the same day.
    EXPECT_EQ(absent["dayStartMs"], SCAN_NOW - 12 * 3'600'000);

    std::filesystem::create_directories(config.path() / "projects" / "p");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the scan reads it.
    std::ofstream(config.path() / "projects" / "p" / "s.jsonl")
        << R"({"type":"assistant","timestamp":"2026-03-28T11:30:00Z","message":{"model":"m","usage":{"output_tokens":7}}})"
        << "\n";
    // Null is accepted for sinceMs, and a negative dayStartMs is used as given, which puts the
    // 11:30 entry inside "today".
    auto answer = call(Json { { "sinceMs", nullptr }, { "dayStartMs", -3'600'000 } });
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["roots"], Json::array({ (config.path() / "projects").string() }));
    EXPECT_EQ(answer.value["dayStartMs"], -3'600'000);
    EXPECT_EQ(answer.value["today"]["totalTokens"], 7);
    // The block starts at the full hour: the entry is from 11:30, the start is 11:00, one hour
    // before SCAN_NOW.
    EXPECT_EQ(answer.value["activeBlock"]["startMs"], SCAN_NOW - 3'600'000);
    EXPECT_EQ(answer.value["nowMs"], SCAN_NOW);
}

TEST_F(AssistantCommands, agent_server_commands_read_their_keys_before_anything_runs)
{
    struct Case {
        const char* command;
        Json payload;
        Answer answer;
    };
    // Port 70000 is above the u16 maximum of 65535, so the command fails while reading its
    // arguments.
    const Json start { { "enabled", true }, { "token", "0123456789abcdef" }, { "port", 70000 }, { "allowAnyHost", false } };
    // Rows with readable arguments get past that stage and show the commands' own checks: a token
    // of 15 characters is too short, and a relative path is refused.
    const Case cases[] = {
        { "mcp_running", Json::object(), ok(false) },
        { "mcp_set_enabled", start, failed(invalid_args("port", "mcp_set_enabled", "invalid value: integer `70000`, expected u16")) },
        { "mcp_set_enabled", Json { { "enabled", false }, { "port", 1 }, { "allowAnyHost", false } },
            failed(testing::missing_key("token", "mcp_set_enabled")) },
        { "mcp_action_result", Json { { "id", -1 }, { "ok", true }, { "payload", "" } },
            failed(invalid_args("id", "mcp_action_result", "invalid value: integer `-1`, expected u64")) },
        { "mcp_action_result", Json { { "id", 99 }, { "ok", true }, { "payload", "x" } }, ok(nullptr) },
        { "mcp_set_tools", Json { { "tools", nullptr } }, ok(nullptr) },
        { "mcp_client_config_write", Json { { "path", "~/.cursor/mcp.json" }, { "token", "short" } }, failed("Token demasiado corto.") },
        { "mcp_client_config_read", Json { { "path", "relative/mcp.json" } }, failed("La ruta tiene que ser absoluta: relative/mcp.json") },
        { "mcp_set_enabled", Json { { "enabled", true }, { "token", "0123456789abcde" }, { "port", 0 }, { "allowAnyHost", false } },
            failed("Token demasiado corto.") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.command) + " " + test.payload.dump());
        EXPECT_EQ(call_from(test.command, test.payload), test.answer);
    }
}

// The agent server and its token belong to the popover and the settings window.
TEST_F(AssistantCommands, other_windows_get_the_permission_error)
{
    // The payloads have the keys and types the commands read, so the error expected below comes
    // from the window and not from an argument.
    const std::pair<const char*, Json> calls[] = {
        { "mcp_set_enabled", Json { { "enabled", false }, { "token", "" }, { "port", 0 }, { "allowAnyHost", false } } },
        { "mcp_client_config_write", Json { { "path", "~/.cursor/mcp.json" }, { "token", "0123456789abcdef" } } },
        { "secret_get", Json { { "key", "mcp.token" } } },
        { "secret_set", Json { { "key", "mcp.token" }, { "value", "0123456789abcdef" } } },
    };
    for (const auto& [command, payload] : calls) {
        for (const char* label : { "widget-notes", "catalog", "detached-notes" }) {
            SCOPED_TRACE(std::string(command) + " from " + label);
            EXPECT_EQ(call_from(command, payload, label), failed(host::command_not_allowed(command)));
        }
    }
    // Relies on the first row staying mcp_set_enabled. It also shows that switching off accepts
    // the empty token.
    EXPECT_EQ(call_from("mcp_set_enabled", calls[0].second, "settings"), ok(nullptr));
}

} // namespace
} // namespace cmd
