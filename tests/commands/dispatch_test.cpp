/*
 * Tests dispatch_command without an app: which names it accepts, how a table keeps its entries,
 * and what becomes of errors and exceptions from command bodies. The tests use small local tables
 * with Sync and Inline commands, so an answer can be read as soon as dispatch returns. A fixture
 * collects panic reports through the host's hook to compare them with the answers.
 */
#include "commands/command.h"
#include "host/panic.h"
#include "recorded_call.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::failed;
using testing::ok;
using testing::RecordedCall;

JsonResult answer_name(Call& call)
{
    // Answering with the call's own name lets a test see which name reached the body.
    return call.name();
}

// Names of every length around the limits; the 7- and 29-byte ones are in
// the table, so only the length check can decline them.
const CommandTable& named_commands()
{
    // Built once on first use and then shared, which is fine because the tests only read it.
    static const CommandTable table = [] {
        CommandTable commands;
        for (const char* name : { "quit_app", "abcdefg", "abcdefghijklmnopqrstuvwxyzabc", "abcdefghijklmnopqrstuvwxyzab" })
            commands.add(name, RunMode::Sync, answer_name);
        commands.add("run_inline", RunMode::Inline, answer_name);
        return commands;
    }();
    return table;
}

TEST(CommandDispatch, name_matches_exactly_within_the_length_limits)
{
    struct Case {
        std::string name;
        bool taken;
    };
    // The accepted lengths run from 8 to 28 bytes. quit_app has 8 and the alphabet plus ab has 28,
    // so both are taken, while abcdefg (7) and the alphabet plus abc (29) are declined although
    // registered. Quit_app and quit_apps, with 8 and 9 bytes, pass the length check and fail on
    // the comparison.
    const Case cases[] = {
        { "quit_app", true },
        { "Quit_app", false },
        { "quit_app ", false },
        { " quit_app", false },
        { "quit_ap", false },
        { "quit_apps", false },
        { "", false },
        { "abcdefg", false },
        { "abcdefghijklmnopqrstuvwxyzabc", false },
        { "abcdefghijklmnopqrstuvwxyzab", true },
        { "run_inline", true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE("name '" + test.name + "'");
        RecordedCall call(test.name, Json::object());
        EXPECT_EQ(dispatch_command(named_commands(), call.message), test.taken);
        // Taken calls are answered before the dispatcher returns; declined ones
        // are left to the host, which answers "Command <name> not found".
        if (test.taken)
            EXPECT_EQ(*call.answer, ok(test.name));
        else
            EXPECT_FALSE(call.answer->has_value());
    }
}

TEST(CommandDispatch, table_keeps_registration_order)
{
    // The names come back unsorted: quit_app was added first and stays ahead of abcdefg.
    EXPECT_EQ(named_commands().names(),
        (std::vector<std::string> {
            "quit_app", "abcdefg", "abcdefghijklmnopqrstuvwxyzabc", "abcdefghijklmnopqrstuvwxyzab", "run_inline" }));
    EXPECT_EQ(named_commands().find("run_inline")->mode, RunMode::Inline);
    EXPECT_EQ(named_commands().find("run_inlin"), nullptr);
}

TEST(CommandDispatchDeathTest, duplicate_name_stops_the_process)
{
    // The block runs in a child process, which must exit with code 101 and print the message to
    // stderr. The two registrations differ in run mode, so the name alone makes the duplicate.
    EXPECT_EXIT(
        {
            CommandTable table;
            table.add("quit_app", RunMode::Sync, answer_name);
            table.add("quit_app", RunMode::Async, answer_name);
        },
        ::testing::ExitedWithCode(101), "command `quit_app` is registered twice");
}

class ThrowingBody : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook is process-wide and captures this fixture, so TearDown must clear it before the
        // fixture is destroyed.
        host::set_panic_hook([this](const host::PanicInfo& info) { panics.push_back(info.description); });
    }
    void TearDown() override { host::set_panic_hook(nullptr); }

    std::vector<std::string> panics;
};

TEST_F(ThrowingBody, exception_is_a_panic_and_the_call_is_answered)
{
    CommandTable table;
    // Three kinds of throw: a standard exception with a text, a plain int that has none, and an
    // exception raised inside the JSON library.
    table.add("throw_standard", RunMode::Sync, [](Call&) -> JsonResult { throw std::runtime_error("boom"); });
    table.add("throw_anything", RunMode::Inline, [](Call&) -> JsonResult { throw 42; });
    table.add("throw_from_json", RunMode::Sync, [](Call&) -> JsonResult { return Json::parse("{"); });

    struct Case {
        std::string name;
        std::string text;
    };
    // Prefixes, not whole texts: what follows the colon in the last case is the JSON library's own
    // wording.
    const Case cases[] = {
        { "throw_standard", "command `throw_standard` panicked: boom" },
        { "throw_anything", "command `throw_anything` panicked" },
        { "throw_from_json", "command `throw_from_json` panicked: " },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts each case from an empty list, so a size of one below means that this call
        // reported exactly one panic.
        panics.clear();
        RecordedCall call(test.name, Json::object());
        EXPECT_TRUE(dispatch_command(table, call.message));
        ASSERT_TRUE(call.answer->has_value());
        EXPECT_FALSE((*call.answer)->ok);
        EXPECT_TRUE((*call.answer)->value.get<std::string>().starts_with(test.text)) << (*call.answer)->value;
        EXPECT_EQ(*call.answers, 1);
        ASSERT_EQ(panics.size(), 1u);
        // The hook receives the same text that the caller gets as its answer.
        EXPECT_EQ(panics[0], (*call.answer)->value.get<std::string>());
    }
}

TEST(CommandDispatch, body_error_is_the_answer)
{
    CommandTable table;
    table.add("failing_body", RunMode::Sync, [](Call&) -> JsonResult { return host::error("Sólo en macOS."); });
    // The body ignores its arguments, so a raw byte payload does no harm, and its error text comes
    // back without the panic prefix.
    RecordedCall call("failing_body", host::Bytes { 1 });
    EXPECT_TRUE(dispatch_command(table, call.message));
    EXPECT_EQ(*call.answer, failed("Sólo en macOS."));
}

} // namespace
} // namespace cmd
