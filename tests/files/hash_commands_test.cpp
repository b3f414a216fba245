#include "../commands/recorded_call.h"
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "files/file_info.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>

namespace cmd {
namespace {

namespace fs = std::filesystem;
using testing::failed;
using testing::ok;
using testing::RecordedCall;

const std::vector<std::string> LABELS = { "main", "widget-a", "widget-b", "widget-c" };

// An application with one asynchronous worker and four windows, which notes
// the windows whose hashes reported progress.
class HashCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.runtime_threads = 1;
        for (const auto& label : LABELS) {
            host::WindowOptions window;
            window.label = label;
            window.visible = false;
            window.focus = false;
            options.context.windows.push_back(window);
        }
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        for (const auto& label : LABELS) {
            app->events().listen_native(
                "file-hashes:progress",
                [this, label](const std::string&, const Json&) {
                    std::lock_guard lock(m_lock);
                    m_progressed.insert(label);
                    m_changed.notify_all();
                },
                host::EventTarget::any_label(label));
        }
        // Holes read as NULs: a hash of it runs far longer than any test.
        big = folder.path() / "big";
        shell_test::write_file(big, "");
        fs::resize_file(big, uint64_t(1) << 40);
        small = folder.path() / "small";
        shell_test::write_file(small, "abc");
    }
    void TearDown() override
    {
        for (const auto& label : LABELS)
            app->forget_window(label);
        app->cleanup();
    }

    std::unique_ptr<RecordedCall> hash(const std::string& label, const fs::path& path, std::optional<std::string> owner = std::nullopt)
    {
        Json payload { { "path", path.string() } };
        if (owner)
            payload["owner"] = *owner;
        auto call = std::make_unique<RecordedCall>("file_hashes", std::move(payload), app.get());
        call->message.window_label = label;
        EXPECT_TRUE(dispatch_command(program_commands(), call->message));
        return call;
    }

    void wait_for_progress(const std::string& label)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_progressed.contains(label); });
    }

    shell_test::TempFolder folder;
    fs::path big;
    fs::path small;
    std::unique_ptr<host::App> app;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_progressed;
};

TEST_F(HashCommands, a_long_hash_holds_no_worker_and_stops_when_its_owner_replaces_it_or_its_window_goes)
{
    auto first = hash("main", big, "panel");
    wait_for_progress("main");

    // The one asynchronous worker is free for everything else.
    CommandTable own;
    own.add("test_async_ping", RunMode::Async, [](Call&) -> JsonResult { return "pong"; });
    RecordedCall ping("test_async_ping", Json::object(), app.get());
    ASSERT_TRUE(dispatch_command(own, ping.message));
    EXPECT_EQ(ping.wait(), ok("pong"));
    EXPECT_FALSE(first->answer->has_value());

    // A newer hash of the same owner replaces it; one of the same owner's
    // name in another window is another owner's.
    auto elsewhere = hash("widget-a", big, "panel");
    wait_for_progress("widget-a");
    auto second = hash("main", small, "panel");
    EXPECT_TRUE(second->wait().ok);
    EXPECT_EQ(first->wait(), failed(std::string(files::HASH_CANCELLED)));
    EXPECT_FALSE(elsewhere->answer->has_value());

    // With two hashes running, another waits its turn instead of being
    // refused, and runs once a place is free.
    auto running = hash("widget-b", big);
    wait_for_progress("widget-b");
    auto waiting = hash("widget-c", small);
    EXPECT_FALSE(waiting->answer->has_value());
    app->forget_window("widget-a");
    EXPECT_EQ(elsewhere->wait(), failed(std::string(files::HASH_CANCELLED)));
    EXPECT_TRUE(waiting->wait().ok);
    app->forget_window("widget-b");
    EXPECT_EQ(running->wait(), failed(std::string(files::HASH_CANCELLED)));
}

// Hashes that name no owner stop no other: many from one window all answer.
TEST_F(HashCommands, hashes_of_one_window_without_an_owner_all_answer)
{
    std::vector<std::unique_ptr<RecordedCall>> calls;
    for (int index = 0; index < 12; ++index)
        calls.push_back(hash("main", small));
    for (auto& call : calls) {
        auto answer = call->wait();
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}

} // namespace
} // namespace cmd
