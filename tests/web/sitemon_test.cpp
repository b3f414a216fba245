#include "../support/log_capture.h"
#include "watch_support.h"
#include "web/sitemon.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using web_test::WatchRecorder;

TEST(SiteMon, interval_is_clamped)
{
    const std::vector<std::pair<uint64_t, uint64_t>> cases = { { 0, 5 }, { 4, 5 }, { 5, 5 }, { 60, 60 }, { 1440, 1440 }, { 100000, 1440 } };
    for (auto [given, used] : cases)
        EXPECT_EQ(web::clamp_sitemon_interval(given), used) << given;
}

TEST(SiteMon, transition_notices)
{
    struct Case {
        bool notify;
        std::optional<bool> previous;
        bool up;
        bool recovery;
        std::optional<std::string> title;
    };
    const std::vector<Case> cases = {
        { false, true, false, true, std::nullopt },
        { true, std::nullopt, false, true, std::nullopt },
        { true, true, true, true, std::nullopt },
        { true, false, false, true, std::nullopt },
        { true, true, false, false, "Un sitio se cayó" },
        { true, false, true, false, std::nullopt },
        { true, false, true, true, "Un sitio volvió" },
    };
    for (const auto& test : cases) {
        auto notice = web::sitemon_transition_notice(0, "https://a.example", test.previous, test.up, test.recovery, test.notify);
        ASSERT_EQ(notice.has_value(), test.title.has_value());
        if (notice) {
            EXPECT_EQ(notice->title, *test.title);
            EXPECT_EQ(notice->body, "https://a.example");
        }
    }
    EXPECT_EQ(web::sitemon_transition_notice(1, "u", true, false, false, true)->title, "A site went down");
    EXPECT_EQ(web::sitemon_transition_notice(1, "u", false, true, true, true)->title, "A site is back");
}

// Sites whose answers the test sets between rounds.
struct FakeSites {
    std::mutex lock;
    std::map<std::string, uint16_t> status;

    web::Prober prober()
    {
        return [this](const std::string& url) -> tl::expected<web::UrlCheck, std::string> {
            if (url.empty())
                return tl::unexpected(std::string("URL vacía."));
            std::lock_guard guard(lock);
            uint16_t code = status[url];
            return web::UrlCheck { code != 0, code, code >= 200 && code <= 299, 7,
                code ? "" : "error sending request for url (" + url + ")" };
        };
    }
    void set(const std::string& url, uint16_t code)
    {
        std::lock_guard guard(lock);
        status[url] = code;
    }
};

TEST(SiteMon, rounds_report_changes_and_notify_the_user)
{
    WatchRecorder recorder;
    FakeSites sites;
    auto state = std::make_shared<web::SiteMonState>();
    sites.set("https://a.example", 200);
    sites.set("https://b.example", 200);
    std::vector<web::SiteTarget> targets { { "a", "https://a.example" }, { "empty", "" }, { "b", "https://b.example" } };
    EXPECT_EQ(web::sitemon_watch_start(state, targets, 1, true, true, recorder.environment(), sites.prober()), 5u);

    // Nothing before a full interval; the first round notifies nothing.
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 4min);
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 1min);
    auto events = recorder.events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "sitemon-checked");
    ASSERT_EQ(events[0].payload.size(), 2u);
    EXPECT_EQ(events[0].payload[0]["id"], "a");
    EXPECT_EQ(events[0].payload[0]["changed"], false);
    EXPECT_EQ(events[0].payload[0]["url"], "https://a.example");
    EXPECT_EQ(events[0].payload[0]["status"], 200);
    EXPECT_EQ(events[0].payload[0]["elapsedMs"], 7);
    EXPECT_EQ(events[0].payload[0]["at"], recorder.clock().now_ms());
    EXPECT_EQ(events[0].payload[1]["id"], "b");

    sites.set("https://a.example", 404);
    WatchRecorder::advance_after_wait(*state, 2, recorder.clock(), 5min);
    events = recorder.events(2);
    EXPECT_EQ(events[1].payload[0]["changed"], true);
    EXPECT_EQ(events[1].payload[0]["ok"], false);
    EXPECT_EQ(events[1].payload[1]["changed"], false);

    sites.set("https://a.example", 200);
    WatchRecorder::advance_after_wait(*state, 3, recorder.clock(), 5min);
    recorder.events(3);
    auto notices = recorder.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].tag, "sitemon");
    EXPECT_EQ(notices[0].title, "Un sitio se cayó");
    EXPECT_EQ(notices[0].body, "https://a.example");
    EXPECT_EQ(notices[1].title, "Un sitio volvió");

    web::sitemon_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
}

// A round that cannot be delivered costs a warning; the next one goes out.
TEST(SiteMon, an_undelivered_round_is_logged_and_the_next_proceeds)
{
    test_support::LogCapture log;
    WatchRecorder recorder;
    FakeSites sites;
    auto state = std::make_shared<web::SiteMonState>();
    sites.set("https://a.example", 200);
    recorder.refuse_next(1);
    web::sitemon_watch_start(state, { { "a", "https://a.example" } }, 5, false, true, recorder.environment(), sites.prober());
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 5min);
    recorder.wait_refused(1);
    WatchRecorder::advance_after_wait(*state, 2, recorder.clock(), 5min);
    EXPECT_EQ(recorder.events(1).size(), 1u);
    web::sitemon_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
    EXPECT_EQ(log.count("sitemon: no se pudo emitir el resultado: no window"), 1u);
}

TEST(SiteMon, a_stop_during_a_probe_drops_the_round)
{
    WatchRecorder recorder;
    auto state = std::make_shared<web::SiteMonState>();
    std::mutex lock;
    std::condition_variable changed;
    bool probing = false;
    bool release = false;
    web::Prober prober = [&](const std::string&) -> tl::expected<web::UrlCheck, std::string> {
        std::unique_lock guard(lock);
        probing = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        return web::UrlCheck { true, 200, true, 1, "" };
    };
    web::sitemon_watch_start(state, { { "a", "https://a.example" } }, 5, false, true, recorder.environment(), prober);
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 5min);
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return probing; });
    }
    web::sitemon_watch_stop(*state);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    WatchRecorder::wait_threads_gone(*state);
    EXPECT_TRUE(recorder.events(0).empty());
}

TEST(SiteMon, an_empty_list_stops_the_watch)
{
    WatchRecorder recorder;
    FakeSites sites;
    auto state = std::make_shared<web::SiteMonState>();
    web::sitemon_watch_start(state, { { "a", "https://a.example" } }, 5, false, true, recorder.environment(), sites.prober());
    EXPECT_EQ(web::sitemon_watch_start(state, {}, 5, false, true, recorder.environment(), sites.prober()), 0u);
    WatchRecorder::wait_threads_gone(*state);
    EXPECT_EQ(state->generation, 2u);
}

TEST(SiteMon, log_lines_never_show_credentials_or_query_values)
{
    test_support::LogCapture log;
    WatchRecorder recorder;
    auto state = std::make_shared<web::SiteMonState>();
    const std::string secret_url = "https://ann:hunter2@a.example/status?token=abc123";
    web::Prober prober = [&](const std::string& url) -> tl::expected<web::UrlCheck, std::string> {
        return tl::unexpected("builder error for url (" + url + ")");
    };
    web::sitemon_watch_start(state, { { "a", secret_url } }, 5, false, true, recorder.environment(), prober);
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 5min);
    WatchRecorder::advance_after_wait(*state, 2, recorder.clock(), 0min);
    web::sitemon_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
    EXPECT_EQ(log.count("sitemon: https://***:***@a.example/status?token=*** no se pudo sondear: builder error for url "
                        "(https://***:***@a.example/status?token=***)"),
        1u);
    EXPECT_FALSE(log.contains("hunter2"));
}

} // namespace

namespace {

TEST(SiteMon, a_sealed_exit_ends_a_waiting_thread_within_its_slice)
{
    WatchRecorder recorder;
    FakeSites sites;
    auto state = std::make_shared<web::SiteMonState>();
    auto sealed = std::make_shared<std::atomic<bool>>(false);
    auto environment = recorder.environment();
    environment.exit_sealed = [sealed] { return sealed->load(); };
    web::sitemon_watch_start(state, { { "a", "https://a.example" } }, 5, false, true, environment, sites.prober());
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 0min);
    *sealed = true;
    WatchRecorder::wait_threads_gone(*state);
    EXPECT_TRUE(recorder.events(0).empty());
    EXPECT_EQ(state->generation, 1u);
}

} // namespace
