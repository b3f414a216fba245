#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace alerts {

// A countdown ended and its chime waits for the next show of the popover.
extern std::atomic<bool> TIMER_CHIME_PENDING;
// A countdown owns the tray title.
extern std::atomic<bool> TIMER_TITLE_ACTIVE;

enum class TimerStatus { Running, Done };

struct Timer {
    uint64_t id = 0;
    TimerStatus status = TimerStatus::Running;
    std::string label;
    uint64_t ends_at = 0;
    uint64_t duration_ms = 0;
    bool notify = false;
    std::string mute_reason;
};

// The running countdown timers.
struct TimerState {
    mutable std::mutex lock;
    std::vector<Timer> timers;
    uint64_t rev = 0;
    uint64_t last_id = 0;
};

} // namespace alerts
