#include "../commands/recorded_call.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "alerts/alert.h"
#include "alerts/alert_actions.h"
#include "base/build_flags.h"
#include "commands/command.h"
#include "host/app.h"
#include "host/window_cleanup.h"
#include "shell/run_events.h"
#include "texts/native_text.h"
#include "updater/updater.h"

#include <atomic>
#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>

// A namespace of its own: the unity batches join test files.
namespace updater_test {

using host::Json;
using updater::CheckFailed;
using updater::NoUpdate;
using updater::OfferedUpdate;
using updater::Plan;
using updater::RequestKind;

constexpr uint64_t NOW_MS = 1'772'892'309'123;

OfferedUpdate offer(std::string version)
{
    OfferedUpdate update;
    update.version = std::move(version);
    update.current_version = "0.309.0";
    update.download_url = "https://u.test/p.tar.gz";
    return update;
}

// A headless application whose updater reaches nothing real: checks,
// downloads and dialogs are recorded and answered from the fixture.
class Updater : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.context = test_support::context_of("com.quorvantel.trovane");
        options.context.identity.version = "0.309.0";
        options.context.identity.product_name = "Quorvantel Trovane";
        options.clock = clock;
        app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        auto& hooks = updater::updater_state(*app).hooks;
        hooks.check = [this](host::App&) {
            ++checks;
            return outcome;
        };
        hooks.download_and_install = [this](host::App&, const OfferedUpdate& update, const std::function<void()>& downloaded) {
            installed.push_back(update.version);
            if (download_arrives)
                downloaded();
            return std::string("Download request failed with status: 404 Not Found");
        };
        hooks.ask = [this](host::App&, const std::string& message, const std::string&, const std::string&, platform::MessageKind) {
            std::lock_guard lock(m_lock);
            asked.push_back(message);
            return accept;
        };
        hooks.tell = [this](host::App&, const std::string& message, platform::MessageKind) {
            std::lock_guard lock(m_lock);
            told.push_back(message);
        };
        hooks.open_url = [this](host::App&, const std::string& url) { opened.push_back(url); };
        hooks.rebuild_tray_menu = [this](host::App&) { ++rebuilds; };
        hooks.idle_ms = [this] { return idle_ms; };
        texts::set_native_locale(texts::LOCALE_ENGLISH);
    }
    void TearDown() override
    {
        if (app)
            app->cleanup();
    }

    updater::UpdaterState& state() { return updater::updater_state(*app); }

    cmd::testing::Answer call(const std::string& command, Json payload, const std::string& label = "main")
    {
        cmd::testing::RecordedCall recorded(command, std::move(payload), app.get());
        recorded.message.window_label = label;
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message)) << command;
        return recorded.wait();
    }

    std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(NOW_MS);
    std::unique_ptr<host::App> app;
    updater::CheckOutcome outcome = NoUpdate {};
    std::atomic<int> checks { 0 };
    std::vector<std::string> installed;
    std::mutex m_lock;
    std::vector<std::string> asked;
    std::vector<std::string> told;
    std::vector<std::string> opened;
    bool accept = false;
    bool download_arrives = false;
    std::atomic<int> rebuilds { 0 };
    std::optional<uint64_t> idle_ms = 600'000;
};

TEST_F(Updater, lock_answers_every_kind_and_waits_only_for_an_install)
{
    test_support::LogCapture log;
    EXPECT_EQ(updater::wait_install_lock(*app, { RequestKind::Install, "0.310.0" }, 600'000), Plan::Download);
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_RUNNING);
    // Held: the other kinds answer at once, an install times out.
    EXPECT_EQ(updater::wait_install_lock(*app, { RequestKind::UpToDate, {} }, 600'000), Plan::UpToDate);
    EXPECT_EQ(updater::wait_install_lock(*app, { RequestKind::Failed, {} }, 600'000), Plan::Fail);
    EXPECT_EQ(updater::wait_install_lock(*app, { RequestKind::Install, "0.310.0" }, 0), Plan::TimeOut);
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_RUNNING);
    EXPECT_EQ(log.count("updater: hay un staging o una instalación en curso — espero a que termine"), 1u);
}

TEST_F(Updater, lock_is_taken_once_the_tray_check_lets_go)
{
    state().install_state.store(updater::INSTALL_TRAY_CHECK);
    std::atomic<bool> waiting { false };
    std::jthread freer([&] {
        while (!waiting.load())
            std::this_thread::yield();
        state().install_state.store(updater::INSTALL_IDLE);
    });
    waiting = true;
    EXPECT_EQ(updater::wait_install_lock(*app, { RequestKind::Install, "0.310.0" }, 600'000), Plan::Download);
}

TEST_F(Updater, page_lock_is_given_back_when_its_page_goes_away)
{
    host::WindowOptions settings;
    settings.label = "settings";
    auto window = app->create_window(settings);
    ASSERT_TRUE(window);
    EXPECT_EQ(call("update_begin_install", { { "version", "0.310.0" } }, "settings"), cmd::testing::ok("download"));
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_RUNNING);
    int rebuilt = rebuilds.load();
    // Another window's reload leaves it alone; its own page's reload frees it.
    updater::release_window_install(*app, "main");
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_RUNNING);
    shell::on_page_load(**window, host::PageLoadKind::Started);
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_IDLE);
    EXPECT_FALSE(state().frontend_install.load());
    EXPECT_EQ(rebuilds.load(), rebuilt + 1);
    // update_end_install after that changes nothing and rebuilds nothing.
    EXPECT_EQ(call("update_end_install", Json::object()), cmd::testing::ok(nullptr));
    EXPECT_EQ(rebuilds.load(), rebuilt + 1);
}

TEST_F(Updater, end_install_releases_only_the_pages_own_lock)
{
    // Without a "download" answer nothing changes.
    state().install_state.store(updater::INSTALL_TRAY_CHECK);
    EXPECT_EQ(call("update_end_install", Json::object()), cmd::testing::ok(nullptr));
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_TRAY_CHECK);
    EXPECT_EQ(rebuilds.load(), 0);
    state().install_state.store(updater::INSTALL_IDLE);
    EXPECT_EQ(call("update_begin_install", { { "version", "0.310.0" } }), cmd::testing::ok("download"));
    EXPECT_EQ(call("update_end_install", Json::object()), cmd::testing::ok(nullptr));
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_IDLE);
    EXPECT_EQ(call("update_end_install", Json::object()), cmd::testing::ok(nullptr));
    EXPECT_EQ(rebuilds.load(), 2);
}

// The page shows "installing" on "Finished": it comes once the package is
// in, and never for a download that failed.
TEST_F(Updater, page_install_reports_the_download_start_and_its_end)
{
    for (bool arrives : { true, false }) {
        SCOPED_TRACE(arrives ? "downloaded" : "download failed");
        download_arrives = arrives;
        std::mutex lock;
        std::vector<std::string> reported;
        auto listener = app->events().listen_native("updater://download", [&](const std::string&, const Json& payload) {
            std::lock_guard guard(lock);
            reported.push_back(payload.value("event", ""));
        });
        ASSERT_EQ(call("update_begin_install", { { "version", "0.310.0" } }), cmd::testing::ok("download"));
        uint32_t rid = state().keep_offer("main", offer("0.310.0"));
        std::promise<host::JsonResult> answered;
        updater::page_download_and_install(*app, "main", rid, [&](host::JsonResult result) { answered.set_value(std::move(result)); });
        auto result = answered.get_future().get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Download request failed with status: 404 Not Found");
        app->events().unlisten_native(listener);
        std::lock_guard guard(lock);
        EXPECT_EQ(reported, arrives ? (std::vector<std::string> { "Started", "Finished" }) : std::vector<std::string> { "Started" });
        EXPECT_EQ(call("update_end_install", Json::object()), cmd::testing::ok(nullptr));
    }
}

TEST_F(Updater, commands_refuse_malformed_arguments_and_answer_the_fixed_values)
{
    using cmd::testing::failed;
    using cmd::testing::ok;
    EXPECT_EQ(call("update_is_staged", { { "version", "" } }), ok(false));
    EXPECT_EQ(call("update_is_staged", { { "version", "0.310.0" } }), ok(false));
    EXPECT_FALSE(call("update_is_staged", Json::object()).ok);
    for (const Json& delay : { Json(-1), Json(7.5), Json(nullptr) })
        EXPECT_FALSE(call("schedule_update_recheck", { { "delayMs", delay } }).ok) << delay;
    for (const Json& rid : { Json(4294967296ull), Json(-1), Json(7.5), Json("7") })
        EXPECT_FALSE(call("update_install_native", { { "offeredRid", rid } }).ok) << rid;
    EXPECT_FALSE(call("set_pending_update", { { "version", "1" }, { "required", true }, { "firstSeenMs", -1 }, { "lastNagMs", 0 } }).ok);
    EXPECT_EQ(call("updater_endpoint_is_local", Json::object()), ok(false));
    EXPECT_EQ(call("set_pending_update", { { "version", nullptr }, { "required", true }, { "firstSeenMs", 0 }, { "lastNagMs", 0 } }),
        ok(nullptr));
    EXPECT_FALSE(state().required.load());
    EXPECT_FALSE(state().pending());
}

TEST_F(Updater, reminder_delay_follows_the_offer_and_retired_threads_end_at_once)
{
    test_support::LogCapture log;
    updater::set_pending_update(*app, "0.310.0", false, 0, 0);
    updater::set_pending_update(*app, "0.310.0", true, 0, 0);
    // The first reminder thread does not wait out its 72 hours.
    EXPECT_TRUE(state().wait_for_live_threads(2, std::chrono::seconds(20)));
    updater::set_pending_update(*app, "0.310.0", false, NOW_MS - 400'000'000, 0);
    EXPECT_TRUE(state().wait_for_live_threads(2, std::chrono::seconds(20)));
    updater::set_pending_update(*app, std::nullopt, false, 0, 0);
    // Only the automatic apply of the mandatory offer may still be alive, and
    // the cleared offer retired it as well.
    EXPECT_TRUE(state().wait_for_live_threads(0, std::chrono::seconds(20)));
    EXPECT_TRUE(log.contains("updater: aviso de update normal en 259200s (atrasada hace 1772892309s)"));
    EXPECT_TRUE(log.contains("updater: aviso de update OBLIGATORIA en 86400s"));
    // Over one interval late: the minimum delay of a minute.
    EXPECT_TRUE(log.contains("updater: aviso de update normal en 60s (atrasada hace 400000s)"));
    EXPECT_TRUE(log.contains("updater (auto): la OBLIGATORIA se aplica en el primer momento seguro (reviso cada 900s)"));
}

TEST_F(Updater, safe_moment_reasons_are_weighed_in_order)
{
    using Field = std::function<void(updater::SafeMoment&)>;
    const std::pair<Field, const char*> cases[] = {
        { [](updater::SafeMoment& m) { m.installing = true; }, "hay una instalación en curso" },
        { [](updater::SafeMoment& m) { m.presenting = true; }, "modo presentación" },
        { [](updater::SafeMoment& m) { m.popoverVisible = true; }, "el popover está a la vista" },
        { [](updater::SafeMoment& m) { m.openWindows = 1; }, "hay ventanas abiertas" },
        { [](updater::SafeMoment& m) { m.alarmRinging = true; }, "hay una alarma sonando" },
        { [](updater::SafeMoment& m) { m.timerOrChime = true; }, "hay un timer corriendo o una campanada sin aceptar" },
        { [](updater::SafeMoment& m) { m.unreadAlerts = 2; }, "hay un aviso sin leer" },
        { [](updater::SafeMoment& m) { m.keepAwake = true; }, "keep-awake activo" },
        { [](updater::SafeMoment& m) { m.idleKnown = true, m.idleSecs = 10; }, "el usuario está usando la máquina" },
    };
    updater::SafeMoment quiet;
    quiet.idleKnown = true;
    quiet.idleSecs = 180;
    EXPECT_EQ(updater::unsafe_reason(quiet), std::nullopt);
    updater::SafeMoment unknown_idle;
    EXPECT_EQ(updater::unsafe_reason(unknown_idle), std::nullopt);
    // Each reason alone, then each with every later one set too: the earlier wins.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].second);
        updater::SafeMoment alone = quiet;
        cases[i].first(alone);
        EXPECT_EQ(updater::unsafe_reason(alone), cases[i].second);
        updater::SafeMoment crowded = alone;
        for (size_t later = i + 1; later < std::size(cases); ++later)
            cases[later].first(crowded);
        EXPECT_EQ(updater::unsafe_reason(crowded), cases[i].second);
    }
}

TEST_F(Updater, safe_moment_probe_reads_idle_windows_and_the_install_state)
{
    idle_ms = 10'000;
    auto moment = updater::safe_moment_probe(*app);
    EXPECT_TRUE(moment.idleKnown);
    EXPECT_EQ(moment.idleSecs, 10u);
    EXPECT_EQ(moment.idleThresholdSecs, 180u);
    EXPECT_EQ(updater::unsafe_reason(moment), "el usuario está usando la máquina");
    idle_ms = std::nullopt;
    host::WindowOptions hidden;
    hidden.label = "widget-notes";
    hidden.visible = false;
    ASSERT_TRUE(app->create_window(hidden));
    moment = updater::safe_moment_probe(*app);
    EXPECT_FALSE(moment.idleKnown);
    EXPECT_EQ(moment.openWindows, 1u);
    EXPECT_EQ(updater::unsafe_reason(moment), "hay ventanas abiertas");
    state().install_state.store(updater::INSTALL_TRAY_CHECK);
    EXPECT_EQ(updater::unsafe_reason(updater::safe_moment_probe(*app)), "hay una instalación en curso");
}

TEST_F(Updater, install_plan_endings)
{
    test_support::LogCapture log;
    updater::install_update_plan(*app, NoUpdate {});
    EXPECT_TRUE(asked.empty());
    updater::install_update_plan(*app, CheckFailed { "Could not fetch a valid release JSON from the remote" });
    updater::install_update_plan(*app, offer("0.310.0"));
    EXPECT_EQ(installed, std::vector<std::string> { "0.310.0" });
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_IDLE);
    state().install_state.store(updater::INSTALL_RUNNING);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Couldn't update: Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(asked[1], "Couldn't update: Download request failed with status: 404 Not Found");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(log.contains("updater: el pedido ya no aplica (al día)"));
    EXPECT_TRUE(log.contains("updater (nativo): Downloading and installing version 0.310.0"));
    EXPECT_TRUE(log.contains("updater (tray): Couldn't update: "));
}

TEST_F(Updater, native_install_falls_back_on_the_offer_when_the_recheck_fails)
{
    test_support::LogCapture log;
    uint32_t rid = state().keep_offer("settings", offer("0.310.0"));
    outcome = CheckFailed { "connection refused" };
    EXPECT_EQ(call("update_install_native", { { "offeredRid", rid } }, "settings"), cmd::testing::ok(false));
    EXPECT_EQ(installed, std::vector<std::string> { "0.310.0" });
    // An id of another window is not this one's.
    EXPECT_EQ(call("update_install_native", { { "offeredRid", rid } }, "main"), cmd::testing::ok(false));
    EXPECT_EQ(installed.size(), 1u);
    EXPECT_TRUE(log.contains("updater: el re-chequeo falló (connection refused); sigo con la oferta conocida v0.310.0"));
}

TEST_F(Updater, a_page_emitting_alert_action_starts_no_install)
{
    updater::listen_to_banner_actions(*app);
    outcome = offer("0.310.0");
    auto started = std::make_shared<std::promise<std::string>>();
    state().hooks.download_and_install = [started](host::App&, const OfferedUpdate& update, const std::function<void()>&) {
        started->set_value(update.version);
        return std::string("stopped here");
    };
    std::jthread loop([this] { app->loop().run(); });
    // The loop ends with the test, whichever way it leaves.
    struct QuitLoop {
        host::App& app;
        ~QuitLoop() { app.loop().quit(); }
    } quit_loop { *app };
    // What a page can send: the event alone, which reaches no installer.
    app->events().emit("alert-action", Json { { "id", "app-update" }, { "source", "updater" }, { "action", "update-install" } });
    updater::show_update_nag(*app, false);
    EXPECT_EQ(checks.load(), 0);
    // The alert windows' command, answering the banner the back end raised.
    EXPECT_EQ(call("alert_action", { { "id", "app-update" }, { "action", "update-install" } }), cmd::testing::ok(nullptr));
    auto version = started->get_future();
    ASSERT_EQ(version.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(version.get(), "0.310.0");
    EXPECT_EQ(checks.load(), 1);
}

TEST_F(Updater, tray_path_checks_once_and_asks_before_installing)
{
    outcome = offer("0.310.0");
    accept = false;
    state().install_state.store(updater::INSTALL_TRAY_CHECK);
    updater::update_from_tray(*app);
    EXPECT_EQ(checks.load(), 0);
    state().install_state.store(updater::INSTALL_IDLE);
    // The task itself, on this thread.
    state().install_state.store(updater::INSTALL_TRAY_CHECK);
    updater::tray_update_task(*app);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "There's a new version: v0.310.0.\n\nThe app will close and reopen to install it.");
    EXPECT_TRUE(installed.empty());
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_IDLE);
    outcome = NoUpdate {};
    updater::tray_update_task(*app);
    EXPECT_EQ(told, std::vector<std::string> { "You already have the latest version (v0.309.0)." });
    accept = true;
    outcome = offer("0.310.0");
    updater::tray_update_task(*app);
    EXPECT_EQ(installed, std::vector<std::string> { "0.310.0" });
    EXPECT_EQ(state().install_state.load(), updater::INSTALL_IDLE);
}

// Offline, the back end alone keeps the back-off: each check's end arms the
// next wake, a fresh page (a reload) takes the schedule up instead of
// starting it again, and each back-off step logs the failure once.
TEST_F(Updater, offline_the_back_end_owns_the_back_off_across_page_reloads)
{
    test_support::LogCapture log;
    host::WindowOptions main;
    main.label = "main";
    ASSERT_TRUE(app->create_window(main));
    std::atomic<int> wakes { 0 };
    app->events().listen_native("update-recheck", [&](const std::string&, const Json&) { ++wakes; });
    std::atomic<bool> online { false };
    auto& hooks = state().hooks;
    hooks.check = [&](host::App& owner) -> updater::CheckOutcome {
        ++checks;
        if (online)
            return NoUpdate {};
        // As libcurl words it, each text a little different.
        auto unreachable = [&](const std::string&) -> tl::expected<updater::EndpointAnswer, std::string> {
            return tl::unexpected(
                fmt::format("Failed to connect to releases.test port 443 after {} ms: Couldn't connect to server", checks.load()));
        };
        return updater::check_endpoints({ "https://releases.test/latest.json" }, "0.309.0", unreachable, updater::check_log(owner));
    };
    auto wait_for_wakes = [&](int count) {
        for (int round = 0; round < 20'000 && wakes.load() < count; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return wakes.load() == count;
    };
    auto advance = [&](uint64_t ms) {
        clock->advance(std::chrono::milliseconds(ms));
        state().wake_all();
    };
    auto schedule = [&] { return call("update_check_schedule", Json::object()); };
    const std::string failure = "failed to check for updates: Failed to connect to releases.test";

    // The page's first check; from then on the page checks only when woken.
    ASSERT_TRUE(std::holds_alternative<CheckFailed>(updater::check_for_update(*app)));
    struct Step {
        uint64_t delay_ms;
        size_t logged;
    };
    const Step steps[] = { { 30'000, 2 }, { 120'000, 3 }, { 600'000, 4 }, { 21'600'000, 4 }, { 21'600'000, 4 } };
    int woken = 0;
    uint64_t failures = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.delay_ms);
        advance(step.delay_ms - 10'000);
        // The page reloads inside the back-off: the new page is told how far
        // the back-off has gone, and no wake comes before its end.
        EXPECT_EQ(schedule(), cmd::testing::ok(Json { { "failures", failures }, { "dueInMs", 10'000 } }));
        advance(9'999);
        EXPECT_EQ(wakes.load(), woken);
        advance(1);
        ASSERT_TRUE(wait_for_wakes(++woken));
        EXPECT_EQ(schedule(), cmd::testing::ok(Json { { "failures", failures }, { "dueInMs", 0 } }));
        updater::check_for_update(*app);
        ++failures;
        EXPECT_EQ(log.count_so_far(failure), step.logged);
    }
    EXPECT_EQ(checks.load(), 1 + woken);

    // A newer schedule retires the older one: one wake for the two.
    updater::schedule_update_recheck(*app, 5'000);
    updater::schedule_update_recheck(*app, 60'000);
    advance(60'000);
    ASSERT_TRUE(wait_for_wakes(++woken));

    // Back online: no back-off, the next check in six hours; offline again,
    // the failure is news and the back-off starts over.
    online = true;
    updater::check_for_update(*app);
    EXPECT_EQ(schedule(), cmd::testing::ok(Json { { "failures", 0 }, { "dueInMs", 0 } }));
    EXPECT_EQ(log.count_so_far("próximo chequeo en 21600s (estado uptodate)"), 1u);
    online = false;
    updater::check_for_update(*app);
    EXPECT_EQ(schedule(), cmd::testing::ok(Json { { "failures", 1 }, { "dueInMs", 30'000 } }));
    EXPECT_EQ(log.count_so_far(failure), 5u);

    // An offer retires the pending re-check: nothing wakes the page.
    outcome = offer("0.310.0");
    hooks.check = [this](host::App&) { return outcome; };
    updater::check_for_update(*app);
    ASSERT_TRUE(state().wait_for_live_threads(0, std::chrono::seconds(20)));
    advance(30'000);
    EXPECT_EQ(wakes.load(), woken);
}

TEST_F(Updater, dialog_title_and_failure_dialog)
{
    EXPECT_EQ(updater::product_version_title(*app), "Quorvantel Trovane v0.309.0");
    accept = true;
    updater::open_releases_page(*app, "boom");
    EXPECT_EQ(asked, std::vector<std::string> { "Couldn't update: boom" });
    EXPECT_EQ(opened, std::vector<std::string> { std::string(updater::DOWNLOADS_PAGE) });
    accept = false;
    updater::open_releases_page(*app, "boom");
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace updater_test
