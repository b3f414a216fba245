#pragma once

#include "base/record.h"
#include "power/keepawake.h"

#include <cstdint>
#include <optional>

namespace power {

// A keep-awake hold as the front end receives it.
struct HoldRecord {
    std::optional<uint64_t> until_epoch_ms;
    std::optional<uint64_t> screens_idle_min;
    HoldOpts opts;
    bool operator==(const HoldRecord&) const = default;

    static constexpr base::Fields fields {
        "HoldRecord",
        base::field("untilEpochMs", &HoldRecord::until_epoch_ms),
        base::field("screensIdleMin", &HoldRecord::screens_idle_min),
        base::field("opts", &HoldRecord::opts),
    };
};

// What the page learns at start: whether this is the first start and the
// session hold to restore.
struct KeepAwakeBoot {
    bool first = false;
    std::optional<HoldRecord> session;
    bool operator==(const KeepAwakeBoot&) const = default;

    static constexpr base::Fields fields {
        "KeepAwakeBoot",
        base::field("first", &KeepAwakeBoot::first),
        base::field("session", &KeepAwakeBoot::session),
    };
};

} // namespace power
