/*
 * Supplies wall-clock time, steady time and delayed callbacks. SystemClock sorts its timers by due
 * time, and one thread, started by the first call_after(), sleeps until the earliest and runs it.
 * ManualClock keeps its timers until advance() runs them on the caller's thread. Both release
 * m_lock before running the work, so a callback may schedule further timers.
 */
#include "host/clock.h"

#include <ctime>
#include <tuple>

namespace host {

// The fraction is cut off, not rounded: 2 s and 345,678,901 ns give 2345.
uint64_t epoch_ms_from(int64_t seconds, int64_t nanoseconds)
{
    if (seconds < 0 || nanoseconds < 0)
        return 0;
    return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(nanoseconds) / 1'000'000;
}

uint64_t SystemClock::now_ms() const
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return epoch_ms_from(now.tv_sec, now.tv_nsec);
}

std::chrono::steady_clock::time_point SystemClock::monotonic() const
{
    return std::chrono::steady_clock::now();
}

// A callback already running is finished before join() returns; timers still waiting are discarded
// unrun.
SystemClock::~SystemClock()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_wake.notify_all();
        m_thread.join();
    }
}

void SystemClock::call_after(std::chrono::milliseconds delay, std::function<void()> work) const
{
    {
        std::lock_guard lock(m_lock);
        m_timers.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
        // Checked under the lock so that two first callers cannot both start a thread.
        if (!m_thread.joinable())
            m_thread = std::jthread([this](std::stop_token stop) { run_timers(stop); });
    }
    m_wake.notify_all();
}

void SystemClock::run_timers(std::stop_token stop) const
{
    std::unique_lock lock(m_lock);
    while (!stop.stop_requested()) {
        auto now = std::chrono::steady_clock::now();
        if (!m_timers.empty() && m_timers.begin()->first <= now) {
            // Moved out and erased before unlocking, because the map may change while the work
            // runs.
            auto work = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        // With a slice of 1 s, a timer 5 s away takes several waits, while one 300 ms away
        // shortens the wait to 300 ms.
        auto until = now + m_slice;
        if (!m_timers.empty() && m_timers.begin()->first < until)
            until = m_timers.begin()->first;
        if (m_on_wait)
            m_on_wait(until);
        // A timer that falls due before `until` ends the wait at once.
        m_wake.wait_until(lock, stop, until, [&] { return !m_timers.empty() && m_timers.begin()->first < until; });
    }
}

void ManualClock::call_after(std::chrono::milliseconds delay, std::function<void()> work) const
{
    std::lock_guard lock(m_lock);
    m_timers.push_back({ m_now_ms.load() + static_cast<uint64_t>(delay.count()), m_next_order++, std::move(work) });
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    // Time stops at each timer's instant while it runs, so a timer it
    // schedules counts from there, as it would on the system clock.
    uint64_t target = m_now_ms.load() + static_cast<uint64_t>(by.count());
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_lock);
            auto due = m_timers.end();
            for (auto each = m_timers.begin(); each != m_timers.end(); ++each) {
                // Timers due at the same instant run in the order they were scheduled.
                bool earlier = due == m_timers.end() || std::tie(each->due_ms, each->order) < std::tie(due->due_ms, due->order);
                if (each->due_ms <= target && earlier)
                    due = each;
            }
            if (due == m_timers.end())
                break;
            // A timer may already be overdue, for instance after set(); it runs without moving
            // time back.
            if (due->due_ms > m_now_ms.load())
                m_now_ms = due->due_ms;
            work = std::move(due->work);
            m_timers.erase(due);
        }
        work();
    }
    m_now_ms = target;
}

size_t ManualClock::pending_timers() const
{
    std::lock_guard lock(m_lock);
    return m_timers.size();
}

std::shared_ptr<Clock> system_clock()
{
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace host
