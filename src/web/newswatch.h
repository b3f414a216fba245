#pragma once

#include "base/record.h"
#include "web/http.h"
#include "web/watchers.h"
#include "web/web_records.h"

#include <functional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace web {

// One news source: a widget instance's address or file.
struct NewsTarget {
    std::string instance;
    std::string kind;
    std::string location;
    std::optional<std::string> token;
    uint64_t intervalMin = 0;

    static constexpr base::Fields fields {
        "WatchTarget",
        base::field("instance", &NewsTarget::instance),
        base::field("kind", &NewsTarget::kind),
        base::field("location", &NewsTarget::location),
        base::field("token", &NewsTarget::token),
        base::field("intervalMin", &NewsTarget::intervalMin),
    };
};

using NewsFetcher = std::function<tl::expected<std::string, std::string>(const NewsTarget& source)>;

// The source's whole text, or one error text; never parsed, never retried.
// A bearer token goes only to https addresses and to loopback ones.
tl::expected<std::string, std::string> fetch_news_source(const NewsTarget& source, const ClientSettings& settings = {});

uint64_t clamp_news_interval(uint64_t interval_min);
uint64_t fnv1a_64(std::string_view bytes);

// Replaces the running watch: answers the step in minutes, 0 for an empty list.
uint64_t news_watch_start(
    const std::shared_ptr<NewsWatchState>& state, std::vector<NewsTarget> targets, WatchEnvironment environment, NewsFetcher fetcher);
void news_watch_stop(NewsWatchState& state);

} // namespace web
