#pragma once

#include "alerts/alert.h"
#include "alerts/notifications.h"
#include "platform/sound_player.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace alerts {

// One alarm of the agenda, with the fields the front end sends, in their declaration order.
struct ScheduledAlarm {
    std::string id;
    uint64_t at_ms = 0;
    std::string label;
    std::string sound;
    bool loud = false;
    bool notify = false;
    bool pre = false;
    bool blocking = false;
    bool omega = false;
    std::string note;
    std::vector<std::string> actions;
    std::vector<AlertMenu> menus;
    uint32_t round = 0;
    std::string level;
    std::string group;
    bool auto_dismiss = false;
    uint32_t hour = 0;
    uint32_t minute = 0;
    std::string rev;
    std::string source = "alarms";
    std::string title;
    bool operator==(const ScheduledAlarm&) const = default;
};
using Alarm = ScheduledAlarm;

// The lists of set_alarms and set_scheduled_notifications, read by the rules of the alert records.
tl::expected<ScheduledAlarm, std::string> read_scheduled_alarm(const Json& value);
tl::expected<std::vector<ScheduledAlarm>, std::string> read_scheduled_alarms(const Json& value);
tl::expected<ScheduledNotif, std::string> read_scheduled_notif(const Json& value);
tl::expected<std::vector<ScheduledNotif>, std::string> read_scheduled_notifs(const Json& value);

// The entries whose occurrence (same id, same at_ms) has not fired yet, in order.
std::vector<ScheduledAlarm> drop_already_fired(std::vector<ScheduledAlarm> entries, const std::map<std::string, uint64_t>& fired_alarms);

struct DueSplit {
    std::vector<ScheduledAlarm> due;
    std::vector<ScheduledAlarm> pending;
};
// Entries at or before now are due; both lists keep the input's order.
DueSplit split_due_alarms(std::vector<ScheduledAlarm> entries, uint64_t now);

// One bad item of a set_alarms list, left out of the agenda.
struct DroppedAlarm {
    size_t index = 0;
    // The item's id when it has a text one, else "?".
    std::string id;
    std::string reason;
};
struct AlarmItems {
    std::vector<ScheduledAlarm> items;
    std::vector<DroppedAlarm> dropped;
};
// The list of set_alarms, item by item: a bad item is dropped with its
// reason and the rest kept; only a value that is not an array fails.
tl::expected<AlarmItems, std::string> read_alarm_items(const Json& value);

// The ring of one id goes on while its flag is set; cleared once, never set again.
using RingFlag = std::shared_ptr<std::atomic<bool>>;

// What the agenda and the ringer reach outside the alert core; set once at
// set-up. The defaults measure no idle time, redraw nothing, play nothing
// and keep the fired registry in memory only.
struct AlarmEnv {
    // Milliseconds since the user's last input; nothing when it cannot be measured.
    std::function<std::optional<uint64_t>()> idle_ms;
    // The tray's plain icon, `attention` as set_tray_base_icon takes it.
    std::function<void(bool attention)> redraw_tray;
    std::shared_ptr<platform::SoundPlayer> player;
    // Where the fired registry outlives a restart.
    std::optional<std::filesystem::path> fired_file;
};

// Alarm occurrences remembered this long after their instant.
inline constexpr uint64_t FIRED_KEEP_MS = 86'400'000;
inline constexpr const char* FIRED_FILE = "alarms-fired.json";

// The alarm agenda and the rings. Three locks, never two held at once.
struct AlarmState {
    // Every set_alarms raises it; an agenda pass runs only for the current one.
    mutable std::mutex generation_lock;
    uint64_t generation = 0;

    mutable std::mutex agenda_lock;
    // By at_ms, only occurrences not taken for firing.
    std::vector<ScheduledAlarm> agenda;
    // Occurrence id to the at_ms of its last firing.
    std::map<std::string, uint64_t> fired;
    // Raised with every change of `fired`, so that an older copy is never written over a newer.
    uint64_t fired_version = 0;

    mutable std::mutex ring_lock;
    std::map<std::string, RingFlag> ringing;

    mutable std::mutex file_lock;
    uint64_t written_version = 0;

    // How many alarms the summary of a burst on screen stands for.
    std::atomic<uint64_t> burst_count { 0 };

    void set_env(AlarmEnv env);
    AlarmEnv env() const;

private:
    mutable std::mutex m_env_lock;
    AlarmEnv m_env;
};

// The app's AlarmState; logs an error and answers null when none is registered.
std::shared_ptr<AlarmState> alarm_state(host::App& app);

// Drops the fired records whose instant lies FIRED_KEEP_MS or more before now; answers whether any went.
bool prune_fired(std::map<std::string, uint64_t>& fired, uint64_t now);

struct AgendaMerge {
    std::vector<ScheduledAlarm> agenda;
    // Due entries of the old agenda that had not fired and the new list lacks.
    size_t inherited = 0;
};
// The received entries not fired yet, then the old agenda's due and unfired
// ones the list lacks, stable-sorted by at_ms.
AgendaMerge merge_agenda(std::vector<ScheduledAlarm> old_agenda, std::vector<ScheduledAlarm> received,
    const std::map<std::string, uint64_t>& fired, uint64_t now);

// Takes the entries due at now out of the agenda, in order, and records each
// in the fired registry. The caller holds the agenda lock.
std::vector<ScheduledAlarm> take_due_alarms(AlarmState& state, uint64_t now);

// The agenda's next sleep: until the first instant, within 250 ms .. 60 s.
uint64_t agenda_pause_ms(uint64_t first_at_ms, uint64_t now);

// The fired registry's file text, and the records read back from one (bad entries skipped).
std::string fired_registry_text(const std::map<std::string, uint64_t>& fired);
std::map<std::string, uint64_t> parse_fired_registry(std::string_view text);

// The alert an entry raises. `locale` as texts::native_locale gives it.
AlertItem alarm_alert_item(const ScheduledAlarm& entry, uint8_t locale, bool away, uint64_t now_ms);
// How long a loud alarm rings, by the flags its alert was shown with.
uint64_t ring_ceiling_ms(AlertFlags applied);
// The "alarm-fired" payload, keys in order.
Json alarm_summary(const ScheduledAlarm& entry, bool away, bool waits);

// Replaces the agenda with the list and starts a pass for the new
// generation when anything remains. On the event loop.
void set_alarms(host::App& app, std::vector<ScheduledAlarm> items);
// Raises the entry's alert, sounds it and reports it. No AlarmState lock held.
void fire_alarm(host::App& app, const ScheduledAlarm& entry);

// More alarms than this due in one pass (a resume after a long sleep, a
// flooded list) ring as one summary alert instead of one alert each.
inline constexpr size_t ALARM_BURST = 5;
inline constexpr const char* ALARM_BURST_ID = "alarms-due-together";
// The summary alert of a burst, one sound, and an "alarm-fired" for every
// entry (away and waiting left false: the summary is what waits).
void fire_alarm_burst(host::App& app, const std::vector<ScheduledAlarm>& entries);
// Reads the fired registry's file into the state (records past their 24 h dropped).
void load_fired_alarms(host::App& app);

} // namespace alerts
