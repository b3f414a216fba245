/*
 * Checks what a caller of create_window gets when the back end cannot build the window, and that
 * the application then keeps nothing under that label. The back end used here wraps the headless
 * one and refuses the labels found in a set it shares with the fixture, so a test decides which
 * windows fail, even after the application is built. One test creates windows on its own thread;
 * the other does so from further threads, first while the loop runs and then after it has ended.
 */
#include "../support/test_app.h"
#include "host/app.h"
#include "host/backend.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The headless back end, except that building the windows it is told to
// fail fails the way a web view that cannot be made does.
class FailingBackend final : public host::Backend {
public:
    explicit FailingBackend(std::shared_ptr<std::set<std::string>> failing)
        : m_failing(std::move(failing))
    {
    }

    std::string name() const override { return "failing"; }
    std::vector<host::Monitor> monitors() const override { return m_inner->monitors(); }
    host::Tray& tray() override { return m_inner->tray(); }
    host::GlobalHotkeys& hotkeys() override { return m_inner->hotkeys(); }
    platform::Clipboard& clipboard() override { return m_inner->clipboard(); }
    platform::Dialogs& dialogs() override { return m_inner->dialogs(); }
    platform::Notifier& notifier() override { return m_inner->notifier(); }
    void attach(host::App& app) override { m_inner->attach(app); }

    tl::expected<void, std::string> window_created(host::Window& window, const std::string& url) override
    {
        // The label is looked up before the inner back end hears of the window, so a refused
        // window never reaches it and needs no undoing there.
        if (m_failing->contains(window.label()))
            return tl::unexpected("WebKit could not create the web view of `" + window.label() + "`");
        return m_inner->window_created(window, url);
    }
    void window_changed(host::Window& window, host::WindowChange change) override { m_inner->window_changed(window, change); }
    void window_destroyed(const std::string& label) override { m_inner->window_destroyed(label); }

private:
    // The same set the fixture holds. The back end itself is moved into the application, so this
    // shared pointer is how a test still reaches it.
    std::shared_ptr<std::set<std::string>> m_failing;
    std::unique_ptr<host::Backend> m_inner = host::make_headless_backend({ test_support::full_hd_monitor() }, false);
};

host::WindowOptions window_named(std::string label)
{
    host::WindowOptions options;
    options.label = std::move(label);
    options.visible = true;
    return options;
}

class WindowCreation : public ::testing::Test {
protected:
    // A `configure` callback is needed only by tests that hook into set-up; the default leaves the
    // builder as test_app makes it.
    void build(std::function<void(host::AppBuilder&)> configure = nullptr)
    {
        test_support::TestAppOptions options;
        options.backend = std::make_unique<FailingBackend>(failing);
        options.configure = std::move(configure);
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
    }
    void TearDown() override
    {
        // The pointer is null when a test ended before build() succeeded.
        if (app)
            app->cleanup();
    }

    // The model and the bridge hold nothing of the label.
    void expect_forgotten(const std::string& label)
    {
        EXPECT_FALSE(app->window(label));
        // The page address ends in the token after `#`, so an address that stops at `#` shows that
        // the bridge has none for this label.
        EXPECT_TRUE(app->bridge().page_url(label).ends_with("#")) << "the bridge still has a token for " << label;
    }

    // Made with the fixture, not in build(), so that labels can be added before the application
    // exists.
    std::shared_ptr<std::set<std::string>> failing = std::make_shared<std::set<std::string>>();
    std::unique_ptr<host::App> app;
};

TEST_F(WindowCreation, back_end_failure_reaches_the_caller_and_leaves_no_window)
{
    build();
    failing->insert("settings");
    auto created = app->create_window(window_named("settings"));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "WebKit could not create the web view of `settings`");
    expect_forgotten("settings");

    // Nothing stands in the way of a later attempt.
    failing->clear();
    auto again = app->create_window(window_named("settings"));
    ASSERT_TRUE(again) << again.error();
    // The lookup must give the very window the call returned, not just one with the same label.
    EXPECT_EQ(app->window("settings"), *again);
}

TEST_F(WindowCreation, another_thread_gets_the_answer_the_loop_gave)
{
    // The set has no lock of its own, so it is filled before the creator thread starts and left
    // alone while that thread runs.
    failing->insert("widget-broken");
    std::mutex lock;
    std::vector<tl::expected<std::shared_ptr<host::Window>, std::string>> answers;
    std::thread creator;
    build([&](host::AppBuilder& builder) {
        builder.setup([&](host::App& running) -> tl::expected<void, std::string> {
            // The loop runs once set-up returns; the creator waits on it.
            creator = std::thread([&] {
                // The failing label goes first, so the second answer also shows that one failure
                // does not block the next creation.
                for (auto label : { "widget-broken", "widget-fine" }) {
                    auto answer = running.create_window(window_named(label));
                    // Taken only after create_window has returned, so the lock is not held while
                    // the creator waits for the loop.
                    std::lock_guard guard(lock);
                    answers.push_back(std::move(answer));
                }
                // Ends the loop once both answers are in; run_until_exit below returns because of
                // it.
                running.exit(0);
            });
            return {};
        });
    });
    app->run_until_exit(nullptr);
    // After the join no other thread touches `answers`, so the checks read it without the lock.
    creator.join();

    ASSERT_EQ(answers.size(), 2u);
    ASSERT_FALSE(answers[0]);
    EXPECT_EQ(answers[0].error(), "WebKit could not create the web view of `widget-broken`");
    expect_forgotten("widget-broken");
    ASSERT_TRUE(answers[1]) << answers[1].error();
    EXPECT_TRUE(app->window("widget-fine"));

    // Once the loop has ended no window can be built, and none is kept.
    tl::expected<std::shared_ptr<host::Window>, std::string> late = nullptr;
    // Joined within the statement, so `late` is written before it is read. It starts as a success
    // holding null, so the check below passes only if the call stored an error.
    std::thread([&] { late = app->create_window(window_named("widget-late")); }).join();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "the application is exiting");
    expect_forgotten("widget-late");
}

} // namespace
