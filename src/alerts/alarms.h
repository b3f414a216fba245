#pragma once

#include "alerts/alert.h"
#include "alerts/notifications.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace alerts {

// One alarm of the agenda, with the fields the front end sends, in their declaration order.
struct ScheduledAlarm {
    std::string id;
    uint64_t at_ms = 0;
    std::string label;
    std::string sound;
    bool loud = false;
    bool notify = false;
    bool pre = false;
    bool blocking = false;
    bool omega = false;
    std::string note;
    std::vector<std::string> actions;
    std::vector<AlertMenu> menus;
    uint32_t round = 0;
    std::string level;
    std::string group;
    bool auto_dismiss = false;
    uint32_t hour = 0;
    uint32_t minute = 0;
    std::string rev;
    std::string source = "alarms";
    std::string title;
    bool operator==(const ScheduledAlarm&) const = default;
};
using Alarm = ScheduledAlarm;

// The lists of set_alarms and set_scheduled_notifications, read by the rules of the alert records.
tl::expected<ScheduledAlarm, std::string> read_scheduled_alarm(const Json& value);
tl::expected<std::vector<ScheduledAlarm>, std::string> read_scheduled_alarms(const Json& value);
tl::expected<ScheduledNotif, std::string> read_scheduled_notif(const Json& value);
tl::expected<std::vector<ScheduledNotif>, std::string> read_scheduled_notifs(const Json& value);

// The entries whose occurrence (same id, same at_ms) has not fired yet, in order.
std::vector<ScheduledAlarm> drop_already_fired(std::vector<ScheduledAlarm> entries, const std::map<std::string, uint64_t>& fired_alarms);

struct DueSplit {
    std::vector<ScheduledAlarm> due;
    std::vector<ScheduledAlarm> pending;
};
// Entries at or before now are due; both lists keep the input's order.
DueSplit split_due_alarms(std::vector<ScheduledAlarm> entries, uint64_t now);

// The alarm agenda and the ringing alarm.
struct AlarmState {
    mutable std::mutex lock;
    std::vector<ScheduledAlarm> agenda;
    uint64_t generation = 0;
    std::optional<std::string> ringing_id;
    // Alarm id to the instant it last fired, so one instant fires once.
    std::map<std::string, uint64_t> fired_at;
    std::vector<std::string> missed;
};

} // namespace alerts
