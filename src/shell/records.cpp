/*
 * Builds ordered JSON from the records and turns JSON into text. Each record's builder starts from
 * an empty object and assigns its keys one after another; since the ordered type keeps insertion
 * order, moving a line changes the output. Nested records go through their own overload, lists
 * through json_list and optional values through optional_json. Keys are spelled by hand, often in
 * camelCase where the field uses underscores, so renaming a field does not rename its key.
 */
#include "shell/records.h"

namespace shell {

using base::optional_json;
using base::json_list;

std::string_view timer_status_name(TimerStatus status)
{
    // Only Done is tested, so a status added to the enum would read as "running" until it gets a
    // case here.
    return status == TimerStatus::Done ? "done" : "running";
}

// Strings go out as given: nothing here checks `action` or `level` against a known set, and an
// empty one is written as "" rather than left out or made null.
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
    // Written as its name, so the enum's numeric values can change without affecting the output.
    json["status"] = timer_status_name(entry.status);
    json["label"] = entry.label;
    json["endsAt"] = entry.ends_at;
    json["durationMs"] = entry.duration_ms;
    return json;
}

host::OrderedJson to_json(const TimerList& list)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["timers"] = json_list(list.timers);
    json["rev"] = list.rev;
    return json;
}

host::OrderedJson to_json(const RailMenuPickPayload& payload)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = payload.id;
    // The vector of strings becomes a JSON array, "[]" when it is empty.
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
    // `family` and `prefix` are uint8_t but come out as numbers, not characters: a prefix of 24 is
    // written as 24.
    json["family"] = address.family;
    json["prefix"] = address.prefix;
    json["kind"] = address.kind;
    return json;
}

host::OrderedJson to_json(const HostAddresses& addresses)
{
    host::OrderedJson json = host::OrderedJson::object();
    // The key is present even without a hostname, with null as its value.
    json["hostname"] = optional_json(addresses.hostname);
    json["addrs"] = json_list(addresses.addrs);
    return json;
}

host::OrderedJson to_json(const DirUsageVolume& volume)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["mount"] = volume.mount;
    json["name"] = volume.name;
    json["totalBytes"] = volume.total_bytes;
    json["freeBytes"] = volume.free_bytes;
    // Copied like the other two sizes; nothing here derives it from total minus free or checks
    // that the three agree.
    json["usedBytes"] = volume.used_bytes;
    return json;
}

host::OrderedJson to_json(const HoldOpts& opts)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["acOnly"] = opts.ac_only;
    json["lockOnScreensOff"] = opts.lock_on_screens_off;
    json["whileProcess"] = optional_json(opts.while_process);
    json["remember"] = opts.remember;
    json["trayIndicator"] = opts.tray_indicator;
    return json;
}

// A record with `until_epoch_ms` 5 and no `screens_idle_min` starts
// {"untilEpochMs":5,"screensIdleMin":null, and the options follow as a nested object.
host::OrderedJson to_json(const HoldRecord& record)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["untilEpochMs"] = optional_json(record.until_epoch_ms);
    json["screensIdleMin"] = optional_json(record.screens_idle_min);
    json["opts"] = to_json(record.opts);
    return json;
}

host::OrderedJson to_json(const KeepAwakeBoot& boot)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["first"] = boot.first;
    // Wrapping nullptr gives both branches of the conditional the same type; without a session the
    // key stays, holding null.
    json["session"] = boot.session ? to_json(*boot.session) : host::OrderedJson(nullptr);
    return json;
}

host::OrderedJson to_json(const GitRootResult& root)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["path"] = root.path;
    json["name"] = root.name;
    // Starting from array() makes a root without repositories write "[]", where a
    // default-constructed value would give null.
    auto repos = host::OrderedJson::array();
    // The elements are plain Json, so each is converted to the ordered type; their members follow
    // the order the plain value yields, not one fixed here.
    for (const auto& repo : root.repos)
        repos.push_back(host::OrderedJson(repo));
    json["repos"] = std::move(repos);
    json["error"] = optional_json(root.error);
    return json;
}

host::OrderedJson to_json(const RemoteDevice& device)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = optional_json(device.id);
    json["name"] = device.name;
    json["model"] = optional_json(device.model);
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

// Gives a bare array, unlike TimerList, whose array sits under a key of an object.
host::OrderedJson to_json(const std::vector<GitRootResult>& roots)
{
    return json_list(roots);
}
host::OrderedJson to_json(const std::vector<RemoteDevice>& devices)
{
    return json_list(devices);
}

std::string to_compact_text(const host::OrderedJson& value)
{
    // An indent of -1 puts everything on one line without blanks, and false leaves "ñ" as its two
    // UTF-8 bytes instead of an escape. The replace handler matters because the default one throws
    // on invalid UTF-8, so one bad byte in a name or path would lose the whole payload.
    return value.dump(-1, ' ', false, host::OrderedJson::error_handler_t::replace);
}

} // namespace shell
