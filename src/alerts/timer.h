#pragma once

#include "alerts/alert_records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace alerts {

// A countdown ended and its chime waits for the next show of the popover.
extern std::atomic<bool> TIMER_CHIME_PENDING;
// A running countdown owns the tray title and badge.
extern std::atomic<bool> TIMER_OWNS_TRAY;

inline constexpr size_t MAX_TIMERS = 10;
inline constexpr uint64_t TIMER_RING_CEILING_MS = 60'000;
inline constexpr const char* TIMER_RING_ID = "timer";
inline constexpr const char* TIMER_SOUND = "glass";

// The tray steps of the timers. The tray sits above this module, so the
// windows layer fills these at set-up; each runs on the event loop. Empty
// ones are skipped (no tray yet, or a test that does not look).
struct TimerTray {
    std::function<void(bool attention)> set_base_icon;
    // A countdown title: title and badge, and TIMER_OWNS_TRAY follows it.
    std::function<void(const std::string& title)> set_title_badge;
    // The plain title of the icon.
    std::function<void(const std::string& title)> set_title;
};

// The countdown timers, running and finished (a finished one stays until it
// is acknowledged), the revision of the list and the last issued id.
struct TimerState {
    mutable std::mutex lock;
    std::vector<TimerEntry> timers;
    uint64_t rev = 0;
    uint64_t last_id = 0;
    TimerTray tray;
};

struct TimerStart {
    uint64_t ms = 0;
    std::string label;
    bool notify = false;
    std::optional<std::string> mute_reason;
};

// "m:ss" of the time left, seconds rounded up: 59,001 ms is "1:00", 7,500,000 ms "125:00".
std::string countdown_title(uint64_t remaining_ms);
// The wait until the time left next reaches a whole second: 1 to 1,000 ms.
uint64_t next_tick_delay_ms(uint64_t remaining_ms);
// The notice of a finished timer in the native locale: title and body.
std::pair<std::string, std::string> timer_notice(uint8_t locale, const std::string& label);

// Fails with "too many timers (max 10)" when ten remain after the finished ones are dropped.
tl::expected<uint64_t, std::string> start_timer(host::App& app, TimerState& state, TimerStart start);
TimerList timer_state(const TimerState& state);
// One id, or every timer with none; never fails.
void cancel_timer(host::App& app, TimerState& state, std::optional<uint64_t> id);
// The popover acknowledged the chime: drops the finished timers and announces the list.
void emit_timer_changed(host::App& app);
bool timer_running(host::App& app);
bool timer_active(host::App& app, uint64_t id);
// The timer runs and ends first among the running ones (the smaller id on a tie).
bool timer_owns_tray(host::App& app, uint64_t id);

} // namespace alerts
