#include "alerts/alarms.h"
#include "alerts/record_reader.h"

namespace alerts {

tl::expected<ScheduledAlarm, std::string> read_scheduled_alarm(const Json& value)
{
    ScheduledAlarm alarm;
    std::vector<RecordField> fields {
        record_field("id", true, alarm.id),
        record_field("at_ms", true, alarm.at_ms),
        record_field("label", true, alarm.label),
        record_field("sound", true, alarm.sound),
        record_field("loud", true, alarm.loud),
        record_field("notify", true, alarm.notify),
        record_field("pre", false, alarm.pre),
        record_field("blocking", false, alarm.blocking),
        record_field("omega", false, alarm.omega),
        record_field("note", false, alarm.note),
        record_field("actions", false, alarm.actions),
        record_field("menus", false, alarm.menus),
        record_field("round", false, alarm.round),
        record_field("level", false, alarm.level),
        record_field("group", false, alarm.group),
        record_field("auto_dismiss", false, alarm.auto_dismiss),
        record_field("hour", false, alarm.hour),
        record_field("minute", false, alarm.minute),
        record_field("rev", false, alarm.rev),
        record_field("source", false, alarm.source),
        record_field("title", false, alarm.title),
    };
    if (auto failure = read_struct(value, "ScheduledAlarm", fields))
        return tl::unexpected(std::move(*failure));
    return alarm;
}

tl::expected<std::vector<ScheduledAlarm>, std::string> read_scheduled_alarms(const Json& value)
{
    return read_record_list<ScheduledAlarm>(value, read_scheduled_alarm);
}

tl::expected<AlarmItems, std::string> read_alarm_items(const Json& value)
{
    if (!value.is_array())
        return tl::unexpected(base::invalid_type(value, "a sequence"));
    AlarmItems read;
    read.items.reserve(value.size());
    for (size_t index = 0; index < value.size(); ++index) {
        const auto& element = value[index];
        auto alarm = read_scheduled_alarm(element);
        if (alarm) {
            read.items.push_back(std::move(*alarm));
            continue;
        }
        std::string id = "?";
        if (element.is_object()) {
            auto found = element.find("id");
            if (found != element.end() && found->is_string())
                id = found->get<std::string>();
        }
        read.dropped.push_back({ index, std::move(id), std::move(alarm.error()) });
    }
    return read;
}

tl::expected<ScheduledNotif, std::string> read_scheduled_notif(const Json& value)
{
    ScheduledNotif notif;
    std::vector<RecordField> fields {
        record_field("id", true, notif.id),
        record_field("at_ms", true, notif.at_ms),
        record_field("title", true, notif.title),
        record_field("body", true, notif.body),
    };
    if (auto failure = read_struct(value, "ScheduledNotif", fields))
        return tl::unexpected(std::move(*failure));
    return notif;
}

tl::expected<std::vector<ScheduledNotif>, std::string> read_scheduled_notifs(const Json& value)
{
    return read_record_list<ScheduledNotif>(value, read_scheduled_notif);
}

std::vector<ScheduledAlarm> drop_already_fired(std::vector<ScheduledAlarm> entries, const std::map<std::string, uint64_t>& fired_alarms)
{
    std::vector<ScheduledAlarm> kept;
    for (auto& entry : entries) {
        auto fired = fired_alarms.find(entry.id);
        if (fired != fired_alarms.end() && fired->second == entry.at_ms)
            continue;
        kept.push_back(std::move(entry));
    }
    return kept;
}

DueSplit split_due_alarms(std::vector<ScheduledAlarm> entries, uint64_t now)
{
    DueSplit split;
    for (auto& entry : entries)
        (entry.at_ms <= now ? split.due : split.pending).push_back(std::move(entry));
    return split;
}

} // namespace alerts
