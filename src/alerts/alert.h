#pragma once

#include "base/record.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace alerts {

struct AlertMenuEntry {
    std::string action;
    std::vector<std::string> options;
    bool operator==(const AlertMenuEntry&) const = default;

    static constexpr base::Fields fields {
        "AlertMenuEntry",
        base::field("action", &AlertMenuEntry::action),
        base::field("options", &AlertMenuEntry::options),
    };
};

// One alert as the alert windows show it.
struct AlertItem {
    std::string id;
    std::string source;
    std::string title;
    std::string body;
    std::string note;
    bool sticky = false;
    bool blocking = false;
    bool omega = false;
    uint64_t omega_hold_s = 0;
    uint64_t auto_ms = 0;
    uint64_t at_ms = 0;
    std::vector<std::string> actions;
    std::vector<AlertMenuEntry> menus;
    uint32_t round = 0;
    std::string level;
    std::string sound;
    bool notify_fallback = false;
    bool away = false;
    std::optional<uint64_t> due_ms;
    std::string group;
};

// The live alerts and their windows.
struct AlertState {
    mutable std::mutex live_lock;
    std::vector<AlertItem> live;
    mutable std::mutex held_lock;
    std::vector<AlertItem> held;
    // Alert id to the token of its latest auto-dismiss registration.
    mutable std::mutex auto_dismiss_lock;
    std::map<std::string, uint64_t> auto_dismiss_tokens;
};

} // namespace alerts
