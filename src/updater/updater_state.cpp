// The updater's state: its pending offer, the offers kept for pages, its timer threads, the getters the tray reads and the install lock.
#include "host/app.h"
#include "host/log.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"

#include <thread>

namespace updater {

using namespace updater_detail;

namespace updater_detail {

void rebuild_tray(host::App& app)
{
    auto& hooks = updater_state(app).hooks;
    if (hooks.rebuild_tray_menu)
        hooks.rebuild_tray_menu(app);
}

void start_on_runtime(host::App& app, std::function<void()> work)
{
    app.runtime().spawn_blocking(std::move(work));
}

} // namespace updater_detail

UpdaterState::~UpdaterState()
{
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_threads_lock);
        threads = std::move(m_threads);
    }
    for (auto& thread : threads)
        thread.request_stop();
    m_wake.notify_all();
    threads.clear();
}

std::optional<std::string> UpdaterState::pending() const
{
    std::lock_guard lock(m_lock);
    return m_pending;
}

bool UpdaterState::set_pending(std::optional<std::string> version)
{
    std::lock_guard lock(m_lock);
    bool changed = m_pending != version;
    m_pending = std::move(version);
    return changed;
}

std::string UpdaterState::frontend_label() const
{
    std::lock_guard lock(m_lock);
    return m_frontend_label;
}

void UpdaterState::set_frontend_label(std::string label)
{
    std::lock_guard lock(m_lock);
    m_frontend_label = std::move(label);
}

uint32_t UpdaterState::keep_offer(const std::string& label, OfferedUpdate update)
{
    std::lock_guard lock(m_lock);
    uint32_t rid = m_next_rid++;
    if (m_next_rid == 0)
        m_next_rid = 1;
    // A page holds the offer of its latest check; older ones are let go.
    auto& offers = m_offers[label];
    offers.clear();
    offers.emplace(rid, std::move(update));
    return rid;
}

std::optional<OfferedUpdate> UpdaterState::offer(const std::string& label, uint32_t rid) const
{
    std::lock_guard lock(m_lock);
    auto window = m_offers.find(label);
    if (window == m_offers.end())
        return std::nullopt;
    auto found = window->second.find(rid);
    if (found == window->second.end())
        return std::nullopt;
    return found->second;
}

void UpdaterState::forget_offers(const std::string& label)
{
    std::lock_guard lock(m_lock);
    m_offers.erase(label);
}

bool UpdaterState::failure_is_news()
{
    std::lock_guard lock(m_failures_lock);
    return m_failures <= std::size(FAILURE_DELAYS_MS);
}

std::optional<uint64_t> UpdaterState::check_ended(CheckEnd end, uint64_t now_ms)
{
    std::lock_guard lock(m_failures_lock);
    if (end != CheckEnd::Failed) {
        m_failures = 0;
        m_backoff_until_ms = 0;
        return end == CheckEnd::UpToDate ? std::optional<uint64_t>(LONG_DELAY_MS) : std::nullopt;
    }
    ++m_failures;
    uint64_t delay = m_failures <= std::size(FAILURE_DELAYS_MS) ? FAILURE_DELAYS_MS[m_failures - 1] : LONG_DELAY_MS;
    m_backoff_until_ms = saturating_add(now_ms, delay);
    return delay;
}

uint64_t UpdaterState::consecutive_failures()
{
    std::lock_guard lock(m_failures_lock);
    return m_failures;
}

uint64_t UpdaterState::backoff_left_ms(uint64_t now_ms)
{
    std::lock_guard lock(m_failures_lock);
    return m_backoff_until_ms > now_ms ? m_backoff_until_ms - now_ms : 0;
}

void UpdaterState::start_thread(std::function<void(std::stop_token)> body)
{
    std::lock_guard lock(m_threads_lock);
    // Threads that ended are joined here, so the list does not grow.
    std::erase_if(m_threads, [](std::jthread& thread) { return !thread.joinable(); });
    ++m_live;
    m_threads.emplace_back([this, body = std::move(body)](std::stop_token stop) {
        body(stop);
        std::lock_guard ended(m_threads_lock);
        --m_live;
        m_ended.notify_all();
    });
}

bool UpdaterState::wait_for_live_threads(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_threads_lock);
    return m_ended.wait_for(lock, limit, [&] { return m_live.load() <= count; });
}

bool UpdaterState::sleep_until(const host::Clock& clock, uint64_t deadline_ms, std::stop_token stop, const std::function<bool()>& retired)
{
    std::unique_lock lock(m_threads_lock);
    while (true) {
        if (stop.stop_requested() || retired())
            return false;
        uint64_t now = clock.now_ms();
        if (now >= deadline_ms)
            return true;
        auto slice = std::chrono::milliseconds(std::min<uint64_t>(deadline_ms - now, WAIT_SLICE_MS));
        m_wake.wait_for(lock, stop, slice, [&] { return retired() || clock.now_ms() >= deadline_ms; });
    }
}

void UpdaterState::wake_all()
{
    {
        std::lock_guard lock(m_threads_lock);
    }
    m_wake.notify_all();
}

UpdaterState& updater_state(host::App& app)
{
    return app.state().require<UpdaterState>("UpdaterState");
}

std::optional<std::string> pending_update_version(host::App& app)
{
    return updater_state(app).pending();
}

std::optional<std::string> staged_update_version(host::App&)
{
    // An update takes effect by its install and relaunch, never held back.
    return std::nullopt;
}

bool update_required(host::App& app)
{
    return updater_state(app).required.load();
}

uint8_t install_state(host::App& app)
{
    return updater_state(app).install_state.load();
}

// ---- install lock -------------------------------------------------------------

Plan wait_install_lock(host::App& app, const InstallRequest& request, uint64_t timeout_ms)
{
    auto& state = updater_state(app);
    const auto& clock = app.clock();
    uint64_t start = clock.now_ms();
    if (request.kind == RequestKind::UpToDate)
        return Plan::UpToDate;
    if (request.kind == RequestKind::Failed)
        return Plan::Fail;
    auto take = [&] {
        uint8_t idle = INSTALL_IDLE;
        return state.install_state.compare_exchange_strong(idle, INSTALL_RUNNING);
    };
    if (take())
        return Plan::Download;
    host::log_info(UPDATER_LOG_TARGET, "updater: hay un staging o una instalación en curso — espero a que termine");
    auto elapsed = [&](uint64_t now) { return now >= start ? now - start : 0; };
    if (start != 0 && elapsed(clock.now_ms()) >= timeout_ms)
        return Plan::TimeOut;
    if (timeout_ms == 0)
        return Plan::TimeOut;
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_POLL_MS));
        if (take())
            return Plan::Download;
        uint64_t now = clock.now_ms();
        if (now == 0)
            continue;
        if (elapsed(now) >= timeout_ms)
            return Plan::TimeOut;
    }
}

} // namespace updater
