#pragma once

#include "alerts/alert.h"
#include "alerts/timer.h"
#include "host/json.h"
#include "power/keepawake.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The records features hand to the front end as event payloads or command
// results. Each to_json writes the members in their fixed order, null for an
// absent value; to_compact_text gives the bytes the page receives.

using alerts::AlertMenuEntry;
using alerts::TimerStatus;
using power::HoldOpts;

struct AlertActionPayload {
    std::string id;
    std::string source;
    std::string action;
    std::string label;
    uint32_t round = 0;
    std::string level;
    std::string sound;
};

struct AlertDismissPayload {
    std::string id;
    std::string reason;
};

struct TimerEntry {
    uint64_t id = 0;
    TimerStatus status = TimerStatus::Running;
    std::string label;
    uint64_t ends_at = 0;
    uint64_t duration_ms = 0;
};

struct TimerList {
    std::vector<TimerEntry> timers;
    uint64_t rev = 0;
};

struct RailMenuPickPayload {
    uint64_t id = 0;
    std::vector<std::string> path;
};

struct NewsFetched {
    std::string instance;
    std::string text;
    std::string location;
    uint64_t at = 0;
};

struct NetAddress {
    std::string iface;
    std::string ip;
    uint8_t family = 0;
    uint8_t prefix = 0;
    std::string kind;
};

struct HostAddresses {
    std::optional<std::string> hostname;
    std::vector<NetAddress> addrs;
};

struct DirUsageVolume {
    std::string mount;
    std::string name;
    uint64_t total_bytes = 0;
    uint64_t free_bytes = 0;
    uint64_t used_bytes = 0;
};

struct HoldRecord {
    std::optional<uint64_t> until_epoch_ms;
    std::optional<uint64_t> screens_idle_min;
    HoldOpts opts;
};

struct KeepAwakeBoot {
    bool first = false;
    std::optional<HoldRecord> session;
};

struct GitRootResult {
    std::string path;
    std::string name;
    // FIXME: the git scanner's repository record replaces the plain JSON.
    std::vector<host::Json> repos;
    std::optional<std::string> error;
};

struct RemoteDevice {
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> model;
    std::string address;
    std::string kind;
    bool paired = false;
    bool online = false;
};

std::string_view timer_status_name(TimerStatus status);

host::OrderedJson to_json(const AlertActionPayload& payload);
host::OrderedJson to_json(const AlertDismissPayload& payload);
host::OrderedJson to_json(const TimerEntry& entry);
host::OrderedJson to_json(const TimerList& list);
host::OrderedJson to_json(const RailMenuPickPayload& payload);
host::OrderedJson to_json(const NewsFetched& fetched);
host::OrderedJson to_json(const NetAddress& address);
host::OrderedJson to_json(const HostAddresses& addresses);
host::OrderedJson to_json(const DirUsageVolume& volume);
host::OrderedJson to_json(const HoldOpts& opts);
host::OrderedJson to_json(const HoldRecord& record);
host::OrderedJson to_json(const KeepAwakeBoot& boot);
host::OrderedJson to_json(const GitRootResult& root);
host::OrderedJson to_json(const RemoteDevice& device);
host::OrderedJson to_json(const AlertMenuEntry& entry);

// The list results: one element per record, "[]" when empty.
host::OrderedJson to_json(const std::vector<GitRootResult>& roots);
host::OrderedJson to_json(const std::vector<RemoteDevice>& devices);

// Compact text, non-ASCII as raw UTF-8; bytes that are not UTF-8 become
// U+FFFD instead of failing.
std::string to_compact_text(const host::OrderedJson& value);

} // namespace shell
