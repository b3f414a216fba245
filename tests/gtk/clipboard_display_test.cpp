// The clipboard history and the concealed write over the gtk back end, with
// xclip as the other X client, on tests/gtk/with-display.sh's private X
// server; they skip elsewhere.
#include "../support/display.h"
#include "../support/test_app.h"
#include "desktop/clipboard.h"
#include "host/app.h"
#include "host/backend.h"
#include "platform/clipboard.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using host::Json;
using test_support::spin_until;

// Each case builds its own app. A skip or failure in SetUp leaves app null and TearDown still
// runs, hence the check there.
class GtkDisplayClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_support::own_display())
            GTEST_SKIP() << "no private display (run under tests/gtk/with-display.sh)";
        if (!g_find_program_in_path("xclip"))
            GTEST_SKIP() << "xclip missing (run scripts/bootstrap)";
        auto backend = host::make_backend({ "trovane", "--host=gtk" });
        ASSERT_TRUE(backend) << backend.error();
        test_support::TestAppOptions options;
        options.backend = std::move(*backend);
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);
    }

    void TearDown() override
    {
        if (app) {
            // The history is reached through the app's state, so its watcher has to stop before
            // the app is closed.
            app->state().require<desktop::ClipboardHistory>("ClipboardHistory").stop_watcher();
            test_support::close_app(app);
        }
    }

    // A command of another client, run on a thread of its own while this one
    // serves our side of the selection.
    std::optional<std::string> served(std::vector<std::string> argv)
    {
        // The owner of an X selection answers requests from its event loop. Waiting for xclip on
        // this thread would leave its request unanswered, so spin_until keeps the loop turning
        // until the flag is set, which happens after out is written.
        std::optional<std::string> out;
        std::atomic<bool> finished { false };
        std::jthread client([&] {
            out = test_support::run(argv);
            finished.store(true);
        });
        spin_until([&] { return finished.load(); });
        return out;
    }

    std::unique_ptr<host::App> app;
};

TEST_F(GtkDisplayClipboard, a_concealed_write_offers_the_password_manager_hint)
{
    platform::Clipboard& clipboard = app->backend().clipboard();
    ASSERT_TRUE(desktop::clipboard_write_concealed(clipboard, "token secreto"));
    auto targets = served({ "xclip", "-selection", "clipboard", "-o", "-t", "TARGETS" });
    ASSERT_TRUE(targets);
    // TARGETS lists the formats on offer, and each marker has to be among them.
    for (const auto& marker : platform::concealed_markers())
        EXPECT_NE(targets->find(marker), std::string::npos) << *targets;
    EXPECT_EQ(served({ "xclip", "-selection", "clipboard", "-o", "-t", "x-kde-passwordManagerHint" }), "secret");
    // The hint does not replace the text: an ordinary paste still gets it, while our own reader
    // classes the content as Secret.
    EXPECT_EQ(served({ "xclip", "-selection", "clipboard", "-o" }), "token secreto");
    EXPECT_EQ(desktop::read_clipboard_content(clipboard, 1048576).kind, desktop::ClipboardRead::Kind::Secret);
}

TEST_F(GtkDisplayClipboard, a_text_copied_by_another_client_enters_the_history)
{
    auto& history = app->state().require<desktop::ClipboardHistory>("ClipboardHistory");
    // Guards last, which the listener writes and the driver thread reads while it waits.
    std::mutex lock;
    std::condition_variable arrived;
    Json last;
    app->events().listen_native("clipboard-history", [&](const std::string&, const Json& payload) {
        std::lock_guard guard(lock);
        last = payload;
        arrived.notify_all();
    });
    auto folder = std::filesystem::temp_directory_path() / fmt::format("trovane-xclip-{}", getpid());
    std::filesystem::create_directories(folder);
    auto source = folder / "text";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xclip reads it.
    std::ofstream(source) << "copiado por xclip";

    GPid xclip = 0;
    bool captured = false;
    // This thread has to run the loop, so the steps that wait go to another. Capture is turned on
    // before xclip starts, so that its copy is a change made under watch.
    std::jthread driver([&] {
        desktop::clipboard_set_capture(history, desktop::clipboard_links(*app), true);
        std::string path = source.string();
        // With -quiet xclip stays in the foreground, so the pid from the spawn is the selection's
        // owner and can be ended below. path has to outlive the spawn call, as argv points into
        // it.
        std::vector<char*> argv { const_cast<char*>("xclip"), const_cast<char*>("-selection"), const_cast<char*>("clipboard"),
            const_cast<char*>("-quiet"), const_cast<char*>("-i"), path.data(), nullptr };
        if (g_spawn_async(nullptr, argv.data(), nullptr,
                static_cast<GSpawnFlags>(
                    G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &xclip, nullptr)) {
            // The wait tests last itself, so a payload that arrived before this lock was taken
            // still counts.
            std::unique_lock guard(lock);
            // A cap so that a fault ends the run rather than hanging it.
            captured = arrived.wait_for(
                guard, std::chrono::seconds(60), [&] { return last.is_array() && !last.empty() && last[0] == "copiado por xclip"; });
        }
        // Posted whatever the outcome, since run() below would not return after a failed spawn or
        // a timeout otherwise.
        app->loop().post([&] { app->loop().quit(); });
    });
    // The watcher reaches GTK through the running loop.
    app->loop().run();
    // The driver writes captured and xclip, so it is joined before either is read.
    driver.join();
    // After a failed spawn the pid is still 0, and kill with 0 would signal this whole process
    // group.
    if (xclip) {
        kill(xclip, SIGTERM);
        waitpid(xclip, nullptr, 0);
        g_spawn_close_pid(xclip);
    }
    // Cleaning up comes before the assertion, which leaves the test at once when it fails.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(captured) << "the history never held xclip's text: " << last.dump();
    EXPECT_EQ(history.entries().front(), "copiado por xclip");
}

} // namespace
