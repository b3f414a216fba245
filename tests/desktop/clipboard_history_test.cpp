/*
 * Tests the clipboard history through command messages, with a clipboard held in memory. While
 * capture is on, a watcher notices each copy, puts it in the history and announces the new list as
 * an event; the fixture's listener records the events under a lock and wakes the waiting test.
 * Further tests cover argument errors, reading for the library and the answers of voice typing
 * where it is unavailable. The last one runs the watch loop alone, without an app, to show what
 * ends it.
 */
#include "../commands/recorded_call.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "desktop/clipboard.h"
#include "desktop/dictation.h"
#include "host/headless/headless_backend.h"
#include "platform/clipboard.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace desktop {
namespace {

using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::invalid_args;
using cmd::testing::ok;
using cmd::testing::RecordedCall;
using host::Json;

class ClipboardHistoryCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
        // The cast holds because the test app runs on the headless backend.
        clipboard = &static_cast<host::HeadlessBackend&>(app->backend()).memory_clipboard();
        app->events().listen_native("clipboard-history", [this](const std::string&, const Json& payload) {
            // Events can arrive while the test thread is waiting or reading, hence the lock around
            // the list.
            std::lock_guard guard(lock);
            events.push_back(payload);
            arrived.notify_all();
        });
    }

    void TearDown() override
    {
        // Must happen before the fixture is destroyed: members go in reverse order, so events,
        // arrived and lock, which the listener uses, would be gone before app. The null check is
        // for a SetUp that failed, since TearDown runs even then.
        if (app)
            app->state().require<ClipboardHistory>("ClipboardHistory").stop_watcher();
    }

    Answer call(const std::string& command, Json payload = Json::object())
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(cmd::invoke_handler(recorded.message));
        auto answer = recorded.wait();
        // Runs what is still queued on the loop, so that it does not spill over into the next
        // call.
        app->loop().drain();
        return answer;
    }

    // Copies a text as another program would and waits for the history that
    // holds it at its head.
    Json copy(const std::string& text)
    {
        clipboard->set_content({ text, std::nullopt, std::nullopt });
        std::unique_lock guard(lock);
        // The condition is checked before the first wait, so an event that arrived before the lock
        // was taken is not lost. If the last event already begins with this text, it returns at
        // once with that event.
        arrived.wait(
            guard, [&] { return !events.empty() && events.back().is_array() && !events.back().empty() && events.back()[0] == text; });
        return events.back();
    }

    std::unique_ptr<host::App> app;
    platform::MemoryClipboard* clipboard = nullptr;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Json> events;
};

TEST_F(ClipboardHistoryCommands, copies_fill_the_history_newest_first_without_repeats_and_six_at_most)
{
    clipboard->set_content({ std::string("ya estaba"), std::nullopt, std::nullopt });
    EXPECT_EQ(call("clipboard_history"), ok(Json::array()));
    ASSERT_EQ(call("clipboard_set_capture", { { "enabled", true } }), ok(nullptr));
    // Turning capture on twice is allowed and must not add the current text a second time.
    ASSERT_EQ(call("clipboard_set_capture", { { "enabled", true } }), ok(nullptr));
    // What the clipboard held when capture began is the first entry.
    {
        // The block ends the lock before copy() takes it again; the mutex is not recursive, so
        // holding it would deadlock.
        std::unique_lock guard(lock);
        arrived.wait(guard, [&] { return !events.empty(); });
        EXPECT_EQ(events.back(), Json::array({ "ya estaba" }));
    }
    EXPECT_EQ(copy("uno"), Json::array({ "uno", "ya estaba" }));
    // A repeated text moves to the head instead of being added again.
    EXPECT_EQ(copy("ya estaba"), Json::array({ "ya estaba", "uno" }));
    // Five more copies on top of two entries make seven, so the oldest, "uno", falls off the limit
    // of six.
    for (const char* text : { "a", "b", "c", "d", "e" })
        copy(text);
    EXPECT_EQ(call("clipboard_history"), ok(Json::array({ "e", "d", "c", "b", "a", "ya estaba" })));

    // A concealed write never enters it, although capture is on.
    ASSERT_EQ(call("clipboard_write_concealed", { { "text", "token" } }), ok(nullptr));
    // Had the concealed text been recorded, it would stand second here.
    EXPECT_EQ(copy("después"), Json::array({ "después", "e", "d", "c", "b", "a" }));
    // A change the watcher reads twice announces nothing new.
    EXPECT_EQ(app->state().require<ClipboardHistory>("ClipboardHistory").push("después"), std::nullopt);
}

TEST_F(ClipboardHistoryCommands, remove_always_announces_and_turning_capture_off_clears)
{
    ASSERT_EQ(call("clipboard_set_capture", { { "enabled", true } }), ok(nullptr));
    copy("uno");
    copy("dos");
    auto announced = [&] {
        std::lock_guard guard(lock);
        return events.size();
    };
    size_t before = announced();
    // The text is not in the history, yet the unchanged list is announced all the same.
    EXPECT_EQ(call("clipboard_remove", { { "text", "no está" } }), ok(nullptr));
    EXPECT_EQ(call("clipboard_remove", { { "text", "uno" } }), ok(nullptr));
    // Stops the test if the count is wrong, since the two new events are read by index next.
    ASSERT_EQ(announced(), before + 2);
    EXPECT_EQ(events[before], Json::array({ "dos", "uno" }));
    EXPECT_EQ(events[before + 1], Json::array({ "dos" }));

    EXPECT_EQ(call("clipboard_set_capture", { { "enabled", false } }), ok(nullptr));
    EXPECT_EQ(events.back(), Json::array());
    EXPECT_EQ(call("clipboard_history"), ok(Json::array()));
    size_t after_clear = announced();
    EXPECT_EQ(call("clipboard_set_capture", { { "enabled", false } }), ok(nullptr));
    // Turning capture off when it is already off announces nothing, unlike removing an absent
    // text.
    EXPECT_EQ(announced(), after_clear);
    // Nothing is captured while capture is off.
    auto& history = app->state().require<ClipboardHistory>("ClipboardHistory");
    EXPECT_EQ(history.push("tarde"), std::nullopt);
    EXPECT_TRUE(history.entries().empty());
}

TEST_F(ClipboardHistoryCommands, argument_errors_and_the_library_read)
{
    EXPECT_EQ(call("clipboard_set_capture", { { "enabled", "sí" } }),
        failed(invalid_args("enabled", "clipboard_set_capture", "invalid type: string \"sí\", expected a boolean")));
    // A wrong type, a negative or fractional limit and a missing limit are all refused.
    EXPECT_FALSE(call("clipboard_remove", { { "text", 3 } }).ok);
    EXPECT_FALSE(call("clipboard_read_for_library", { { "maxBytes", -1 } }).ok);
    EXPECT_FALSE(call("clipboard_read_for_library", { { "maxBytes", 1.5 } }).ok);
    EXPECT_FALSE(call("clipboard_read_for_library").ok);

    // The plain text has no dashes, so the dashes in the answer show that the HTML list was used
    // in preference to it.
    clipboard->set_content({ std::string("Uno\nDos"), std::string("<ul><li>Uno</li><li>Dos</li></ul>"), std::nullopt });
    EXPECT_EQ(call("clipboard_read_for_library", { { "maxBytes", 1048576 } }), ok(Json { { "kind", "text" }, { "text", "- Uno\n- Dos" } }));
}

TEST_F(ClipboardHistoryCommands, voice_typing_says_it_is_not_there)
{
    EXPECT_EQ(call("dictation_status"), ok("unsupported"));
    EXPECT_EQ(call("start_dictation"), failed(std::string(DICTATION_UNAVAILABLE)));
    // Asked again to show that the failed start left the status as it was.
    EXPECT_EQ(call("dictation_status"), ok("unsupported"));
    EXPECT_EQ(call("open_dictation_settings"), failed(std::string(DICTATION_UNAVAILABLE)));
}

// The watcher ends once the exit is sealed, whether capture is on or off,
// at the end of the wait it is in.
TEST(ClipboardWatcher, ends_when_the_exit_is_sealed)
{
    for (bool capturing : { true, false }) {
        SCOPED_TRACE(capturing);
        platform::MemoryClipboard clipboard;
        ClipboardHistory history;
        std::atomic<bool> sealed { false };
        std::mutex lock;
        std::condition_variable passed;
        int polls = 0;
        ClipboardLinks links;
        links.clipboard = &clipboard;
        // Called by the watch loop itself, so besides answering it tells the test that the loop is
        // running.
        links.exit_sealed = [&] {
            std::lock_guard guard(lock);
            ++polls;
            passed.notify_all();
            return sealed.load();
        };
        if (capturing)
            history.enable();
        std::promise<void> ended;
        // Declared after everything it captures, so it is joined before any of that is destroyed.
        // The jthread's own stop token is left unused.
        std::jthread watcher([&](std::stop_token) {
            // No stop request reaches this loop: only the sealed exit ends it.
            clipboard_watch(history, links, std::stop_token {});
            ended.set_value();
        });
        {
            std::unique_lock guard(lock);
            // Waits for a first poll, so the exit is sealed while the loop is running and not
            // before it starts.
            passed.wait(guard, [&] { return polls > 0; });
        }
        sealed.store(true);
        ended.get_future().wait();
    }
}

} // namespace
} // namespace desktop
