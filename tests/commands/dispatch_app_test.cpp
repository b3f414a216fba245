/*
 * Covers what dispatch needs a real app for: answering from a worker thread, looking up managed
 * state, and the LAN flag that invoke_handler sets ahead of dispatch. It also pins the run modes
 * and some answers of the shell commands. Some tests build small tables of their own and use
 * dispatch_command, while the rest go through invoke_handler or look into the program's table.
 * Synchronous answers are read directly, and asynchronous ones need wait().
 */
#include "../support/test_app.h"
#include "base/build_flags.h"
#include "commands/command.h"
#include "lan/lan.h"
#include "recorded_call.h"
#include "shell/crash.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace cmd {
namespace {

using testing::failed;
using testing::ok;
using testing::RecordedCall;

// Exists just to be asked for: no app here registers it as state, so looking it up must fail.
struct Unregistered { };

std::unique_ptr<host::App> headless_app(bool with_lan_state)
{
    test_support::TestAppOptions options;
    options.runtime_threads = 2;
    // The shared states hold the LAN state.
    options.shared_states = with_lan_state;
    return test_support::test_app(std::move(options));
}

class DispatchOnApp : public ::testing::Test {
protected:
    // The app is built by the member initializer below, before SetUp runs. The check sits here
    // because a fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(app); }
    std::unique_ptr<host::App> app = headless_app(true);
};

TEST_F(DispatchOnApp, async_command_answers_on_a_worker_after_dispatch_returns)
{
    std::promise<void> release;
    // Shared, because two calls run the same body and both wait for this one release.
    auto released = release.get_future().share();
    std::thread::id dispatching_thread = std::this_thread::get_id();
    // Atomic, since workers write it while the test thread reads it.
    std::atomic<bool> ran_elsewhere { false };

    CommandTable table;
    table.add("slow_async", RunMode::Async, [&](Call& call) -> JsonResult {
        released.wait();
        // Set before the argument is read, so the call with the invalid count records its thread
        // too.
        ran_elsewhere = std::this_thread::get_id() != dispatching_thread;
        auto count = call.required<uint32_t>("count");
        if (!count)
            return host::error(count.error());
        return *count;
    });

    RecordedCall valid("slow_async", Json { { "count", 3 } }, app.get());
    RecordedCall invalid("slow_async", Json { { "count", -1 } }, app.get());
    // Both dispatches must return while the bodies are still blocked. If a body ran on this
    // thread, it would wait for a release that comes only further down, and the test would hang.
    bool valid_taken = dispatch_command(table, valid.message);
    bool invalid_taken = dispatch_command(table, invalid.message);
    // Has to be sampled before set_value, since an answer may arrive at any moment after it.
    bool answered_before_release = valid.reply->answered() || invalid.reply->answered();
    release.set_value();

    EXPECT_TRUE(valid_taken);
    EXPECT_TRUE(invalid_taken);
    EXPECT_FALSE(answered_before_release);
    // The two waits also protect the locals: the body holds them by reference, so both calls must
    // have answered before this function ends. ran_elsewhere is read last for the same reason.
    EXPECT_EQ(valid.wait(), ok(3));
    EXPECT_EQ(invalid.wait(), failed("invalid args `count` for command `slow_async`: invalid value: integer `-1`, expected u32"));
    EXPECT_TRUE(ran_elsewhere);
}

TEST_F(DispatchOnApp, state_argument_is_the_registered_object_or_the_hosts_text)
{
    CommandTable table;
    table.add("read_lan_state", RunMode::Sync, [](Call& call) -> JsonResult {
        auto lan = call.state<lan::LanState>();
        if (!lan)
            return host::error(lan.error());
        return lan->get() != nullptr;
    });
    table.add("read_unregistered", RunMode::Sync, [](Call& call) -> JsonResult {
        // The name passed here is the one that the error text reports as the field.
        auto missing = call.state<Unregistered>("state");
        if (!missing)
            return host::error(missing.error());
        return nullptr;
    });

    RecordedCall registered("read_lan_state", Json::object(), app.get());
    // The payload has a key called state, but its value does not stand in for the managed object.
    RecordedCall unregistered("read_unregistered", Json { { "state", 1 } }, app.get());
    dispatch_command(table, registered.message);
    dispatch_command(table, unregistered.message);
    // Read without waiting, because Sync commands have answered by the time dispatch returns.
    EXPECT_EQ(*registered.answer, ok(true));
    EXPECT_EQ(*unregistered.answer,
        failed("state not managed for field `state` on command `read_unregistered`. You must call `.manage()` before using "
               "this command"));
}

TEST_F(DispatchOnApp, lan_start_sets_start_wanted_before_anything_else)
{
    // The same object that invoke_handler reaches through the app, so the flag can be both reset
    // and observed from here.
    auto lan = app->state().get<lan::LanState>();
    struct Case {
        std::string name;
        host::Payload payload;
        bool wanted;
    };
    // The first three names differ from lan_start, two of them by one trailing space or one
    // capital, and leave the flag alone. The last two have the right name but a payload of raw
    // bytes or broken JSON. The flag is still set, so it cannot depend on reading the arguments.
    const Case cases[] = {
        { "lan_stop", Json::object(), false },
        { "lan_start ", Json::object(), false },
        { "Lan_start", Json::object(), false },
        { "lan_start", host::Bytes { 1, 2 }, true },
        { "lan_start", host::MalformedJson { "EOF while parsing" }, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The app is shared by the whole loop, so without this reset a true from one case would
        // carry over to the next.
        lan->start_wanted = false;
        RecordedCall call(test.name, test.payload, app.get());
        invoke_handler(call.message);
        EXPECT_EQ(lan->start_wanted.load(), test.wanted);
    }
}

TEST(InvokeHandler, lan_start_without_lan_state_is_only_dispatched)
{
    auto app = headless_app(false);
    ASSERT_TRUE(app);
    RecordedCall call("lan_start", Json::object(), app.get());
    bool taken = invoke_handler(call.message);
    // Compares with the table instead of a fixed value, so the test holds whether or not the
    // program registers lan_start.
    EXPECT_EQ(taken, program_commands().find("lan_start") != nullptr);
}

TEST(ShellCommands, registered_with_their_run_modes)
{
    struct Case {
        std::string name;
        RunMode mode;
    };
    const Case cases[] = {
        { "take_pending_crash_report", RunMode::Sync },
        { "take_last_crash", RunMode::Sync },
        { "open_crash_window", RunMode::Async },
        { "read_recent_logs", RunMode::Sync },
        { "quit_app", RunMode::Async },
        { "relaunch_app", RunMode::Async },
        { "is_dev_build", RunMode::Sync },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Command* command = program_commands().find(test.name);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->mode, test.mode);
    }
}

TEST(ShellCommands, is_dev_build_answers_the_build_flag)
{
    // The flag is global to the process, so its value is saved here and restored at the end for
    // the tests that follow.
    bool before = base::IS_DEV_BUILD.load();
    // Trying both values shows that the answer follows the flag and is not a constant.
    for (bool flag : { true, false }) {
        SCOPED_TRACE(flag);
        base::IS_DEV_BUILD = flag;
        RecordedCall call("is_dev_build", host::Bytes {});
        EXPECT_TRUE(invoke_handler(call.message));
        EXPECT_EQ(*call.answer, ok(flag));
    }
    base::IS_DEV_BUILD = before;
}

TEST(ShellCommands, pending_crash_report_is_answered_once)
{
    // Empties whatever earlier code left pending, so that the report put next is the one taken.
    while (shell::take_pending_crash()) { }
    shell::put_pending_crash({ "se cayó", 1700000000123, true });

    auto take = [] {
        RecordedCall call("take_pending_crash_report", Json::object());
        EXPECT_TRUE(invoke_handler(call.message));
        // value_or turns a missing answer into a failed one, so the comparison reports a mismatch
        // instead of reading an empty optional.
        return call.answer->value_or(failed("not answered"));
    };
    EXPECT_EQ(take(), ok(Json { { "message", "se cayó" }, { "when_ms", 1700000000123u }, { "during_shutdown", true } }));
    // Taking removes the report, so the second call finds nothing and answers null.
    EXPECT_EQ(take(), ok(nullptr));
}

TEST_F(DispatchOnApp, open_crash_window_needs_a_report_object)
{
    struct Case {
        Json payload;
        std::string text;
    };
    // The first two cases carry a valid title and fail on report, once missing and once a string.
    // In the third the report is complete, so reading gets as far as title and fails there.
    const Case cases[] = {
        { Json { { "title", "Error" } },
            "invalid args `report` for command `open_crash_window`: command open_crash_window missing required key report" },
        { Json { { "report", "boom" }, { "title", "Error" } },
            "invalid args `report` for command `open_crash_window`: invalid type: string \"boom\", expected struct CrashReport" },
        { Json { { "report", { { "message", "m" }, { "when_ms", 1 }, { "during_shutdown", false } } }, { "title", 7 } },
            "invalid args `title` for command `open_crash_window`: invalid type: integer `7`, expected a string" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.payload.dump());
        RecordedCall call("open_crash_window", test.payload, app.get());
        EXPECT_TRUE(invoke_handler(call.message));
        EXPECT_EQ(call.wait(), failed(test.text));
    }
}

} // namespace
} // namespace cmd
