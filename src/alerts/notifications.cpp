#include "alerts/notifications.h"

#include "host/app.h"

namespace alerts {

std::atomic<bool> NOTIF_CENTER_ON_CLICK { false };

// FIXME: the notification layer.
tl::expected<void, std::string> show_os_notification(host::App&, const std::string&, const std::string&) { return {}; }
void deliver_notification(host::App&, const std::string&, const std::string&, const std::string&) { }
void emit_suppressed_notice(host::App&, const std::string&, const std::string&, const std::string&, const std::string&) { }
void emit_alert_notice(host::App&, const std::string&, const std::string&, const std::string&, const std::string&, bool, std::optional<uint64_t>,
    const std::string&)
{
}
void show_fallback_notification(host::App&, const std::string&, const std::string&) { }

} // namespace alerts
