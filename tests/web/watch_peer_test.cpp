#include "../support/scoped_environment.h"
#include "watch_support.h"
#include "web/newswatch.h"
#include "web/sitemon.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using namespace std::chrono_literals;
using web_test::WatchRecorder;

std::string peer_port()
{
    const char* port = std::getenv("TROVANE_HTTP_PEER");
    return port ? port : "";
}

#define REQUIRE_WATCH_PEER()                                                                                                               \
    if (peer_port().empty())                                                                                                               \
    GTEST_SKIP() << "needs the scripted HTTP peer: run under tests/web/with-http-peer.sh (ctest does)"

std::string peer(const std::string& path)
{
    return "http://127.0.0.1:" + peer_port() + path;
}

void put(const std::string& path, const std::string& body)
{
    auto done = web::send_request("PUT", peer(path), {}, body);
    ASSERT_TRUE(done) << done.error();
}

TEST(SiteMonPeer, notices_a_site_going_down_within_its_interval)
{
    REQUIRE_WATCH_PEER();
    WatchRecorder recorder;
    auto state = std::make_shared<web::SiteMonState>();
    put("/doc/site-up", "up");
    web::sitemon_watch_start(state, { { "s", peer("/doc/site-up") } }, 5, true, true, recorder.environment(1),
        [](const std::string& url) { return web::probe_url(url); });
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 5min);
    EXPECT_EQ(recorder.events(1)[0].payload[0]["status"], 200);
    put("/doc/site-up", "status:503");
    WatchRecorder::advance_after_wait(*state, 2, recorder.clock(), 5min);
    auto round = recorder.events(2)[1].payload[0];
    EXPECT_EQ(round["status"], 503);
    EXPECT_EQ(round["changed"], true);
    ASSERT_EQ(recorder.notices().size(), 1u);
    EXPECT_EQ(recorder.notices()[0].title, "A site went down");
    web::sitemon_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
}

TEST(SiteMonPeer, a_site_behind_a_loopback_proxy_is_up_after_its_redirect)
{
    REQUIRE_WATCH_PEER();
    auto proxy = test_support::loopback_http_proxy(peer_port());
    WatchRecorder recorder;
    auto state = std::make_shared<web::SiteMonState>();
    web::sitemon_watch_start(state, { { "s", "http://site.example/" } }, 5, true, true, recorder.environment(1),
        [](const std::string& url) { return web::probe_url(url); });
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 5min);
    auto round = recorder.events(1)[0].payload[0];
    EXPECT_EQ(round["status"], 200);
    EXPECT_EQ(round["ok"], true);
    web::sitemon_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
}

TEST(NewsPeer, fetches_texts_statuses_and_bearer_tokens)
{
    REQUIRE_WATCH_PEER();
    put("/doc/feed-a", "<rss/>");
    auto text = web::fetch_news_source({ "n", "url", "  " + peer("/doc/feed-a") + " ", std::nullopt, 60 });
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "<rss/>");
    EXPECT_EQ(web::fetch_news_source({ "n", "url", peer("/status/404"), std::nullopt, 60 }).error(), "HTTP 404");
    EXPECT_EQ(web::fetch_news_source({ "n", "url", peer("/status/304"), std::nullopt, 60 }).error(), "HTTP 304");

    auto bearer = nlohmann::json::parse(*web::fetch_news_source({ "n", "url", peer("/echo"), "  t0k3n ", 60 }));
    EXPECT_NE(bearer["headers"].dump().find("\"Bearer t0k3n\""), std::string::npos);
    auto blank = nlohmann::json::parse(*web::fetch_news_source({ "n", "url", peer("/echo"), "  ", 60 }));
    EXPECT_EQ(blank["headers"].dump().find("Authorization"), std::string::npos);
}

TEST(NewsPeer, the_watcher_sends_a_changed_text)
{
    REQUIRE_WATCH_PEER();
    WatchRecorder recorder;
    auto state = std::make_shared<web::NewsWatchState>();
    put("/doc/feed-w", "first");
    web::news_watch_start(state, { { "news", "url", peer("/doc/feed-w"), std::nullopt, 60 } }, recorder.environment(),
        [](const web::NewsTarget& source) { return web::fetch_news_source(source); });
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 60min);
    EXPECT_EQ(recorder.events(1)[0].payload["text"], "first");
    put("/doc/feed-w", "second");
    WatchRecorder::advance_after_wait(*state, 2, recorder.clock(), 60min);
    EXPECT_EQ(recorder.events(2)[1].payload["text"], "second");
    web::news_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
}

} // namespace
