#pragma once

#include "host/geometry.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace windows {

// The popover's and the dock's state.
struct PopoverState {
    using Instant = std::chrono::steady_clock::time_point;

    explicit PopoverState(Instant now) : hidden_at(now), shown_at(now), secondary_opened_at(now) {}

    std::atomic<bool> pinned { false };
    std::atomic<bool> moved { false };
    std::atomic<bool> docked { false };
    std::atomic<bool> dock_laid_out { false };
    std::atomic<bool> dock_collapsed { false };
    std::atomic<bool> dock_body_shown { false };
    std::atomic<bool> taskbar_mode { false };
    std::atomic<bool> app_switcher_mode { false };
    // A settings or catalog window that closes brings the popover back.
    std::atomic<bool> reshow_pending { false };
    std::atomic<uint64_t> reshow_since_ms { 0 };
    std::atomic<uint32_t> open_dialogs { 0 };
    std::atomic<uint32_t> extra_height { 0 };

    mutable std::mutex lock;
    // Remembered undocked size in logical pixels; absent until first remembered.
    std::optional<host::LogicalSize> undocked_size;
    Instant hidden_at;
    Instant shown_at;
    Instant secondary_opened_at;
};

// The widget ids shown full screen.
struct FullscreenWidgets {
    mutable std::mutex lock;
    std::set<std::string> ids;
};

} // namespace windows
