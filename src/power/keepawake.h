#pragma once

#include "base/record.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace power {

struct HoldOpts {
    bool ac_only = false;
    bool lock_on_screens_off = false;
    std::optional<std::string> while_process;
    bool remember = false;
    bool tray_indicator = false;
    bool operator==(const HoldOpts&) const = default;

    static constexpr base::Fields fields {
        "HoldOpts",
        base::field("acOnly", &HoldOpts::ac_only),
        base::field("lockOnScreensOff", &HoldOpts::lock_on_screens_off),
        base::field("whileProcess", &HoldOpts::while_process),
        base::field("remember", &HoldOpts::remember),
        base::field("trayIndicator", &HoldOpts::tray_indicator),
    };
};

// The keep-awake holds, by owner; each table behind its own lock.
struct KeepAwake {
    explicit KeepAwake(std::chrono::steady_clock::time_point now)
        : created_at(now)
    {
    }

    mutable std::mutex until_lock;
    std::map<std::string, std::optional<uint64_t>> until_ms;
    mutable std::mutex screens_lock;
    std::map<std::string, std::optional<uint64_t>> screens_idle_min;
    mutable std::mutex opts_lock;
    std::map<std::string, HoldOpts> opts;

    // Shared with the worker; bumped whenever the holds change.
    std::atomic<uint64_t> generation { 0 };
    std::atomic<bool> on_battery { false };
    std::atomic<bool> boot_taken { false };
    std::chrono::steady_clock::time_point created_at;
};

} // namespace power
