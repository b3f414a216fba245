#pragma once

#include <atomic>
#include <cstdint>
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

// The scheduled operating-system notifications; a new schedule bumps the
// generation, which retires the previous scheduler thread.
struct NotifSchedule {
    mutable std::mutex lock;
    uint64_t generation = 0;
    std::vector<ScheduledNotif> items;
};

// Shows one desktop notification with a title and a body.
tl::expected<void, std::string> show_os_notification(host::App& app, const std::string& title, const std::string& body);
// Shows the notification and reports it to the front end's history ("notif-delivered").
void deliver_notification(host::App& app, const std::string& source, const std::string& title, const std::string& body);
// Reports a notice that was not shown, with the reason ("muted", "denied", "failed").
void emit_suppressed_notice(host::App& app, const std::string& source, const std::string& title, const std::string& body, const std::string& reason);
// Reports an alert window to the history; `level` is the alert's level word.
void emit_alert_notice(host::App& app, const std::string& source, const std::string& title, const std::string& body, const std::string& level,
    bool away, std::optional<uint64_t> due_ms, const std::string& id);
// Shows the notification that stands in for an alert window; reports nothing.
void show_fallback_notification(host::App& app, const std::string& title, const std::string& body);

} // namespace alerts
