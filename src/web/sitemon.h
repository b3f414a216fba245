#pragma once

#include "base/record.h"
#include "web/http.h"
#include "web/watchers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace web {

// One site the monitor probes.
struct SiteTarget {
    std::string id;
    std::string url;

    static constexpr base::Fields fields {
        "WatchTarget",
        base::field("id", &SiteTarget::id),
        base::field("url", &SiteTarget::url),
    };
};

struct SiteStatus {
    std::string id;
    std::string url;
    bool reachable = false;
    uint16_t status = 0;
    bool ok = false;
    uint64_t elapsedMs = 0;
    uint64_t at = 0;
    bool changed = false;

    static constexpr base::Fields fields {
        "SiteStatus",
        base::field("id", &SiteStatus::id),
        base::field("url", &SiteStatus::url),
        base::field("reachable", &SiteStatus::reachable),
        base::field("status", &SiteStatus::status),
        base::field("ok", &SiteStatus::ok),
        base::field("elapsedMs", &SiteStatus::elapsedMs),
        base::field("at", &SiteStatus::at),
        base::field("changed", &SiteStatus::changed),
    };
};

struct SiteNotice {
    std::string title;
    std::string body;
    bool operator==(const SiteNotice&) const = default;
};

using Prober = std::function<tl::expected<UrlCheck, std::string>(const std::string& url)>;

uint64_t clamp_sitemon_interval(uint64_t interval_min);

// The notice for a site whose state went from `previous` to `up`, if any.
std::optional<SiteNotice> sitemon_transition_notice(
    uint8_t locale, const std::string& url, std::optional<bool> previous, bool up, bool notify_recovery, bool notify);

// Replaces the running watch: answers the interval in force, 0 for an empty list.
uint64_t sitemon_watch_start(const std::shared_ptr<SiteMonState>& state, std::vector<SiteTarget> targets, uint64_t interval_min,
    bool notify_recovery, bool notify, WatchEnvironment environment, Prober prober);
void sitemon_watch_stop(SiteMonState& state);

} // namespace web
