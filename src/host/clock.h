#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace host {

// The one source of "now" and of waiting. Feature code never reads the system
// clock directly, so rules with minutes in them are tested in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch; 0 before the epoch.
    virtual uint64_t now_ms() const = 0;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    uint64_t now_ms() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
};

// A clock that only moves when told to; for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint64_t start_ms = 0) : m_now_ms(start_ms) {}
    uint64_t now_ms() const override { return m_now_ms; }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_now_ms));
    }
    void advance(std::chrono::milliseconds by) { m_now_ms += static_cast<uint64_t>(by.count()); }
    void set(uint64_t now_ms) { m_now_ms = now_ms; }

private:
    uint64_t m_now_ms;
};

// Whole seconds and nanoseconds since the epoch to milliseconds, 0 for an
// instant before the epoch.
uint64_t epoch_ms_from(int64_t seconds, int64_t nanoseconds);

std::shared_ptr<Clock> system_clock();

} // namespace host
