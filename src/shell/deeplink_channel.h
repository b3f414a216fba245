#pragma once

#include "host/log.h"
#include "shell/deeplink_links.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace shell {

inline constexpr size_t PENDING_LINKS_LIMIT = 16;

using Instant = std::chrono::steady_clock::time_point;

enum class LinkVerdict { Accepted, Repeat, BlockedFirst, BlockedSilent };

struct LimiterDecision {
    LinkVerdict verdict;
    // With Accepted: the links refused during the block that just ended.
    uint32_t dropped_before = 0;
};

// Repeats within 2 s are refused; more than 6 links in 10 s or 60 in an hour
// block the channel for 30 s, and every attempt during a block renews it.
class DeepLinkLimiter {
public:
    LimiterDecision decide(const std::string& link, Instant now);

private:
    // A repeat is the same link text, byte for byte.
    struct Recent {
        std::string link;
        Instant at;
    };
    std::mutex m_lock;
    std::deque<Recent> m_recent;
    std::deque<Instant> m_hour;
    std::optional<Instant> m_blocked_until;
    uint32_t m_dropped = 0;
};

// The emit hook's error when no page of "main" listens to "deep-link" (its
// event socket is reconnecting): the link is queued, not lost.
inline constexpr std::string_view NO_PAGE_LISTENING = "no page listens";

// What the channel needs from the application; replaced in tests.
struct DeepLinkHooks {
    std::function<Instant()> now;
    std::function<void()> show_popover;
    std::function<tl::expected<void, std::string>(const std::string& link)> emit;
    std::function<void(host::LogLevel, const std::string&)> log;
};

// Every link of every road passes here: foreign links are refused, repeats
// and floods dropped, accepted links queued (at most 16, the oldest dropped)
// until the page takes them, then emitted as "deep-link".
class DeepLinkChannel {
public:
    DeepLinkChannel() = default;
    DeepLinkChannel(std::string scheme, DeepLinkHooks hooks);

    void set_scheme(std::string scheme);
    void set_hooks(DeepLinkHooks hooks);
    const std::string& scheme() const { return m_scheme; }

    void handle(const std::string& link);
    // Takes the queue, oldest first; from now on links are emitted.
    std::vector<std::string> drain();
    // The page that took the queue is gone (a reload): links are queued again
    // until the new page takes them, so none is emitted into the gap.
    void page_reloaded();
    void show_popover() const;

private:
    void log(host::LogLevel level, const std::string& message) const;

    std::string m_scheme { RELEASE_SCHEME };
    DeepLinkHooks m_hooks;
    DeepLinkLimiter m_limiter;
    std::mutex m_queue_lock;
    std::deque<std::string> m_links;
    bool m_taken = false;
};

} // namespace shell
