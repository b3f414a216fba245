#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "watch_support.h"
#include "web/newswatch.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using web_test::WatchRecorder;

TEST(NewsWatch, fnv1a_is_the_published_hash)
{
    EXPECT_EQ(web::fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(web::fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(web::fnv1a_64("foobar"), 0x85944171f73967e8ull);
}

// Sources whose texts the test sets; each fetch is noted with the minute it happened.
struct FakeSources {
    std::mutex lock;
    std::map<std::string, std::string> texts;
    std::vector<std::pair<std::string, uint64_t>> fetched;
    host::ManualClock* clock = nullptr;
    uint64_t start_ms = 0;

    web::NewsFetcher fetcher()
    {
        return [this](const web::NewsTarget& source) -> tl::expected<std::string, std::string> {
            std::lock_guard guard(lock);
            fetched.emplace_back(source.instance, (clock->now_ms() - start_ms) / 60'000);
            auto found = texts.find(source.location);
            if (found == texts.end())
                return tl::unexpected(std::string("HTTP 404"));
            return found->second;
        };
    }
};

TEST(NewsWatch, sources_are_fetched_when_due_and_sent_when_changed)
{
    WatchRecorder recorder;
    FakeSources sources;
    sources.clock = &recorder.clock();
    sources.start_ms = recorder.clock().now_ms();
    sources.texts = { { "https://one.example/feed", "one" }, { "https://two.example/feed", "two" } };
    auto state = std::make_shared<web::NewsWatchState>();
    std::vector<web::NewsTarget> targets {
        { "news-1", "url", "https://one.example/feed", std::nullopt, 60 },
        { "news-2", "url", "https://two.example/feed", "secret", 90 },
    };
    EXPECT_EQ(web::news_watch_start(state, targets, recorder.environment(), sources.fetcher()), 60u);
    // Waits of 60, 30 and 30 minutes.
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 60min);
    auto events = recorder.events(1);
    EXPECT_EQ(events[0].label, "main");
    EXPECT_EQ(events[0].event, "news-fetched");
    EXPECT_EQ(events[0].payload,
        (host::Json { { "instance", "news-1" }, { "text", "one" }, { "location", "https://one.example/feed" },
            { "at", sources.start_ms + 3'600'000 } }));
    WatchRecorder::advance_after_wait(*state, 2, recorder.clock(), 30min);
    events = recorder.events(2);
    EXPECT_EQ(events[1].payload["instance"], "news-2");
    // The same text an interval later is not sent again.
    WatchRecorder::advance_after_wait(*state, 3, recorder.clock(), 30min);
    WatchRecorder::advance_after_wait(*state, 4, recorder.clock(), 0min);
    {
        std::lock_guard guard(sources.lock);
        EXPECT_EQ(
            sources.fetched, (std::vector<std::pair<std::string, uint64_t>> { { "news-1", 60 }, { "news-2", 90 }, { "news-1", 120 } }));
        sources.texts["https://one.example/feed"] = "one, changed";
    }
    EXPECT_EQ(recorder.events(2).size(), 2u);
    WatchRecorder::advance_after_wait(*state, 4, recorder.clock(), 60min);
    events = recorder.events(3);
    EXPECT_EQ(events[2].payload["text"], "one, changed");
    web::news_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
}

// A text that cannot be delivered costs a warning, and its hash stays: the
// same text is not sent again, a changed one is.
TEST(NewsWatch, an_undelivered_text_is_logged_and_not_sent_again)
{
    test_support::LogCapture log;
    WatchRecorder recorder;
    FakeSources sources;
    sources.clock = &recorder.clock();
    sources.start_ms = recorder.clock().now_ms();
    sources.texts = { { "https://one.example/feed", "one" } };
    auto state = std::make_shared<web::NewsWatchState>();
    recorder.refuse_next(1);
    web::news_watch_start(
        state, { { "news-1", "url", "https://one.example/feed", std::nullopt, 60 } }, recorder.environment(), sources.fetcher());
    WatchRecorder::advance_after_wait(*state, 1, recorder.clock(), 60min);
    recorder.wait_refused(1);
    WatchRecorder::advance_after_wait(*state, 2, recorder.clock(), 60min);
    WatchRecorder::advance_after_wait(*state, 3, recorder.clock(), 0min);
    {
        std::lock_guard guard(sources.lock);
        EXPECT_EQ(sources.fetched.size(), 2u);
        sources.texts["https://one.example/feed"] = "two";
    }
    WatchRecorder::advance_after_wait(*state, 3, recorder.clock(), 60min);
    auto events = recorder.events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["text"], "two");
    web::news_watch_stop(*state);
    WatchRecorder::wait_threads_gone(*state);
    EXPECT_EQ(log.count("newswatch: no se pudo emitir «news-1»: no window"), 1u);
}

TEST(NewsWatch, step_is_the_smallest_clamped_interval)
{
    struct Case {
        std::vector<uint64_t> intervals;
        uint64_t step;
    };
    const std::vector<Case> cases = { { { 10, 90 }, 60 }, { { 120, 90 }, 90 }, { { 5000 }, 1440 }, { {}, 0 } };
    WatchRecorder recorder;
    FakeSources sources;
    sources.clock = &recorder.clock();
    auto state = std::make_shared<web::NewsWatchState>();
    for (const auto& test : cases) {
        std::vector<web::NewsTarget> targets;
        for (auto interval : test.intervals)
            targets.push_back({ "n" + std::to_string(interval), "url", "https://x.example/", std::nullopt, interval });
        EXPECT_EQ(web::news_watch_start(state, targets, recorder.environment(), sources.fetcher()), test.step);
    }
    WatchRecorder::wait_threads_gone(*state);
}

TEST(NewsFetch, kinds_schemes_and_tokens_fail_before_any_traffic)
{
    struct Case {
        web::NewsTarget source;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { { "n", "URL", "https://a.example/", std::nullopt, 60 }, "kind desconocido: URL" },
        { { "n", "", "https://a.example/", std::nullopt, 60 }, "kind desconocido: " },
        { { "n", "url", "ftp://a.example/", std::nullopt, 60 }, "Solo se permiten requests http(s)." },
        { { "n", "url", "HTTPS://a.example/", std::nullopt, 60 }, "Solo se permiten requests http(s)." },
        { { "n", "url", "", std::nullopt, 60 }, "Solo se permiten requests http(s)." },
        { { "n", "url", " http://a.example/feed", " t0k3n ", 60 }, "El token solo se envía por https (o a loopback)." },
        { { "n", "file", "  ", std::nullopt, 60 }, "Ruta vacía." },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        auto text = web::fetch_news_source(test.source);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), test.expected);
    }
}

TEST(NewsFetch, a_file_source_is_read_whole)
{
    shell_test::TempFolder folder("trovane-news-");
    shell_test::write_file(folder.path() / "feed.json", "\xEF\xBB\xBF{\"items\":[]}");
    auto text = web::fetch_news_source({ "n", "file", (folder.path() / "feed.json").string(), std::nullopt, 60 });
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "\xEF\xBB\xBF{\"items\":[]}");
}

} // namespace
