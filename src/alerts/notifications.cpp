#include "alerts/notifications.h"

#include "base/json.h"
#include "host/app.h"
#include "host/log.h"

#include <fmt/format.h>

namespace alerts {

namespace {

constexpr std::string_view TARGET = "desktop_lib::notifications";

struct Notice {
    std::string via;
    std::optional<std::string> reason = std::nullopt;
    std::optional<std::string> rung = std::nullopt;
    bool missed = false;
    std::optional<uint64_t> due_ms = std::nullopt;
    std::optional<std::string> eid = std::nullopt;
};

template <typename T>
base::Json or_null(const std::optional<T>& value)
{
    return value ? base::Json(*value) : base::Json(nullptr);
}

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

tl::expected<void, std::string> show_os_notification(host::App& app, const std::string& title, const std::string& body)
{
    platform::DesktopNotification notification;
    notification.app_name = app.context().identity.product_name;
    notification.title = title;
    notification.body = body;
    auto shown = app.backend().notifier().show(notification);
    if (!shown)
        return tl::unexpected(shown.error());
    return {};
}

void deliver_notification(host::App& app, const std::string& source, const std::string& title, const std::string& body)
{
    Notice notice { .via = "os" };
    if (auto shown = show_os_notification(app, title, body); !shown) {
        host::log_warn(TARGET, fmt::format("notificaciones: «{}» no se pudo entregar: {}", title, shown.error()));
        notice = { .via = "suppressed", .reason = "failed" };
    }
    emit_notice(app, source, title, body, notice);
}

void emit_suppressed_notice(host::App& app, const std::string& source, const std::string& title, const std::string& body, const std::string& reason)
{
    emit_notice(app, source, title, body, { .via = "suppressed", .reason = reason });
}

void emit_alert_notice(host::App& app, const std::string& source, const std::string& title, const std::string& body, const std::string& level,
    bool away, std::optional<uint64_t> due_ms, const std::string& id)
{
    emit_notice(app, source, title, body,
        { .via = "alert", .rung = level, .missed = away, .due_ms = due_ms, .eid = id.empty() ? std::nullopt : std::optional(id) });
}

void show_fallback_notification(host::App& app, const std::string& title, const std::string& body)
{
    if (auto shown = show_os_notification(app, title, body); !shown)
        host::log_warn(TARGET, fmt::format("notificaciones: fallback «{}» no se pudo entregar: {}", title, shown.error()));
}

} // namespace alerts
