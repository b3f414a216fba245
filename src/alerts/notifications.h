#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace alerts {

// An alarm fired with its notification: the next tray click that shows the
// popover opens the notification centre.
extern std::atomic<bool> NOTIF_CENTER_ON_CLICK;

struct ScheduledNotif {
    std::string id;
    uint64_t at_ms = 0;
    std::string title;
    std::string body;
    bool operator==(const ScheduledNotif&) const = default;
};

// The scheduled operating-system notifications; a new schedule bumps the
// generation, which retires the previous scheduler thread.
struct NotifSchedule {
    mutable std::mutex lock;
    uint64_t generation = 0;
    std::vector<ScheduledNotif> items;
};

} // namespace alerts
