#include "web/sitemon.h"

#include "base/web_url.h"
#include "host/log.h"
#include "texts/native_text.h"

#include <fmt/format.h>
#include <map>

namespace web {

namespace {

constexpr std::string_view SITEMON_TARGET = "desktop_lib::sitemon";

struct SiteWatch {
    std::vector<SiteTarget> targets;
    uint64_t generation = 0;
    uint64_t interval_min = 0;
    bool notify_recovery = false;
    bool notify = false;
};

void sitemon_thread(std::shared_ptr<SiteMonState> state, SiteWatch watch, WatchEnvironment environment, Prober prober)
{
    std::map<std::string, bool> previous_up;
    while (watcher_wait(*state, watch.generation, std::chrono::minutes(watch.interval_min), environment)) {
        uint8_t locale = environment.locale ? environment.locale() : texts::native_locale();
        std::vector<SiteStatus> results;
        for (const auto& target : watch.targets) {
            if (watcher_stopped(*state, watch.generation, environment))
                return;
            auto check = prober(target.url);
            if (watcher_stopped(*state, watch.generation, environment))
                return;
            if (!check) {
                host::log_warn(
                    SITEMON_TARGET, base::redact_urls_in(fmt::format("sitemon: {} no se pudo sondear: {}", target.url, check.error())));
                continue;
            }
            bool up = check->reachable && check->ok;
            auto found = previous_up.find(target.id);
            std::optional<bool> previous = found == previous_up.end() ? std::nullopt : std::optional<bool>(found->second);
            if (auto notice = sitemon_transition_notice(locale, target.url, previous, up, watch.notify_recovery, watch.notify)) {
                host::log_info(
                    SITEMON_TARGET, base::redact_urls_in(fmt::format("sitemon: {} cambió a {}", target.url, up ? "arriba" : "caído")));
                if (environment.notify)
                    environment.notify("sitemon", notice->title, notice->body);
            }
            previous_up[target.id] = up;
            results.push_back({ target.id, target.url, check->reachable, check->status, check->ok, check->elapsedMs,
                environment.clock->now_ms(), previous.has_value() && *previous != up });
        }
        size_t up_count = 0;
        bool any_changed = false;
        for (const auto& status : results) {
            up_count += status.reachable && status.ok ? 1 : 0;
            any_changed = any_changed || status.changed;
        }
        host::log_info(SITEMON_TARGET,
            fmt::format("sitemon: ronda de {} sitio(s) — {} arriba, {} abajo{}", results.size(), up_count, results.size() - up_count,
                any_changed ? " (hubo cambios)" : ""));
        if (watcher_stopped(*state, watch.generation, environment))
            return;
        if (auto emitted = environment.emit("sitemon-checked", base::to_json(results)); !emitted)
            host::log_warn(SITEMON_TARGET, fmt::format("sitemon: no se pudo emitir el resultado: {}", emitted.error()));
    }
}

} // namespace

uint64_t clamp_sitemon_interval(uint64_t interval_min)
{
    return std::clamp<uint64_t>(interval_min, 5, 1440);
}

std::optional<SiteNotice> sitemon_transition_notice(
    uint8_t locale, const std::string& url, std::optional<bool> previous, bool up, bool notify_recovery, bool notify)
{
    if (!notify || !previous || *previous == up)
        return std::nullopt;
    if (!up)
        return SiteNotice { std::string(texts::native_text(locale, texts::NativeText::SiteDown)), url };
    if (!notify_recovery)
        return std::nullopt;
    return SiteNotice { std::string(texts::native_text(locale, texts::NativeText::SiteBack)), url };
}

uint64_t sitemon_watch_start(const std::shared_ptr<SiteMonState>& state, std::vector<SiteTarget> targets, uint64_t interval_min,
    bool notify_recovery, bool notify, WatchEnvironment environment, Prober prober)
{
    uint64_t generation = state->next();
    if (targets.empty()) {
        host::log_info(SITEMON_TARGET, "sitemon: vigilado apagado (lista vacía)");
        return 0;
    }
    uint64_t interval = clamp_sitemon_interval(interval_min);
    host::log_info(
        SITEMON_TARGET, fmt::format("sitemon: vigilando {} sitio(s) cada {} min (gen {})", targets.size(), interval, generation));
    spawn_watcher(state,
        [state, watch = SiteWatch { std::move(targets), generation, interval, notify_recovery, notify },
            environment = std::move(environment),
            prober = std::move(prober)]() mutable { sitemon_thread(state, std::move(watch), std::move(environment), std::move(prober)); });
    return interval;
}

void sitemon_watch_stop(SiteMonState& state)
{
    state.next();
    host::log_info(SITEMON_TARGET, "sitemon: vigilado detenido");
}

} // namespace web
