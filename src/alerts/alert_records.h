/*
 * Declares plain value records, each with a compile-time table that ties its members to their JSON
 * keys. A member added to a record must also be added to its table, since the table is written by
 * hand.
 */
#pragma once

#include "base/record.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace alerts {

// The alerts' and timers' event payloads and command results.

struct AlertActionPayload {
    std::string id;
    // The key by which AlertActionHandlers::run finds the handler; it must equal the registered
    // source exactly.
    std::string source;
    std::string action;
    std::string label;
    uint32_t round = 0;
    std::string level;
    std::string sound;
    bool operator==(const AlertActionPayload&) const = default;

    static constexpr base::Fields fields {
        "AlertActionPayload",
        base::field("id", &AlertActionPayload::id),
        base::field("source", &AlertActionPayload::source),
        base::field("action", &AlertActionPayload::action),
        base::field("label", &AlertActionPayload::label),
        base::field("round", &AlertActionPayload::round),
        base::field("level", &AlertActionPayload::level),
        base::field("sound", &AlertActionPayload::sound),
    };
};

struct AlertDismissPayload {
    std::string id;
    std::string reason;
    bool operator==(const AlertDismissPayload&) const = default;

    static constexpr base::Fields fields {
        "AlertDismissPayload",
        base::field("id", &AlertDismissPayload::id),
        base::field("reason", &AlertDismissPayload::reason),
    };
};

enum class TimerStatus { Running, Done };

// The unnamed parameter only selects the overload by type; its value is ignored. A new status
// needs its own pair here and a larger array size, as the compiler does not check that every
// status is listed.
constexpr std::array<std::pair<TimerStatus, std::string_view>, 2> enum_names(TimerStatus)
{
    return { { { TimerStatus::Running, "running" }, { TimerStatus::Done, "done" } } };
}

struct TimerEntry {
    uint64_t id = 0;
    TimerStatus status = TimerStatus::Running;
    std::string label;
    uint64_t ends_at = 0;
    uint64_t duration_ms = 0;
    bool operator==(const TimerEntry&) const = default;

    // Two keys are spelled differently from their members: ends_at is "endsAt" and duration_ms is
    // "durationMs". Renaming a member must leave its key alone, or the readers of the JSON lose
    // the value.
    static constexpr base::Fields fields {
        "TimerEntry",
        base::field("id", &TimerEntry::id),
        base::field("status", &TimerEntry::status),
        base::field("label", &TimerEntry::label),
        base::field("endsAt", &TimerEntry::ends_at),
        base::field("durationMs", &TimerEntry::duration_ms),
    };
};

struct TimerList {
    std::vector<TimerEntry> timers;
    uint64_t rev = 0;
    bool operator==(const TimerList&) const = default;

    static constexpr base::Fields fields {
        "TimerList",
        base::field("timers", &TimerList::timers),
        base::field("rev", &TimerList::rev),
    };
};

} // namespace alerts
