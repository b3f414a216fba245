#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

// The one source of "now" and of waiting. Feature code never reads the system
// clock directly, so rules with minutes in them are tested in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch; 0 before the epoch.
    virtual uint64_t now_ms() const = 0;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
    // Calls `work` once `delay` has passed on this clock, never inline: on the
    // system clock's timer thread, or inside ManualClock::advance.
    virtual void call_after(std::chrono::milliseconds delay, std::function<void()> work) const = 0;
};

class SystemClock final : public Clock {
public:
    // The timer thread waits at most `slice` at a time, so a stop is seen
    // even without a wake.
    explicit SystemClock(std::chrono::milliseconds slice = std::chrono::seconds(1))
        : m_slice(slice)
    {
    }
    ~SystemClock() override;
    uint64_t now_ms() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    void call_after(std::chrono::milliseconds delay, std::function<void()> work) const override;
    // Called on the timer thread, under the clock's lock, with the instant
    // each wait lasts until; set before the first timer. For tests.
    void on_wait(std::function<void(std::chrono::steady_clock::time_point)> observer) { m_on_wait = std::move(observer); }

private:
    void run_timers(std::stop_token stop) const;

    const std::chrono::milliseconds m_slice;
    std::function<void(std::chrono::steady_clock::time_point)> m_on_wait;
    mutable std::mutex m_lock;
    mutable std::condition_variable_any m_wake;
    mutable std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_timers;
    // Started by the first timer; stopped and joined with the clock.
    mutable std::jthread m_thread;
};

// A clock that only moves when told to; for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint64_t start_ms = 0)
        : m_now_ms(start_ms)
    {
    }
    uint64_t now_ms() const override { return m_now_ms.load(); }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_now_ms.load()));
    }
    void call_after(std::chrono::milliseconds delay, std::function<void()> work) const override;
    // Moves time on and runs every timer that falls due, earliest first, on
    // the calling thread; timers those schedule run too when they fall due.
    void advance(std::chrono::milliseconds by);
    void set(uint64_t now_ms) { m_now_ms = now_ms; }
    size_t pending_timers() const;

private:
    struct Timer {
        uint64_t due_ms;
        uint64_t order;
        std::function<void()> work;
    };
    std::atomic<uint64_t> m_now_ms;
    mutable std::mutex m_lock;
    mutable std::vector<Timer> m_timers;
    mutable uint64_t m_next_order = 0;
};

// Whole seconds and nanoseconds since the epoch to milliseconds, 0 for an
// instant before the epoch.
uint64_t epoch_ms_from(int64_t seconds, int64_t nanoseconds);

std::shared_ptr<Clock> system_clock();

} // namespace host
