#pragma once

#include "host/app.h"
#include "host/log.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::string_view DEEP_LINK_TARGET = "desktop_lib::deeplink";
inline constexpr std::string_view RELEASE_SCHEME = "qv-trovane";
inline constexpr std::string_view DEVELOPMENT_SCHEME = "qv-trovane-dev";
inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link";
inline constexpr std::string_view NEW_URL_EVENT = "deep-link://new-url";
inline constexpr size_t PENDING_LINKS_LIMIT = 16;

// The build's scheme, by IS_DEV_BUILD.
std::string_view app_scheme();

// The scheme of `link` lowercased, when it parses as a URL; nothing otherwise.
std::optional<std::string> url_scheme(std::string_view link);
// The link as a URL serializes: surrounding blanks and controls trimmed, tabs
// and line breaks dropped, the scheme lowercased; nothing when it does not parse.
std::optional<std::string> url_serialization(std::string_view link);

bool is_app_scheme(std::string_view link, std::string_view scheme);
bool is_app_scheme(std::string_view link);
// "claim" in any letter case, percent escapes decoded first ("%63laim").
bool is_claim_key(std::string_view key);
// The link with every "claim" query value replaced by "REDACTED", for log lines.
std::string redact_link(std::string_view link);
// redact_link, cut after 300 characters.
std::string link_for_log(std::string_view link);
// SipHash-1-3 with a zero key over the link's bytes and one 0xFF byte.
uint64_t link_hash(std::string_view link);
// SipHash-c-d of `bytes` under the 128-bit key (key0 its low half).
uint64_t siphash(uint64_t key0, uint64_t key1, int compression_rounds, int finalization_rounds, std::string_view bytes);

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
    LimiterDecision decide(uint64_t hash, Instant now);

private:
    struct Recent {
        uint64_t hash;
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

// The process's channel.
DeepLinkChannel& deep_links();
// Points the process's channel at `app`: its clock, the popover, its events, the log.
void attach_deep_links(host::App& app);

// The schemes the host's deep-link service is configured with ("deep-link"
// settings, desktop.schemes).
std::vector<std::string> configured_schemes(const host::AppContext& context);
// The deep-link service's command-line rule: exactly one argument after the
// program path that parses as a URL of a configured scheme.
std::optional<std::string> link_from_command_line(const std::vector<std::string>& args, const std::vector<std::string>& schemes);
// The service's command-line handling: reports the link as "deep-link://new-url".
void deep_link_service_handle_cli(host::App& app, const std::vector<std::string>& args);

void handle_deep_link(host::App& app, const std::string& link);
// Logs what a second launch carried and hands its arguments to the deep-link
// service; true only for a single argument that is a link of the scheme.
// Relative paths among the arguments are the second launch's, from `cwd`.
bool on_second_instance(host::App& app, const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
// Runs on the event loop of the running instance for every second launch.
void second_instance_callback(host::App& app, const std::vector<std::string>& args, const std::string& cwd);
// The set-up hook's step: listens to "deep-link://new-url" and delivers the
// links the program was started with.
void register_deep_link_handler(host::App& app);
// The command take_pending_deep_links.
std::vector<std::string> drain_pending_deep_links();

// The "single-instance" service's on_build: a second launch hands its
// arguments to the running instance and ends the process (exit 0) here; the
// first instance starts answering later launches.
void single_instance_on_build(host::App& app);
// The "deep-link" service's on_build: the channel attached to the application
// and the desktop's scheme-handler entry brought up to date.
void deep_link_on_build(host::App& app);
// The main window's page started loading.
void deep_links_on_page_load(const std::string& label);

} // namespace shell
