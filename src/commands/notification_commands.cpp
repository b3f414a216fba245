#include "alerts/alarms.h"
#include "alerts/notifications.h"
#include "alerts/timer.h"
#include "base/json_reader.h"
#include "base/try.h"
#include "commands/command.h"
#include "platform/run_program.h"
#include "windows/tray_icon.h"

namespace cmd {

namespace {

tl::expected<std::vector<alerts::ScheduledNotif>, std::string> schedule_items(Call& call)
{
    auto raw = TRY(call.required<base::PlainJson>("items")).value;
    auto items = alerts::read_scheduled_notifs(raw);
    if (!items)
        return tl::unexpected(base::invalid_args(call.name(), "items", items.error()));
    return items;
}

} // namespace

void register_notification_commands(CommandTable& table)
{
    // Answered when the desktop answers, so the loop never waits on it.
    table.add("post_notification", RunMode::Sync, [](Call& call) -> JsonResult {
        auto title = TRY(call.required<std::string>("title"));
        auto body = TRY(call.required<std::string>("body"));
        alerts::show_os_notification(call.app(), title, body, [reply = call.take_reply()](tl::expected<void, std::string> shown) {
            if (reply)
                reply->answer(null_or_error(shown));
        });
        return nullptr;
    });

    table.add("open_notification_settings", RunMode::Sync,
        [](Call&) -> JsonResult { return null_or_error(alerts::open_notification_settings(platform::start_program)); });

    table.add("set_unread_notifications", RunMode::Inline, [](Call& call) -> JsonResult {
        auto& app = call.app();
        auto count = TRY(call.required<uint32_t>("count"));
        if (alerts::set_unread_notifications(count))
            windows::set_tray_base_icon(app, alerts::TIMER_CHIME_PENDING.load());
        return nullptr;
    });

    table.add("set_scheduled_notifications", RunMode::Inline, [](Call& call) -> JsonResult {
        auto& app = call.app();
        auto schedule = TRY(call.state<alerts::NotifSchedule>());
        auto items = TRY(schedule_items(call));
        alerts::set_scheduled_notifications(app, schedule, std::move(items));
        return nullptr;
    });
}

} // namespace cmd
