#include "../commands/recorded_call.h"
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "files/file_info.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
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

    std::unique_ptr<RecordedCall> hash(const std::string& label, const fs::path& path)
    {
        auto call = std::make_unique<RecordedCall>("file_hashes", Json { { "path", path.string() } }, app.get());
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

TEST_F(HashCommands, a_long_hash_holds_no_worker_and_stops_when_replaced_or_when_its_window_goes)
{
    auto first = hash("main", big);
    wait_for_progress("main");

    // The one asynchronous worker is free for everything else.
    CommandTable own;
    own.add("test_async_ping", RunMode::Async, [](Call&) -> JsonResult { return "pong"; });
    RecordedCall ping("test_async_ping", Json::object(), app.get());
    ASSERT_TRUE(dispatch_command(own, ping.message));
    EXPECT_EQ(ping.wait(), ok("pong"));
    EXPECT_FALSE(first->answer->has_value());

    // A newer hash of the same window replaces it.
    auto second = hash("main", small);
    EXPECT_TRUE(second->wait().ok);
    EXPECT_EQ(first->wait(), failed(std::string(files::HASH_CANCELLED)));

    // Two windows hash at once; a third window's hash is refused meanwhile.
    auto widget_a = hash("widget-a", big);
    wait_for_progress("widget-a");
    auto widget_b = hash("widget-b", big);
    wait_for_progress("widget-b");
    auto refused = hash("widget-c", small);
    EXPECT_EQ(refused->wait(), failed("No se pudo hashear el archivo: ya hay 2 cálculos en curso"));

    // A window that goes takes its hash with it.
    app->forget_window("widget-a");
    EXPECT_EQ(widget_a->wait(), failed(std::string(files::HASH_CANCELLED)));
    auto now_allowed = hash("widget-c", small);
    EXPECT_TRUE(now_allowed->wait().ok);
    app->forget_window("widget-b");
    EXPECT_EQ(widget_b->wait(), failed(std::string(files::HASH_CANCELLED)));
}

} // namespace
} // namespace cmd
