#pragma once

#include "platform/run_program.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace alerts {

// An alarm fired with its notification: the next tray click that shows the
// popover opens the notification centre.
extern std::atomic<bool> OPEN_NOTIF_CENTER_ON_CLICK;
// The unread count the front end last reported.
extern std::atomic<uint32_t> UNREAD_NOTIFICATIONS;
// Unread notices exist (reported, or just announced by an alarm): the tray shows its attention icon.
extern std::atomic<bool> HAS_UNREAD_NOTIFICATIONS;
// Notices the back end announced by itself that the front end's count has not absorbed yet.
extern std::atomic<uint32_t> ANNOUNCED_UNREAD;

struct ScheduledNotif {
    std::string id;
    uint64_t at_ms = 0;
    std::string title;
    std::string body;
    bool operator==(const ScheduledNotif&) const = default;
};

// The generation of the notification schedule. Each schedule's items live
// with its own timer chain; a new schedule bumps the generation, which
// retires the previous chain at its next wake.
struct NotifSchedule {
    mutable std::mutex lock;
    uint64_t generation = 0;
};

inline constexpr std::chrono::milliseconds SCHEDULE_SHORTEST_WAIT { 250 };
inline constexpr std::chrono::milliseconds SCHEDULE_LONGEST_WAIT { 60'000 };

// The outcome of one desktop notification: nothing, or why it was not shown.
using ShownAnswer = std::function<void(tl::expected<void, std::string>)>;
// Hands one desktop notification with a title and a body to the desktop and
// returns at once; `done` runs with the outcome later, on the notifier's
// thread, and only while the application lives.
void show_os_notification(host::App& app, const std::string& title, const std::string& body, ShownAnswer done);
// Shows the notification and, once the desktop answered, reports it to the
// front end's history ("notif-delivered").
void deliver_notification(host::App& app, const std::string& source, const std::string& title, const std::string& body);
// Reports a notice that was not shown, with the reason ("muted", "denied", "failed").
void emit_suppressed_notice(
    host::App& app, const std::string& source, const std::string& title, const std::string& body, const std::string& reason);
// Reports an alert window to the history; `level` is the alert's level word.
void emit_alert_notice(host::App& app, const std::string& source, const std::string& title, const std::string& body,
    const std::string& level, bool away, std::optional<uint64_t> due_ms, const std::string& id);
// Sends the notification that stands in for an alert window; reports
// nothing and logs a failure once the desktop answered.
void show_fallback_notification(host::App& app, const std::string& title, const std::string& body);

// Replaces the schedule: bumps the generation and, unless `items` is empty,
// starts the chain that fires them (its first walk runs on the clock, not on
// the caller). Answers the new generation.
uint64_t set_scheduled_notifications(host::App& app, const std::shared_ptr<NotifSchedule>& schedule, std::vector<ScheduledNotif> items);
// One wake of a schedule's chain: ends when a newer generation exists, else
// fires every due item in order and waits for the next one. `items` is
// sorted by at_ms.
void notif_schedule_loop(
    host::App& app, std::shared_ptr<NotifSchedule> schedule, std::shared_ptr<std::vector<ScheduledNotif>> items, uint64_t generation);
// Sends one scheduled item and, once the desktop answered, reports it with
// "notification-fired".
void fire_due_notification(host::App& app, const ScheduledNotif& item);
// More items than this due in one walk are shown as one summary notification.
inline constexpr size_t NOTIFICATION_BURST = 5;
// The summary notification of a burst and, once the desktop answered, a
// "notification-fired" for every item with the summary's outcome.
void fire_notification_burst(host::App& app, const std::vector<ScheduledNotif>& items);
// How long the chain sleeps before the item due at `due_ms`.
std::chrono::milliseconds schedule_wait(uint64_t due_ms, uint64_t now_ms);

// Stores the front end's unread count and moves the other indicators.
// Answers true when HAS_UNREAD_NOTIFICATIONS flipped: the tray's plain
// image must be set again.
bool set_unread_notifications(uint32_t count);

using ProgramStarter = std::function<tl::expected<void, platform::StartFailure>(const std::vector<std::string>&)>;
// Starts the desktop's notification settings without waiting: GNOME's, else
// KDE's; fails when none is installed or the program cannot be started.
tl::expected<void, std::string> open_notification_settings(const ProgramStarter& start);

} // namespace alerts
