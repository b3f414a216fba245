/*
 * Hands notifications to the desktop, tells the front end what became of them, and keeps the
 * unread indicators. Every desktop notification goes through show_os_notification, whose callback
 * later logs a failure and, depending on the caller, emits "notif-delivered" or
 * "notification-fired". Scheduled items run on a chain of timers: set_scheduled_notifications
 * sorts them and starts the chain, and notif_schedule_loop fires what is due and arms the next
 * wake. A generation number shared through NotifSchedule retires older chains. The unread counters
 * are atomics that set_unread_notifications moves together.
 */
#include "alerts/notifications.h"

#include "base/json.h"
#include "host/app.h"
#include "host/log.h"
#include "texts/native_text.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace alerts {

namespace {

constexpr std::string_view NOTIFICATIONS_TARGET = "desktop_lib::notifications";

// What became of one notice. The defaults let a caller name only the members that apply;
// emit_notice writes the absent ones as null.
struct Notice {
    std::string via;
    std::optional<std::string> reason = std::nullopt;
    std::optional<std::string> rung = std::nullopt;
    bool missed = false;
    std::optional<uint64_t> due_ms = std::nullopt;
    std::optional<std::string> eid = std::nullopt;
};

template<typename T> base::Json or_null(const std::optional<T>& value)
{
    return value ? base::Json(*value) : base::Json(nullptr);
}

// Every notice ends here, shown or not, so all "notif-delivered" payloads carry the same keys.
// at_ms is the time of this report, which for a desktop notification comes after the desktop's
// answer.
void emit_notice(host::App& app, const std::string& source, const std::string& title, const std::string& body, const Notice& notice)
{
    base::Json payload = base::Json::object();
    payload["source"] = source;
    payload["title"] = title;
    payload["body"] = body;
    payload["via"] = notice.via;
    payload["reason"] = or_null(notice.reason);
    payload["rung"] = or_null(notice.rung);
    payload["missed"] = notice.missed;
    payload["due_ms"] = or_null(notice.due_ms);
    payload["eid"] = or_null(notice.eid);
    payload["at_ms"] = app.clock().now_ms();
    app.events().emit("notif-delivered", payload);
}

} // namespace

std::atomic<bool> OPEN_NOTIF_CENTER_ON_CLICK { false };
std::atomic<uint32_t> UNREAD_NOTIFICATIONS { 0 };
std::atomic<bool> HAS_UNREAD_NOTIFICATIONS { false };
std::atomic<uint32_t> ANNOUNCED_UNREAD { 0 };

void show_os_notification(host::App& app, const std::string& title, const std::string& body, ShownAnswer done)
{
    platform::DesktopNotification notification;
    notification.app_name = app.context().identity.product_name;
    notification.title = title;
    notification.body = body;
    // The answer may come after this function returned, so the callback owns `done`. The call goes
    // through the guard from while_alive; the callbacks in this file that capture the application
    // by reference depend on it.
    app.backend().notifier().show(notification, [alive = app.while_alive(), done = std::move(done)](auto shown) {
        alive([&] {
            if (shown)
                done({});
            else
                done(tl::unexpected(std::move(shown.error())));
        });
    });
}

void deliver_notification(host::App& app, const std::string& source, const std::string& title, const std::string& body)
{
    // The texts are captured by value because the caller's strings may be gone when the answer
    // comes.
    show_os_notification(app, title, body, [&app, source, title, body](tl::expected<void, std::string> shown) {
        Notice notice { .via = "os" };
        if (!shown) {
            host::log_warn(NOTIFICATIONS_TARGET, fmt::format("notificaciones: «{}» no se pudo entregar: {}", title, shown.error()));
            // A failed notification still reaches the history, marked as suppressed.
            notice = { .via = "suppressed", .reason = "failed" };
        }
        emit_notice(app, source, title, body, notice);
    });
}

void emit_suppressed_notice(
    host::App& app, const std::string& source, const std::string& title, const std::string& body, const std::string& reason)
{
    emit_notice(app, source, title, body, { .via = "suppressed", .reason = reason });
}

void emit_alert_notice(host::App& app, const std::string& source, const std::string& title, const std::string& body,
    const std::string& level, bool away, std::optional<uint64_t> due_ms, const std::string& id)
{
    // An empty id is reported as null rather than as an empty string.
    emit_notice(app, source, title, body,
        { .via = "alert", .rung = level, .missed = away, .due_ms = due_ms, .eid = id.empty() ? std::nullopt : std::optional(id) });
}

void show_fallback_notification(host::App& app, const std::string& title, const std::string& body)
{
    show_os_notification(app, title, body, [title](tl::expected<void, std::string> shown) {
        if (!shown)
            host::log_warn(
                NOTIFICATIONS_TARGET, fmt::format("notificaciones: fallback «{}» no se pudo entregar: {}", title, shown.error()));
    });
}

uint64_t set_scheduled_notifications(host::App& app, const std::shared_ptr<NotifSchedule>& schedule, std::vector<ScheduledNotif> items)
{
    uint64_t generation = 0;
    {
        // Raised before the empty check, so an empty list cancels the running schedule. If
        // generation 3 is waiting, this makes it 4, and the old chain finds the mismatch at its
        // next wake and ends without firing.
        std::lock_guard lock(schedule->lock);
        generation = ++schedule->generation;
    }
    if (items.empty())
        return generation;
    // The loop takes the due items from the front, so the order by time is required. The stable
    // sort keeps items with equal times in the caller's order.
    std::stable_sort(items.begin(), items.end(), [](const ScheduledNotif& a, const ScheduledNotif& b) { return a.at_ms < b.at_ms; });
    // Shared so that each wake hands on the same list, from which the fired items have been
    // erased.
    auto owned = std::make_shared<std::vector<ScheduledNotif>>(std::move(items));
    // The first walk runs on the clock, so the caller (the event loop) never waits on the desktop.
    app.after(std::chrono::milliseconds(0), [&app, schedule, owned, generation] { notif_schedule_loop(app, schedule, owned, generation); });
    return generation;
}

void notif_schedule_loop(
    host::App& app, std::shared_ptr<NotifSchedule> schedule, std::shared_ptr<std::vector<ScheduledNotif>> items, uint64_t generation)
{
    {
        // The lock covers only the comparison. A schedule replaced after this point does not stop
        // the walk in progress: its due items still go out, and the chain ends at the following
        // wake.
        std::lock_guard lock(schedule->lock);
        if (schedule->generation != generation)
            return;
    }
    uint64_t now = app.clock().now_ms();
    auto& list = *items;
    // Sorted, so the due items are the front of the list.
    auto first_pending = std::find_if(list.begin(), list.end(), [now](const ScheduledNotif& item) { return item.at_ms > now; });
    // With a burst limit of 5, five due items are shown one by one and six become a single
    // summary.
    if (static_cast<size_t>(first_pending - list.begin()) > NOTIFICATION_BURST) {
        fire_notification_burst(app, std::vector<ScheduledNotif>(list.begin(), first_pending));
    } else {
        for (auto it = list.begin(); it != first_pending; ++it)
            fire_due_notification(app, *it);
    }
    // Erased before the next wake is armed, so no item fires twice, even if the desktop failed to
    // show it.
    list.erase(list.begin(), first_pending);
    if (list.empty())
        return;
    // The wait is capped, so a wake may find nothing due. An item five minutes away is reached
    // through several one-minute sleeps, and a retired chain does not linger until its next item.
    auto wait = schedule_wait(list.front().at_ms, now);
    app.after(wait, [&app, schedule = std::move(schedule), items = std::move(items), generation] {
        notif_schedule_loop(app, schedule, items, generation);
    });
}

void fire_due_notification(host::App& app, const ScheduledNotif& item)
{
    show_os_notification(app, item.title, item.body, [&app, item](tl::expected<void, std::string> shown) {
        if (!shown)
            host::log_warn(NOTIFICATIONS_TARGET,
                fmt::format("notificaciones: la agendada «{}» ({}) no se pudo entregar: {}", item.title, item.id, shown.error()));
        // Reported on failure too, with ok false, because the item has left the schedule either
        // way.
        base::Json payload = base::Json::object();
        payload["id"] = item.id;
        payload["ok"] = shown.has_value();
        app.events().emit("notification-fired", payload);
    });
}

void fire_notification_burst(host::App& app, const std::vector<ScheduledNotif>& items)
{
    using texts::NativeText;
    uint8_t locale = texts::native_locale();
    std::string body(texts::native_text(locale, NativeText::NotificationsDueTogether));
    // Fills the first "{n}" with the number of items; 3 is the length of that mark. A text without
    // it is used unchanged.
    if (size_t count = body.find("{n}"); count != std::string::npos)
        body.replace(count, 3, std::to_string(items.size()));
    host::log_info(
        NOTIFICATIONS_TARGET, fmt::format("notificaciones: {} agendadas vencieron a la vez — una sola notificación", items.size()));
    // The items are copied into the callback, since the loop passes a temporary list that is gone
    // by the time the desktop answers.
    show_os_notification(app, std::string(texts::native_text(locale, NativeText::NotificationsTitle)), body,
        [&app, items](tl::expected<void, std::string> shown) {
            if (!shown)
                host::log_warn(NOTIFICATIONS_TARGET,
                    fmt::format("notificaciones: el resumen de {} agendadas no se pudo entregar: {}", items.size(), shown.error()));
            for (const auto& item : items) {
                base::Json payload = base::Json::object();
                payload["id"] = item.id;
                payload["ok"] = shown.has_value();
                app.events().emit("notification-fired", payload);
            }
        });
}

std::chrono::milliseconds schedule_wait(uint64_t due_ms, uint64_t now_ms)
{
    // The comparison keeps the unsigned subtraction from wrapping when the item is overdue. An
    // item overdue or due in 100 ms waits 250 ms, one due in 5 s waits 5 s, and one due in 90 s
    // waits 60 s.
    uint64_t wait = due_ms > now_ms ? due_ms - now_ms : 0;
    auto shortest = static_cast<uint64_t>(SCHEDULE_SHORTEST_WAIT.count());
    auto longest = static_cast<uint64_t>(SCHEDULE_LONGEST_WAIT.count());
    return std::chrono::milliseconds(std::clamp(wait, shortest, longest));
}

// Weighs a rise in the count against the notices already announced. From 2 to 5 with 1 announced,
// the rise of 3 uses up the 1 and leaves notices not yet pointed to, so the next click opens the
// centre. From 2 to 3 with 3 announced, the rise of 1 leaves 2 announced and the click flag as it
// was. An unchanged count above zero touches neither.
bool set_unread_notifications(uint32_t count)
{
    host::log_info(NOTIFICATIONS_TARGET, fmt::format("notif-center: {} sin reconocer → campana={}", count, count != 0));
    uint32_t old = UNREAD_NOTIFICATIONS.exchange(count);
    if (count == 0) {
        ANNOUNCED_UNREAD.store(0);
        OPEN_NOTIF_CENTER_ON_CLICK.store(false);
    } else if (count > old) {
        uint32_t rise = count - old;
        uint32_t announced = ANNOUNCED_UNREAD.load();
        // A failed exchange reloads `announced`, so the subtraction is redone on the current value
        // and stops at zero. After the loop it holds the value from before the subtraction, which
        // the comparison with the rise needs.
        while (!ANNOUNCED_UNREAD.compare_exchange_weak(announced, announced > rise ? announced - rise : 0)) { }
        // A rise larger than what the back end announced holds notices the
        // user has not been pointed to yet.
        if (announced < rise)
            OPEN_NOTIF_CENTER_ON_CLICK.store(true);
    } else if (count < old) {
        ANNOUNCED_UNREAD.store(0);
    }
    return HAS_UNREAD_NOTIFICATIONS.exchange(count != 0) != (count != 0);
}

// Tries the programs in order and stops at the first that starts.
tl::expected<void, std::string> open_notification_settings(const ProgramStarter& start)
{
    static const std::vector<std::vector<std::string>> candidates = {
        { "gnome-control-center", "notifications" },
        { "kcmshell5", "kcm_notifications" },
        { "systemsettings", "kcm_notifications" },
    };
    for (const auto& argv : candidates) {
        auto started = start(argv);
        if (started)
            return {};
        // Only a program that is not installed leads on to the next one; any other failure ends
        // the search with its own text.
        if (!started.error().not_found)
            return tl::unexpected(std::move(started.error().text));
    }
    return tl::unexpected(std::string("no notification settings program was found"));
}

} // namespace alerts
