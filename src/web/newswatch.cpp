#include "web/newswatch.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/web_url.h"
#include "config/files.h"
#include "host/log.h"

#include <fmt/format.h>
#include <map>

namespace web {

namespace {

constexpr std::string_view NEWSWATCH_TARGET = "desktop_lib::newswatch";
constexpr std::string_view TOKEN_OVER_PLAIN_HTTP = "El token solo se envía por https (o a loopback).";

struct NewsWatch {
    std::vector<NewsTarget> targets;
    uint64_t generation = 0;
};

void newswatch_thread(std::shared_ptr<NewsWatchState> state, NewsWatch watch, WatchEnvironment environment, NewsFetcher fetcher)
{
    using Instant = std::chrono::steady_clock::time_point;
    auto started = environment.clock->monotonic();
    std::map<std::string, Instant> last_fetch;
    std::map<std::string, uint64_t> text_hash;
    for (const auto& source : watch.targets)
        last_fetch[source.instance] = started;
    auto elapsed_minutes = [&](const std::string& instance) {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::minutes>(environment.clock->monotonic() - last_fetch[instance]).count());
    };

    while (true) {
        uint64_t sleep_minutes = 60;
        if (!watch.targets.empty()) {
            uint64_t smallest = UINT64_MAX;
            for (const auto& source : watch.targets) {
                uint64_t interval = clamp_news_interval(source.intervalMin);
                uint64_t elapsed = last_fetch.contains(source.instance) ? elapsed_minutes(source.instance) : interval;
                smallest = std::min(smallest, elapsed >= interval ? 0 : interval - elapsed);
            }
            sleep_minutes = std::max<uint64_t>(smallest, 1);
        }
        if (!watcher_wait(*state, watch.generation, std::chrono::minutes(sleep_minutes), environment))
            return;
        size_t due = 0;
        size_t changed = 0;
        size_t failed = 0;
        for (const auto& source : watch.targets) {
            if (watcher_stopped(*state, watch.generation, environment))
                return;
            uint64_t interval = clamp_news_interval(source.intervalMin);
            if (last_fetch.contains(source.instance) && elapsed_minutes(source.instance) + 1 < interval)
                continue;
            ++due;
            last_fetch[source.instance] = environment.clock->monotonic();
            uint64_t at = environment.clock->now_ms();
            auto text = fetcher(source);
            if (!text) {
                host::log_warn(NEWSWATCH_TARGET,
                    base::redact_urls_in(fmt::format("newswatch: «{}» no se pudo traer: {}", source.instance, text.error())));
                ++failed;
                continue;
            }
            if (watcher_stopped(*state, watch.generation, environment))
                return;
            uint64_t hash = fnv1a_64(*text);
            auto known = text_hash.find(source.instance);
            if (known != text_hash.end() && known->second == hash)
                continue;
            text_hash[source.instance] = hash;
            ++changed;
            // The hash stays when the event cannot be delivered: the same text is not sent again.
            if (auto emitted = environment.emit_to(
                    "main", "news-fetched", base::to_json(NewsFetched { source.instance, std::move(*text), source.location, at }));
                !emitted)
                host::log_warn(NEWSWATCH_TARGET, fmt::format("newswatch: no se pudo emitir «{}»: {}", source.instance, emitted.error()));
        }
        host::log_info(NEWSWATCH_TARGET,
            fmt::format("newswatch: ronda — {} de {} instancia(s) vencidas, {} con novedad, {} sin responder", due, watch.targets.size(),
                changed, failed));
    }
}

} // namespace

uint64_t clamp_news_interval(uint64_t interval_min)
{
    return std::clamp<uint64_t>(interval_min, 60, 1440);
}

uint64_t fnv1a_64(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

tl::expected<std::string, std::string> fetch_news_source(const NewsTarget& source, const ClientSettings& settings)
{
    if (source.kind == "file")
        return config::read_text_file_limited(source.location);
    if (source.kind != "url")
        return tl::unexpected("kind desconocido: " + source.kind);
    std::vector<HeaderPair> headers;
    std::string token(base::trim_white_space(source.token ? std::string_view(*source.token) : std::string_view()));
    if (!token.empty()) {
        // A bearer token is a credential: never in the clear over the network.
        auto location = base::trim_white_space(source.location);
        auto url = base::parse_web_url(location);
        if (location.starts_with("http://") && !(url && is_loopback_url(*url)))
            return tl::unexpected(std::string(TOKEN_OVER_PLAIN_HTTP));
        headers.emplace_back("Authorization", "Bearer " + token);
    }
    auto response = TRY(send_request("GET", source.location, headers, std::nullopt, settings));
    if (!response.ok)
        return tl::unexpected("HTTP " + std::to_string(response.status));
    return std::move(response.body);
}

uint64_t news_watch_start(
    const std::shared_ptr<NewsWatchState>& state, std::vector<NewsTarget> targets, WatchEnvironment environment, NewsFetcher fetcher)
{
    uint64_t generation = state->next();
    if (targets.empty()) {
        host::log_info(NEWSWATCH_TARGET, "newswatch: refresco apagado (lista vacía)");
        return 0;
    }
    uint64_t step = UINT64_MAX;
    for (const auto& source : targets)
        step = std::min(step, clamp_news_interval(source.intervalMin));
    host::log_info(
        NEWSWATCH_TARGET, fmt::format("newswatch: refrescando {} instancia(s), paso de {} min (gen {})", targets.size(), step, generation));
    spawn_watcher(state,
        [state, watch = NewsWatch { std::move(targets), generation }, environment = std::move(environment),
            fetcher = std::move(fetcher)]() mutable {
            newswatch_thread(state, std::move(watch), std::move(environment), std::move(fetcher));
        });
    return step;
}

void news_watch_stop(NewsWatchState& state)
{
    state.next();
    host::log_info(NEWSWATCH_TARGET, "newswatch: refresco detenido");
}

} // namespace web
