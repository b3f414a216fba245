#include "alerts/alarms.h"

#include "alerts/ringer.h"
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "base/json_text.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/files.h"
#include "texts/native_text.h"

#include <algorithm>
#include <fmt/format.h>

namespace alerts {

namespace {

constexpr std::string_view ALARMS_TARGET = "desktop_lib::alarms";
constexpr uint64_t SHORTEST_PAUSE_MS = 250;
constexpr uint64_t LONGEST_PAUSE_MS = 60'000;
constexpr uint64_t AWAY_IDLE_S = 60;
constexpr uint64_t SELF_CLOSE_MS = 10'000;

struct FiredSnapshot {
    uint64_t version = 0;
    std::map<std::string, uint64_t> fired;
};

// Writes the registry unless a newer copy is already on disk; outside the agenda lock.
void write_fired(AlarmState& state, const FiredSnapshot& snapshot)
{
    auto file = state.env().fired_file;
    if (!file)
        return;
    std::lock_guard lock(state.file_lock);
    if (snapshot.version <= state.written_version)
        return;
    (void)platform::create_private_folders(file->parent_path());
    if (auto written = platform::write_file_atomic(*file, fired_registry_text(snapshot.fired)); !written) {
        host::log_warn(
            ALARMS_TARGET, fmt::format("alarms: no pude guardar el registro de disparadas en {}: {}", file->string(), written.error()));
        return;
    }
    state.written_version = snapshot.version;
}

void agenda_pass(host::App& app, std::weak_ptr<AlarmState> weak, uint64_t generation)
{
    auto state = weak.lock();
    if (!state || base::EXIT_SEALED.load())
        return;
    {
        std::lock_guard lock(state->generation_lock);
        if (state->generation != generation)
            return;
    }
    uint64_t now = app.clock().now_ms();
    std::vector<ScheduledAlarm> taken;
    std::optional<uint64_t> pause;
    std::optional<FiredSnapshot> snapshot;
    {
        std::lock_guard lock(state->agenda_lock);
        taken = take_due_alarms(*state, now);
        if (!state->agenda.empty())
            pause = agenda_pause_ms(state->agenda.front().at_ms, now);
        if (!taken.empty())
            snapshot = FiredSnapshot { state->fired_version, state->fired };
    }
    // The alerts show first and the record of what rang is written after
    // them: its fsync would hold the windows back, and a stop in between
    // rings them again rather than never.
    if (taken.size() > ALARM_BURST) {
        fire_alarm_burst(app, taken);
    } else {
        for (const auto& entry : taken)
            fire_alarm(app, entry);
    }
    if (snapshot)
        write_fired(*state, *snapshot);
    if (pause)
        app.after(std::chrono::milliseconds(*pause), [&app, weak, generation] { agenda_pass(app, weak, generation); });
}

// Adds one to the announced unread count, stopping at the largest value.
void announce_unread()
{
    uint32_t count = ANNOUNCED_UNREAD.load();
    while (count != UINT32_MAX && !ANNOUNCED_UNREAD.compare_exchange_weak(count, count + 1)) { }
}

// Whole seconds since the user's last input; none when the system cannot tell.
std::optional<uint64_t> idle_seconds(const AlarmEnv& env)
{
    if (env.idle_ms) {
        if (auto idle = env.idle_ms())
            return *idle / 1000;
    }
    return std::nullopt;
}

bool fired_away(const ScheduledAlarm& entry, std::optional<uint64_t> idle_s)
{
    return idle_s && *idle_s >= AWAY_IDLE_S && !entry.pre;
}

// An alarm that rang while the user was away counts as one more unread notice.
void mark_missed(const AlarmEnv& env)
{
    OPEN_NOTIF_CENTER_ON_CLICK.store(true);
    announce_unread();
    if (!HAS_UNREAD_NOTIFICATIONS.exchange(true) && env.redraw_tray)
        env.redraw_tray(TIMER_CHIME_PENDING.load());
}

} // namespace

std::shared_ptr<AlarmState> alarm_state(host::App& app)
{
    auto state = app.state().get<AlarmState>();
    if (!state)
        host::log_error(ALARMS_TARGET, "alarms: AlarmState no está registrado");
    return state;
}

void AlarmState::set_env(AlarmEnv env)
{
    std::lock_guard lock(m_env_lock);
    m_env = std::move(env);
}

AlarmEnv AlarmState::env() const
{
    std::lock_guard lock(m_env_lock);
    return m_env;
}

bool prune_fired(std::map<std::string, uint64_t>& fired, uint64_t now)
{
    return std::erase_if(fired, [now](const auto& record) {
        uint64_t until = record.second > UINT64_MAX - FIRED_KEEP_MS ? UINT64_MAX : record.second + FIRED_KEEP_MS;
        return until <= now;
    }) > 0;
}

AgendaMerge merge_agenda(std::vector<ScheduledAlarm> old_agenda, std::vector<ScheduledAlarm> received,
    const std::map<std::string, uint64_t>& fired, uint64_t now)
{
    AgendaMerge merge;
    std::vector<ScheduledAlarm> inherited;
    for (auto& entry : split_due_alarms(std::move(old_agenda), now).due) {
        bool resent = std::any_of(
            received.begin(), received.end(), [&](const ScheduledAlarm& item) { return item.id == entry.id && item.at_ms == entry.at_ms; });
        if (!resent)
            inherited.push_back(std::move(entry));
    }
    merge.inherited = inherited.size();
    merge.agenda = drop_already_fired(std::move(received), fired);
    for (auto& entry : inherited)
        merge.agenda.push_back(std::move(entry));
    std::stable_sort(
        merge.agenda.begin(), merge.agenda.end(), [](const ScheduledAlarm& a, const ScheduledAlarm& b) { return a.at_ms < b.at_ms; });
    return merge;
}

std::vector<ScheduledAlarm> take_due_alarms(AlarmState& state, uint64_t now)
{
    auto split = split_due_alarms(std::move(state.agenda), now);
    state.agenda = std::move(split.pending);
    for (const auto& entry : split.due)
        state.fired[entry.id] = entry.at_ms;
    if (!split.due.empty())
        ++state.fired_version;
    return std::move(split.due);
}

uint64_t agenda_pause_ms(uint64_t first_at_ms, uint64_t now)
{
    uint64_t until = first_at_ms > now ? first_at_ms - now : 0;
    return std::clamp(until, SHORTEST_PAUSE_MS, LONGEST_PAUSE_MS);
}

std::string fired_registry_text(const std::map<std::string, uint64_t>& fired)
{
    Json records = Json::object();
    for (const auto& [id, at_ms] : fired)
        records[id] = at_ms;
    return Json { { "fired", records } }.dump(2) + "\n";
}

std::map<std::string, uint64_t> parse_fired_registry(std::string_view text)
{
    std::map<std::string, uint64_t> fired;
    auto parsed = base::read_json(text).value_or(nullptr);
    if (!parsed.is_object())
        return fired;
    auto records = parsed.find("fired");
    if (records == parsed.end() || !records->is_object())
        return fired;
    for (const auto& [id, at_ms] : records->items()) {
        if (at_ms.is_number_unsigned())
            fired[id] = at_ms.get<uint64_t>();
    }
    return fired;
}

AlertItem alarm_alert_item(const ScheduledAlarm& entry, uint8_t locale, bool away, uint64_t now_ms)
{
    using texts::NativeText;
    AlertItem item;
    item.id = entry.id;
    item.source = entry.source;
    item.title = !entry.title.empty() ? entry.title
                                      : std::string(texts::native_text(locale, entry.pre ? NativeText::AlarmSoon : NativeText::AlarmTitle));
    item.body = !entry.label.empty() ? entry.label : std::string(texts::native_text(locale, NativeText::AlarmDue));
    item.note = entry.note;
    item.blocking = entry.blocking && !entry.pre;
    item.omega = entry.omega && !entry.pre;
    item.sticky = !entry.pre && (entry.loud || entry.blocking || !entry.auto_dismiss);
    item.omega_hold_s = 0;
    item.auto_ms = item.sticky ? 0 : SELF_CLOSE_MS;
    item.at_ms = now_ms;
    item.actions = entry.actions;
    item.menus = entry.menus;
    item.round = entry.round;
    item.level = entry.level;
    item.sound = entry.sound;
    if (entry.notify)
        item.notify_fallback = item.title;
    item.away = away;
    item.due_ms = entry.at_ms;
    item.group = entry.group;
    return item;
}

uint64_t ring_ceiling_ms(AlertFlags applied)
{
    if (applied.omega)
        return 600'000;
    if (applied.blocking)
        return 300'000;
    return 60'000;
}

Json alarm_summary(const ScheduledAlarm& entry, bool away, bool waits)
{
    Json summary = Json::object();
    summary["id"] = entry.id;
    summary["away"] = away;
    summary["source"] = entry.source;
    summary["label"] = entry.label;
    summary["hour"] = entry.hour;
    summary["minute"] = entry.minute;
    summary["level"] = entry.level;
    summary["rev"] = entry.rev;
    summary["waits"] = waits;
    return summary;
}

void set_alarms(host::App& app, std::vector<ScheduledAlarm> items)
{
    auto state = alarm_state(app);
    if (!state)
        return;
    size_t inherited = 0;
    size_t length = 0;
    std::optional<ScheduledAlarm> first;
    std::optional<FiredSnapshot> snapshot;
    {
        std::lock_guard lock(state->agenda_lock);
        uint64_t now = app.clock().now_ms();
        if (prune_fired(state->fired, now)) {
            ++state->fired_version;
            snapshot = FiredSnapshot { state->fired_version, state->fired };
        }
        auto merge = merge_agenda(std::move(state->agenda), std::move(items), state->fired, now);
        state->agenda = std::move(merge.agenda);
        inherited = merge.inherited;
        length = state->agenda.size();
        if (length)
            first = state->agenda.front();
    }
    if (snapshot)
        write_fired(*state, *snapshot);
    uint64_t generation = 0;
    {
        std::lock_guard lock(state->generation_lock);
        generation = ++state->generation;
    }
    if (inherited)
        host::log_info(
            ALARMS_TARGET, fmt::format("alarms: {} vencida(s) sin disparar heredada(s) del schedule anterior — suenan ahora", inherited));
    if (!first) {
        host::log_info(ALARMS_TARGET, "alarms: agenda vacía — no queda ninguna pendiente");
        return;
    }
    uint64_t now = app.clock().now_ms();
    uint64_t minutes = (first->at_ms > now ? first->at_ms - now : 0) / 60'000;
    host::log_info(
        ALARMS_TARGET, fmt::format("alarms: {} agendada(s), la próxima «{}» ({}) en {} min", length, first->label, first->source, minutes));
    std::weak_ptr<AlarmState> weak = state;
    app.after(std::chrono::milliseconds(0), [&app, weak, generation] { agenda_pass(app, weak, generation); });
}

void fire_alarm(host::App& app, const ScheduledAlarm& entry)
{
    auto state = alarm_state(app);
    AlarmEnv env = state ? state->env() : AlarmEnv {};
    uint8_t locale = texts::native_locale();
    auto idle_s = idle_seconds(env);
    bool away = fired_away(entry, idle_s);
    bool waits = !entry.pre && !entry.auto_dismiss;
    host::log_info(ALARMS_TARGET,
        fmt::format("alarms: dispara «{}» dueño={} pre={} idle={} away={} espera={}", entry.label, entry.source, entry.pre,
            idle_s ? fmt::format("{}s", *idle_s) : std::string("?"), away, waits));
    if (!entry.pre)
        dismiss_alert(app, entry.id + "#pre", "superseded");

    AlertFlags applied = show_alert(app, alarm_alert_item(entry, locale, away, app.clock().now_ms()));
    if (!entry.loud || entry.pre)
        spawn_sound_player(app, entry.sound);
    else
        ring_alarm(app, entry.id, entry.sound, ring_ceiling_ms(applied));

    if (away)
        mark_missed(env);
    app.events().emit("alarm-fired", alarm_summary(entry, away, applied.sticky));
}

void fire_alarm_burst(host::App& app, const std::vector<ScheduledAlarm>& entries)
{
    using texts::NativeText;
    if (entries.empty())
        return;
    auto state = alarm_state(app);
    AlarmEnv env = state ? state->env() : AlarmEnv {};
    uint8_t locale = texts::native_locale();
    auto idle_s = idle_seconds(env);
    host::log_info(ALARMS_TARGET, fmt::format("alarms: {} vencidas a la vez — un solo aviso en lugar de uno por cada una", entries.size()));
    // While the summary is on screen, later bursts add to its count.
    uint64_t count = entries.size();
    if (state) {
        auto live = alert_list(app);
        bool shown = std::any_of(live.begin(), live.end(), [](const AlertItem& alert) { return alert.id == ALARM_BURST_ID; });
        if (shown)
            count = state->burst_count.fetch_add(count) + count;
        else
            state->burst_count.store(count);
    }
    AlertItem item;
    item.id = ALARM_BURST_ID;
    item.source = "alarms";
    item.title = std::string(texts::native_text(locale, NativeText::AlarmTitle));
    item.body = std::string(texts::native_text(locale, NativeText::AlarmsDueTogether));
    if (size_t marker = item.body.find("{n}"); marker != std::string::npos)
        item.body.replace(marker, 3, std::to_string(count));
    item.sticky = true;
    item.at_ms = app.clock().now_ms();
    item.sound = entries.front().sound;
    if (std::any_of(entries.begin(), entries.end(), [](const ScheduledAlarm& entry) { return entry.notify; }))
        item.notify_fallback = item.title;
    item.due_ms = entries.back().at_ms;
    item.away = std::any_of(entries.begin(), entries.end(), [&](const ScheduledAlarm& entry) { return fired_away(entry, idle_s); });
    auto sound = item.sound;
    AlertFlags applied = show_alert(app, std::move(item));
    // Loud alarms among them ring, as one.
    if (std::any_of(entries.begin(), entries.end(), [](const ScheduledAlarm& entry) { return entry.loud && !entry.pre; }))
        ring_alarm(app, ALARM_BURST_ID, sound, ring_ceiling_ms(applied));
    else
        spawn_sound_player(app, sound);
    for (const auto& entry : entries) {
        bool away = fired_away(entry, idle_s);
        if (away)
            mark_missed(env);
        app.events().emit("alarm-fired", alarm_summary(entry, away, false));
    }
}

void load_fired_alarms(host::App& app)
{
    auto state = alarm_state(app);
    if (!state)
        return;
    auto file = state->env().fired_file;
    if (!file)
        return;
    std::error_code missing;
    if (!std::filesystem::exists(*file, missing))
        return;
    auto text = platform::read_file_bytes(*file);
    if (!text) {
        host::log_warn(ALARMS_TARGET, fmt::format("alarms: no pude leer el registro de disparadas {}: {}", file->string(), text.error()));
        return;
    }
    auto records = parse_fired_registry(*text);
    std::lock_guard lock(state->agenda_lock);
    prune_fired(records, app.clock().now_ms());
    for (auto& [id, at_ms] : records)
        state->fired.insert_or_assign(id, at_ms);
}

} // namespace alerts
