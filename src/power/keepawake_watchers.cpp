// Keep-awake's watchers: the battery and process conditions, closed windows and the screens-off countdown.
#include "platform/screens.h"
#include "power/keepawake.h"
#include "power/keepawake_internal.h"
#include "texts/native_text.h"

#include <algorithm>
#include <fmt/format.h>

namespace power {

namespace {

constexpr uint64_t CONDITION_CHECK_S = 30;
constexpr uint64_t WARNING_S = 30;
constexpr uint64_t WARNING_AUTO_MS = 35'000;
constexpr uint64_t AWAY_LOOK_S = 60;

struct Snapshot {
    std::optional<uint64_t> deadline;
    std::optional<std::string> while_process;
    bool ac_only = false;
    bool lock_on_screens_off = false;
    bool remember = false;
    bool tray_indicator = false;
    bool operator==(const Snapshot&) const = default;
};

std::optional<Snapshot> snapshot_of(const KeepAwake& state, const std::string& owner)
{
    auto hold = state.holds.find(owner);
    if (hold == state.holds.end())
        return std::nullopt;
    Snapshot snapshot { hold->second, std::nullopt, false, false, false, false };
    if (auto opts = state.options.find(owner); opts != state.options.end()) {
        snapshot.while_process = opts->second.while_process;
        snapshot.ac_only = opts->second.ac_only;
        snapshot.lock_on_screens_off = opts->second.lock_on_screens_off;
        snapshot.remember = opts->second.remember;
        snapshot.tray_indicator = opts->second.tray_indicator;
    }
    return snapshot;
}

} // namespace

WatchedConditions watched_conditions(const HoldTable& holds, const OptionsTable& options, uint64_t now)
{
    WatchedConditions watched;
    for (const auto& [owner, deadline] : holds) {
        if (!hold_is_live(deadline, now))
            continue;
        auto opts = options.find(owner);
        if (opts == options.end())
            continue;
        if (opts->second.ac_only)
            watched.needs_power_watch = true;
        if (opts->second.while_process)
            watched.processes.emplace_back(owner, *opts->second.while_process);
    }
    std::sort(watched.processes.begin(), watched.processes.end());
    return watched;
}

std::vector<std::string> owners_of_window(const HoldTable& holds, std::string_view label)
{
    std::vector<std::string> owners;
    for (const auto& [owner, deadline] : holds) {
        auto at = owner.rfind('@');
        if (at != std::string::npos && std::string_view(owner).substr(at + 1) == label)
            owners.push_back(owner);
    }
    return owners;
}

std::vector<std::pair<std::string, std::string>> ended_process_holds(
    const std::vector<std::pair<std::string, std::string>>& processes, const std::vector<std::string>& running)
{
    std::vector<std::pair<std::string, std::string>> ended;
    for (const auto& pair : processes) {
        bool runs
            = std::any_of(running.begin(), running.end(), [&](const std::string& name) { return process_name_matches(name, pair.second); });
        if (!runs)
            ended.push_back(pair);
    }
    return ended;
}

void start_keep_awake_watchers(KeepAwake& state)
{
    auto env = state.env();
    uint64_t generation = 0;
    {
        std::lock_guard guard(state.watch_lock);
        generation = ++state.watch_gen;
    }
    state.watch_signal.notify_all();
    if (state.warning_shown.exchange(false)) {
        spawn(*env, [env] {
            if (!exit_sealed())
                env->dismiss_alert(SCREENS_WARNING_ID, "auto");
        });
    }
    WatchedConditions watched;
    uint64_t now = state.now();
    {
        std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
        watched = watched_conditions(state.holds, state.options, now);
    }
    auto self = state.shared_from_this();
    if (watched.needs_power_watch || !watched.processes.empty()) {
        std::vector<std::string> names;
        for (const auto& pair : watched.processes)
            names.push_back(pair.second);
        log_info(fmt::format("keep-awake: vigilante de condiciones ON (batería: {}, procesos: [{}])",
            watched.needs_power_watch ? "sí" : "no", fmt::join(names, ", ")));
        spawn(*env, [self, generation] { rearm_on_condition_change(*self, generation); });
    }
    if (auto threshold = screens_threshold(state)) {
        log_info(fmt::format("keep-awake: vigilante de pantallas ON (umbral {}s sin uso)", *threshold));
        spawn(*env, [self, generation] { screens_off_watch(*self, generation); });
    }
}

void rearm_after_close(KeepAwake& state, std::string_view label)
{
    std::vector<std::string> owners;
    {
        std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
        owners = owners_of_window(state.holds, label);
        for (const auto& owner : owners) {
            state.holds.erase(owner);
            state.screens_idle.erase(owner);
            state.options.erase(owner);
        }
    }
    if (owners.empty())
        return;
    for (const auto& owner : owners)
        publish_keep_awake(state, owner);
    log_info(fmt::format("keep-awake: se cerró {}, se soltaron {} dueño(s) suyos", label, owners.size()));
    if (auto applied = apply_holds(state); !applied)
        log_warn(fmt::format("keep-awake: no pude re-armar tras cerrarse {}: {}", label, applied.error()));
    start_keep_awake_watchers(state);
}

std::optional<std::vector<std::string>> check_conditions(KeepAwake& state)
{
    auto env = state.env();
    WatchedConditions watched;
    std::map<std::string, std::optional<Snapshot>> before;
    {
        uint64_t now = state.now();
        std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
        watched = watched_conditions(state.holds, state.options, now);
        for (const auto& pair : watched.processes)
            before[pair.first] = snapshot_of(state, pair.first);
    }
    std::vector<std::string> changed;
    if (watched.needs_power_watch) {
        bool battery = line_offline(*env);
        if (state.on_battery.exchange(battery) != battery) {
            log_info(battery ? "keep-awake: a batería, los «sólo enchufada» quedan en pausa"
                             : "keep-awake: enchufada, vuelven los «sólo enchufada»");
            std::lock_guard guard(state.options_lock);
            for (const auto& [owner, opts] : state.options) {
                if (opts.ac_only)
                    changed.push_back(owner);
            }
        }
    }
    if (!watched.needs_power_watch && watched.processes.empty())
        return std::nullopt;
    if (!watched.processes.empty()) {
        auto running = env->list_processes ? env->list_processes() : std::nullopt;
        if (running) {
            auto ended = ended_process_holds(watched.processes, *running);
            if (!ended.empty()) {
                std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
                for (const auto& [owner, name] : ended) {
                    auto after = snapshot_of(state, owner);
                    if (after && after == before[owner]) {
                        log_info(fmt::format("keep-awake: terminó «{}», se suelta {}", name, owner));
                        state.holds.erase(owner);
                        state.screens_idle.erase(owner);
                        state.options.erase(owner);
                        changed.push_back(owner);
                    } else {
                        log_info(fmt::format("keep-awake: {} cambió mientras se listaban los procesos, no se suelta", owner));
                    }
                }
            }
        }
    }
    return changed;
}

void rearm_on_condition_change(KeepAwake& state, uint64_t generation)
{
    while (watcher_wait(state, generation, CONDITION_CHECK_S)) {
        auto changed = check_conditions(state);
        if (!changed)
            return;
        if (changed->empty())
            continue;
        if (exit_sealed())
            return;
        if (auto applied = apply_holds(state); !applied)
            log_warn(applied.error());
        std::sort(changed->begin(), changed->end());
        changed->erase(std::unique(changed->begin(), changed->end()), changed->end());
        for (const auto& owner : *changed)
            publish_keep_awake(state, owner);
        start_keep_awake_watchers(state);
        return;
    }
}

alerts::AlertItem screens_warning(uint64_t now_ms)
{
    uint8_t locale = texts::native_locale();
    alerts::AlertItem item;
    item.id = std::string(SCREENS_WARNING_ID);
    item.source = "keepawake";
    item.title = std::string(texts::native_text(locale, texts::NativeText::KeepAwakeTitle));
    item.body
        = replace_all(std::string(texts::native_text(locale, texts::NativeText::KeepAwakeScreensOffIn)), "{s}", std::to_string(WARNING_S));
    item.note = std::string(texts::native_text(locale, texts::NativeText::KeepAwakeKeepScreensOn));
    item.actions = { "keepawake-keep-screens" };
    item.auto_ms = WARNING_AUTO_MS;
    item.at_ms = now_ms;
    return item;
}

void screens_off_watch(KeepAwake& state, uint64_t generation)
{
    auto env = state.env();
    auto idle_seconds = [&]() -> std::optional<uint64_t> {
        if (!env->screens)
            return std::nullopt;
        auto idle = env->screens->idle_ms();
        if (!idle)
            return std::nullopt;
        return *idle / 1000;
    };
    auto close_warning = [&](std::string_view reason) {
        if (state.warning_shown.exchange(false) && !exit_sealed())
            env->dismiss_alert(SCREENS_WARNING_ID, reason);
    };
    bool away = false;
    uint64_t last_idle = 0;
    while (true) {
        auto threshold = screens_threshold(state);
        if (!threshold)
            return;
        auto idle = idle_seconds();
        if (!idle) {
            log_warn("keep-awake: esta plataforma no mide el idle; no se apagan pantallas");
            return;
        }
        if (away) {
            if (*idle >= last_idle) {
                if (!watcher_wait(state, generation, AWAY_LOOK_S))
                    return;
                last_idle = *idle;
                continue;
            }
            log_info(fmt::format("keep-awake: volvió alguien (idle {}s), se re-arranca la cuenta", *idle));
        }
        if (*idle < *threshold) {
            if (!watcher_wait(state, generation, *threshold - *idle))
                return;
            away = false;
            continue;
        }
        if (exit_sealed())
            return;
        uint64_t warning_idle = *idle;
        env->show_alert(screens_warning(env->now_ms ? env->now_ms() : 0));
        state.warning_shown.store(true);
        log_info(fmt::format("keep-awake: idle {}s ≥ umbral, aviso de {}s", warning_idle, WARNING_S));
        bool restart = false;
        for (uint64_t look = 0; look < WARNING_S; ++look) {
            if (!watcher_wait(state, generation, 1))
                return;
            auto still = screens_threshold(state);
            auto now_idle = idle_seconds();
            if (now_idle && *now_idle < warning_idle) {
                log_info("keep-awake: hubo entrada durante el aviso, las pantallas quedan prendidas");
                close_warning("done");
                restart = true;
                break;
            }
            if (!still) {
                log_info("keep-awake: venció el pedido durante el aviso, no se apaga nada");
                close_warning("done");
                restart = true;
                break;
            }
        }
        if (restart) {
            away = false;
            continue;
        }
        if (exit_sealed())
            return;
        close_warning("auto");
        bool lock = false;
        {
            uint64_t now = state.now();
            std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
            for (const auto& [owner, deadline] : effective_holds(state.holds, state.options, state.on_battery.load())) {
                auto opts = state.options.find(owner);
                if (hold_is_live(deadline, now) && state.screens_idle.contains(owner) && opts != state.options.end()
                    && opts->second.lock_on_screens_off)
                    lock = true;
            }
        }
        if (lock) {
            if (auto locked = env->screens->lock_session())
                log_info("keep-awake: sesión bloqueada antes de apagar las pantallas");
            else
                log_warn(fmt::format("keep-awake: no pude bloquear la sesión: {}", locked.error()));
        }
        if (auto off = env->screens->screens_off())
            log_info(fmt::format("keep-awake: pantallas apagadas tras {}s sin uso", warning_idle));
        else
            log_warn(fmt::format("keep-awake: no pude apagar las pantallas: {}", off.error()));
        auto after = idle_seconds();
        away = after.has_value();
        last_idle = after.value_or(0);
    }
}

} // namespace power