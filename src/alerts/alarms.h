#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace alerts {

// One alarm of the agenda, with the fields the front end sends.
struct Alarm {
    std::string id;
    uint64_t at_ms = 0;
    std::string label;
    std::string sound;
    bool loud = false;
    bool notify = false;
    std::string source;
    std::string title;
    bool pre = false;
    bool blocking = false;
    bool omega = false;
    std::string note;
    std::vector<std::string> actions;
    uint32_t round = 0;
    std::string level;
    bool auto_dismiss = false;
    uint32_t hour = 0;
    uint32_t minute = 0;
    std::string rev;
    std::string group;
};

// The alarm agenda and the ringing alarm.
struct AlarmState {
    mutable std::mutex lock;
    std::vector<Alarm> agenda;
    uint64_t generation = 0;
    std::optional<std::string> ringing_id;
    // Alarm id to the instant it last fired, so one instant fires once.
    std::map<std::string, uint64_t> fired_at;
    std::vector<std::string> missed;
};

} // namespace alerts
