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

// A value behind a lock of its own, held only for one read or one write.
template<class T> class Locked {
public:
    explicit Locked(T value)
        : m_value(std::move(value))
    {
    }
    T get() const
    {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(m_lock);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_lock;
    T m_value;
};

// The shared state of the popover "main" and its dock.
struct PopoverState {
    using Instant = std::chrono::steady_clock::time_point;

    explicit PopoverState(Instant now)
        : hidden_at(now)
        , shown_at(now)
        , secondary_opened_at(now)
    {
    }

    // The logical inner size just before the popover was docked.
    Locked<std::optional<host::LogicalSize>> undocked_size { std::nullopt };
    Locked<Instant> hidden_at;
    Locked<Instant> shown_at;
    // When a widget, private, detached or instance window was last opened.
    Locked<Instant> secondary_opened_at;

    // A settings or catalog window that closes brings the popover back.
    std::atomic<bool> reshow_pending { false };
    std::atomic<uint64_t> reshow_marked_ms { 0 };
    // Extra height of the bar row in hundredths of a logical pixel, 0 to 12000.
    std::atomic<uint64_t> bar_row_centipx { 0 };
    // Native dialogs and menus open over the popover.
    std::atomic<uint64_t> dialogs_open { 0 };

    std::atomic<bool> pinned { false };
    std::atomic<bool> docked { false };
    // The docked geometry is what the window has now.
    std::atomic<bool> dock_geom { false };
    std::atomic<bool> dock_collapsed { false };
    std::atomic<bool> dock_body_shown { false };
    std::atomic<bool> taskbar_mode { false };
    std::atomic<bool> app_switcher_mode { false };
    // The user moved the popover since it was last shown.
    std::atomic<bool> moved { false };
    // Visible and not minimised at the last focus or resize event; event loop only.
    std::atomic<bool> on_screen { false };
};

// The widget ids whose window is full screen by the application's doing.
struct FullscreenWidgets {
    mutable std::mutex lock;
    std::set<std::string> ids;
};

} // namespace windows
