#include "shell/records.h"

namespace shell {

namespace {

template<class T> host::OrderedJson optional_value(const std::optional<T>& value)
{
    if (!value)
        return nullptr;
    return host::OrderedJson(*value);
}

template<class Record> host::OrderedJson list_of(const std::vector<Record>& records)
{
    auto list = host::OrderedJson::array();
    for (const auto& record : records)
        list.push_back(to_json(record));
    return list;
}

} // namespace

std::string_view timer_status_name(TimerStatus status)
{
    return status == TimerStatus::Done ? "done" : "running";
}

host::OrderedJson to_json(const AlertActionPayload& payload)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = payload.id;
    json["source"] = payload.source;
    json["action"] = payload.action;
    json["label"] = payload.label;
    json["round"] = payload.round;
    json["level"] = payload.level;
    json["sound"] = payload.sound;
    return json;
}

host::OrderedJson to_json(const AlertDismissPayload& payload)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = payload.id;
    json["reason"] = payload.reason;
    return json;
}

host::OrderedJson to_json(const TimerEntry& entry)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = entry.id;
    json["status"] = timer_status_name(entry.status);
    json["label"] = entry.label;
    json["endsAt"] = entry.ends_at;
    json["durationMs"] = entry.duration_ms;
    return json;
}

host::OrderedJson to_json(const TimerList& list)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["timers"] = list_of(list.timers);
    json["rev"] = list.rev;
    return json;
}

host::OrderedJson to_json(const RailMenuPickPayload& payload)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = payload.id;
    json["path"] = payload.path;
    return json;
}

host::OrderedJson to_json(const NewsFetched& fetched)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["instance"] = fetched.instance;
    json["text"] = fetched.text;
    json["location"] = fetched.location;
    json["at"] = fetched.at;
    return json;
}

host::OrderedJson to_json(const NetAddress& address)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["iface"] = address.iface;
    json["ip"] = address.ip;
    json["family"] = address.family;
    json["prefix"] = address.prefix;
    json["kind"] = address.kind;
    return json;
}

host::OrderedJson to_json(const HostAddresses& addresses)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["hostname"] = optional_value(addresses.hostname);
    json["addrs"] = list_of(addresses.addrs);
    return json;
}

host::OrderedJson to_json(const DirUsageVolume& volume)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["mount"] = volume.mount;
    json["name"] = volume.name;
    json["totalBytes"] = volume.total_bytes;
    json["freeBytes"] = volume.free_bytes;
    json["usedBytes"] = volume.used_bytes;
    return json;
}

host::OrderedJson to_json(const HoldOpts& opts)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["acOnly"] = opts.ac_only;
    json["lockOnScreensOff"] = opts.lock_on_screens_off;
    json["whileProcess"] = optional_value(opts.while_process);
    json["remember"] = opts.remember;
    json["trayIndicator"] = opts.tray_indicator;
    return json;
}

host::OrderedJson to_json(const HoldRecord& record)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["untilEpochMs"] = optional_value(record.until_epoch_ms);
    json["screensIdleMin"] = optional_value(record.screens_idle_min);
    json["opts"] = to_json(record.opts);
    return json;
}

host::OrderedJson to_json(const KeepAwakeBoot& boot)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["first"] = boot.first;
    json["session"] = boot.session ? to_json(*boot.session) : host::OrderedJson(nullptr);
    return json;
}

host::OrderedJson to_json(const ExportedStore& store)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["name"] = store.name;
    json["data"] = store.data;
    return json;
}

host::OrderedJson to_json(const GitRootResult& root)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["path"] = root.path;
    json["name"] = root.name;
    auto repos = host::OrderedJson::array();
    for (const auto& repo : root.repos)
        repos.push_back(host::OrderedJson(repo));
    json["repos"] = std::move(repos);
    json["error"] = optional_value(root.error);
    return json;
}

host::OrderedJson to_json(const SyncConflict& conflict)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["name"] = conflict.name;
    json["localMs"] = optional_value(conflict.local_ms);
    json["remoteMs"] = optional_value(conflict.remote_ms);
    json["baseMs"] = optional_value(conflict.base_ms);
    return json;
}

host::OrderedJson to_json(const RemoteDevice& device)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = optional_value(device.id);
    json["name"] = device.name;
    json["model"] = optional_value(device.model);
    json["address"] = device.address;
    json["kind"] = device.kind;
    json["paired"] = device.paired;
    json["online"] = device.online;
    return json;
}

host::OrderedJson to_json(const AlertMenuEntry& entry)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["action"] = entry.action;
    json["options"] = entry.options;
    return json;
}

host::OrderedJson to_json(const std::vector<ExportedStore>& stores)
{
    return list_of(stores);
}
host::OrderedJson to_json(const std::vector<GitRootResult>& roots)
{
    return list_of(roots);
}
host::OrderedJson to_json(const std::vector<SyncConflict>& conflicts)
{
    return list_of(conflicts);
}
host::OrderedJson to_json(const std::vector<RemoteDevice>& devices)
{
    return list_of(devices);
}

std::string to_compact_text(const host::OrderedJson& value)
{
    return value.dump(-1, ' ', false, host::OrderedJson::error_handler_t::replace);
}

} // namespace shell
