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
        app->cleanup();
        ::unsetenv("CLAUDE_CONFIG_DIR");
    }

    Answer call(Json payload)
    {
        RecordedCall recorded("claude_usage_scan", std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message));
        return recorded.wait();
    }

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
    EXPECT_EQ(absent["sinceMs"], SCAN_NOW - 604'800'000);
    EXPECT_EQ(absent["dayStartMs"], SCAN_NOW - 12 * 3'600'000);

    std::filesystem::create_directories(config.path() / "projects" / "p");
    std::ofstream(config.path() / "projects" / "p" / "s.jsonl")
        << R"({"type":"assistant","timestamp":"2026-03-28T11:30:00Z","message":{"model":"m","usage":{"output_tokens":7}}})"
        << "\n";
    auto answer = call(Json { { "sinceMs", nullptr }, { "dayStartMs", -3'600'000 } });
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["roots"], Json::array({ (config.path() / "projects").string() }));
    EXPECT_EQ(answer.value["dayStartMs"], -3'600'000);
    EXPECT_EQ(answer.value["today"]["totalTokens"], 7);
    EXPECT_EQ(answer.value["activeBlock"]["startMs"], SCAN_NOW - 3'600'000);
    EXPECT_EQ(answer.value["nowMs"], SCAN_NOW);
}

} // namespace
} // namespace cmd
