#include "../support/test_app.h"
#include "host/window_cleanup.h"
#include "shell/run_events.h"
#include "windows/widget_windows.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using host::WindowCleanupStep;

class WindowHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
        auto hooks = app->state().get<host::WindowCleanupHooks>();
        ASSERT_TRUE(hooks);
        for (auto [step, name] : { std::pair { WindowCleanupStep::RearmKeepAwake, "rearm" },
                 std::pair { WindowCleanupStep::ForgetCpuStream, "cpu" }, std::pair { WindowCleanupStep::ForgetAppsStream, "apps" } }) {
            hooks->set(step, [this, tag = std::string(name)](host::App&, const std::string& label) { calls.push_back(tag + " " + label); });
        }
    }

    std::shared_ptr<host::Window> window(const std::string& label)
    {
        host::WindowOptions options;
        options.label = label;
        options.visible = false;
        auto created = app->create_window(options);
        EXPECT_TRUE(created) << created.error();
        return created ? *created : nullptr;
    }

    std::unique_ptr<host::App> app;
    std::vector<std::string> calls;
};

TEST_F(WindowHooks, clean_up_runs_on_destroy_and_page_start_in_their_orders)
{
    auto notes = window("settings");
    ASSERT_TRUE(notes);
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void()> fire;
        Calls expected;
    };
    const Case cases[] = {
        { "destroyed",
            [&] {
                shell::on_window_event(*notes, { host::WindowEventKind::Destroyed, "settings", {}, {}, 1.0 });
            },
            Calls { "rearm settings", "cpu settings", "apps settings" } },
        { "page_started", [&] { shell::on_page_load(*notes, host::PageLoadKind::Started); },
            Calls { "cpu settings", "apps settings", "rearm settings" } },
        { "page_finished", [&] { shell::on_page_load(*notes, host::PageLoadKind::Finished); }, Calls {} },
        { "moved",
            [&] {
                shell::on_window_event(*notes, { host::WindowEventKind::Moved, "settings", {}, {}, 1.0 });
            },
            Calls {} },
        { "close_requested",
            [&] {
                shell::on_window_event(*notes, { host::WindowEventKind::CloseRequested, "settings", {}, {}, 1.0 });
            },
            Calls {} },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        calls.clear();
        each.fire();
        EXPECT_EQ(calls, each.expected);
    }
}

TEST_F(WindowHooks, a_real_destruction_reaches_the_hooks_through_the_handler)
{
    test_support::TestAppOptions options;
    options.configure = [](host::AppBuilder& builder) {
        builder.on_window_event(shell::on_window_event);
        builder.on_page_load(shell::on_page_load);
    };
    app = test_support::test_app(std::move(options));
    ASSERT_TRUE(app);
    std::vector<std::string> seen;
    app->state().get<host::WindowCleanupHooks>()->set(
        WindowCleanupStep::ForgetCpuStream, [&](host::App&, const std::string& label) { seen.push_back(label); });
    auto made = window("catalog");
    ASSERT_TRUE(made);
    made->destroy();
    app->loop().drain();
    EXPECT_EQ(seen, (std::vector<std::string> { "catalog" }));
}

TEST_F(WindowHooks, only_widget_dash_labels_clear_the_hud_and_chromeless_marks)
{
    struct Case {
        const char* label;
        const char* id;
        bool cleared;
    };
    const Case cases[] = {
        { "widget-clock", "clock", true },
        // Exactly "widget-": the empty id.
        { "widget-", "", true },
        { "widget", "", false },
        { "widgetclock", "clock", false },
        { "detached-clock", "clock", false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        windows::mark_widget_hud(*app, each.id, true);
        windows::mark_widget_chromeless(*app, each.id, true);
        auto made = window(each.label);
        ASSERT_TRUE(made);
        shell::on_window_event(*made, { host::WindowEventKind::Destroyed, each.label, {}, {}, 1.0 });
        // Answers whether the mark was still there.
        EXPECT_EQ(windows::mark_widget_chromeless(*app, each.id, false), !each.cleared);
        EXPECT_EQ(app->state().get<windows::WidgetWindowKinds>()->hud.change(each.id, false), !each.cleared);
        made->destroy();
        app->loop().drain();
    }
}

} // namespace
