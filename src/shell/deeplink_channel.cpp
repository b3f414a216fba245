#include "shell/deeplink_channel.h"

#include "host/clock.h"

#include <fmt/format.h>
#include <iterator>
#include <utility>

namespace shell {

namespace {

using namespace std::chrono_literals;

constexpr auto REPEAT_WINDOW = 2s;
constexpr auto BURST_WINDOW = 10s;
constexpr size_t BURST_LIMIT = 6;
constexpr auto HOUR_WINDOW = 3600s;
constexpr size_t HOUR_LIMIT = 60;
constexpr auto BLOCK_LENGTH = 30s;

uint32_t saturating_increment(uint32_t value)
{
    return value == UINT32_MAX ? value : value + 1;
}

// Queues `link`, the oldest dropped past the limit; answers the queue's length.
size_t push_pending(std::deque<std::string>& links, const std::string& link)
{
    if (links.size() >= PENDING_LINKS_LIMIT)
        links.pop_front();
    links.push_back(link);
    return links.size();
}

} // namespace

LimiterDecision DeepLinkLimiter::decide(const std::string& link, Instant now)
{
    std::lock_guard guard(m_lock);
    if (m_blocked_until) {
        if (now < *m_blocked_until) {
            m_blocked_until = now + BLOCK_LENGTH;
            m_dropped = saturating_increment(m_dropped);
            return { LinkVerdict::BlockedSilent };
        }
        m_blocked_until.reset();
        m_recent.clear();
    }
    while (!m_recent.empty() && now - m_recent.front().at >= BURST_WINDOW)
        m_recent.pop_front();
    for (auto& entry : m_recent) {
        if (entry.link == link && now - entry.at < REPEAT_WINDOW)
            return { LinkVerdict::Repeat };
    }
    while (!m_hour.empty() && now - m_hour.front() >= HOUR_WINDOW)
        m_hour.pop_front();
    if (m_recent.size() >= BURST_LIMIT || m_hour.size() >= HOUR_LIMIT) {
        m_blocked_until = now + BLOCK_LENGTH;
        m_dropped = 1;
        return { LinkVerdict::BlockedFirst };
    }
    m_recent.push_back({ link, now });
    m_hour.push_back(now);
    return { LinkVerdict::Accepted, std::exchange(m_dropped, 0) };
}

DeepLinkChannel::DeepLinkChannel(std::string scheme, DeepLinkHooks hooks)
    : m_scheme(std::move(scheme))
    , m_hooks(std::move(hooks))
{
}

void DeepLinkChannel::set_scheme(std::string scheme)
{
    m_scheme = std::move(scheme);
}

void DeepLinkChannel::set_hooks(DeepLinkHooks hooks)
{
    m_hooks = std::move(hooks);
}

void DeepLinkChannel::log(host::LogLevel level, const std::string& message) const
{
    if (m_hooks.log)
        m_hooks.log(level, message);
    else
        host::log(level, DEEP_LINK_TARGET, message);
}

void DeepLinkChannel::show_popover() const
{
    if (m_hooks.show_popover)
        m_hooks.show_popover();
}

void DeepLinkChannel::handle(const std::string& link)
{
    if (!is_app_scheme(link, m_scheme)) {
        log(host::LogLevel::Info,
            fmt::format("deeplink: {} no es un link `{}://` — no es de este canal (en macOS los `file://` de «Abrir con» llegan por la "
                        "misma puerta)",
                link_for_log(link), m_scheme));
        return;
    }
    auto now = m_hooks.now ? m_hooks.now() : host::system_clock()->monotonic();
    auto decision = m_limiter.decide(link, now);
    switch (decision.verdict) {
    case LinkVerdict::BlockedSilent:
        return;
    case LinkVerdict::Repeat:
        log(host::LogLevel::Info, fmt::format("deeplink: {} → DESCARTADO, repetido dentro de 2s", redact_link(link)));
        return;
    case LinkVerdict::BlockedFirst:
        log(host::LogLevel::Warn,
            fmt::format("deeplink: {} → DESCARTADO, más de 6 links en 10s (o 60 en una hora);                  canal bloqueado 30s y cada "
                        "intento lo renueva (no vuelvo a loguear)",
                redact_link(link)));
        return;
    case LinkVerdict::Accepted:
        break;
    }
    if (decision.dropped_before > 0)
        log(host::LogLevel::Info, fmt::format("deeplink: canal reabierto — {} descartado(s) en el bloqueo", decision.dropped_before));
    show_popover();

    auto log_queued = [&](size_t queued) {
        log(host::LogLevel::Info,
            fmt::format("deeplink: {} → encolado, el webview todavía no lo pidió ({} en cola)", redact_link(link), queued));
    };
    bool taken;
    size_t queued = 0;
    {
        std::lock_guard guard(m_queue_lock);
        taken = m_taken;
        if (!taken)
            queued = push_pending(m_links, link);
    }
    if (!taken) {
        log_queued(queued);
        return;
    }
    auto emitted = m_hooks.emit ? m_hooks.emit(link) : tl::expected<void, std::string>(tl::unexpect, "no hay aplicación");
    if (emitted) {
        log(host::LogLevel::Info, fmt::format("deeplink: {} → emitido al webview", redact_link(link)));
        return;
    }
    if (emitted.error() == NO_PAGE_LISTENING) {
        // The page is between two event sockets: keep the link for its next take.
        {
            std::lock_guard guard(m_queue_lock);
            m_taken = false;
            queued = push_pending(m_links, link);
        }
        log_queued(queued);
        return;
    }
    log(host::LogLevel::Warn, fmt::format("deeplink: no pude emitir {} ({}) — la acción se pierde", redact_link(link), emitted.error()));
}

std::vector<std::string> DeepLinkChannel::drain()
{
    std::vector<std::string> links;
    {
        std::lock_guard guard(m_queue_lock);
        m_taken = true;
        links.assign(std::make_move_iterator(m_links.begin()), std::make_move_iterator(m_links.end()));
        m_links.clear();
    }
    log(host::LogLevel::Info, fmt::format("deeplink: el webview tomó la cola — {} pendiente(s)", links.size()));
    return links;
}

void DeepLinkChannel::page_reloaded()
{
    std::lock_guard guard(m_queue_lock);
    m_taken = false;
}

} // namespace shell
