#include "power/keepawake.h"

#include "base/build_flags.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "host/log.h"
#include "platform/power_requests.h"
#include "platform/power_source.h"
#include "platform/screens.h"
#include "power/keepawake_session.h"
#include "texts/native_text.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <system_error>
#include <thread>

namespace power {

namespace {

constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();
constexpr uint64_t CONDITION_CHECK_S = 30;
constexpr uint64_t WARNING_S = 30;
constexpr uint64_t WARNING_AUTO_MS = 35'000;
constexpr uint64_t AWAY_LOOK_S = 60;
constexpr auto WORKER_TICK = std::chrono::seconds(2);
constexpr std::string_view PRODUCT_NAME = "Quorvantel Trovane";

void log_info(const std::string& text)
{
    host::log_info(KEEPAWAKE_TARGET, text);
}

void log_warn(const std::string& text)
{
    host::log_warn(KEEPAWAKE_TARGET, text);
}

bool exit_sealed()
{
    return base::EXIT_SEALED.load();
}

bool any_option(const HoldOpts& opts)
{
    return opts.ac_only || opts.lock_on_screens_off || opts.remember || opts.tray_indicator || opts.while_process.has_value();
}

bool line_offline(const KeepAwakeEnv& env)
{
    return env.line_status && env.line_status() == platform::LineStatus::Offline;
}

bool spawn(const KeepAwakeEnv& env, std::function<void()> body)
{
    if (env.spawn)
        return env.spawn(std::move(body));
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::string replace_all(std::string text, std::string_view placeholder, std::string_view value)
{
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// Keeps the request with the system until the generation moves or the run
// time passes, then drops it.
void execution_state_loop(std::shared_ptr<std::atomic<uint64_t>> generation, std::shared_ptr<std::mutex> signal_lock,
    std::shared_ptr<std::condition_variable> signal, uint64_t own, std::optional<uint64_t> seconds,
    std::unique_ptr<platform::PowerHold> request)
{
    auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(*signal_lock);
    while (true) {
        signal->wait_for(lock, WORKER_TICK, [&] { return generation->load() != own; });
        if (generation->load() != own)
            break;
        if (seconds && std::chrono::steady_clock::now() - start >= std::chrono::seconds(*seconds))
            break;
    }
    lock.unlock();
    request.reset();
}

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

tl::expected<HoldOpts, std::string> read_hold_opts(const base::Json& value)
{
    auto boolean = [](const base::Json& item) -> tl::expected<bool, std::string> {
        if (!item.is_boolean())
            return tl::unexpected(base::invalid_type(item, "a boolean"));
        return item.get<bool>();
    };
    auto process = [](const base::Json& item) -> tl::expected<std::optional<std::string>, std::string> {
        if (item.is_null())
            return std::nullopt;
        if (!item.is_string())
            return tl::unexpected(base::invalid_type(item, "a string"));
        return item.get<std::string>();
    };
    HoldOpts opts;
    bool* flags[] = { &opts.ac_only, &opts.lock_on_screens_off, nullptr, &opts.remember, &opts.tray_indicator };
    const char* keys[] = { "acOnly", "lockOnScreensOff", "whileProcess", "remember", "trayIndicator" };
    if (value.is_object()) {
        for (size_t index = 0; index < 5; ++index) {
            auto found = value.find(keys[index]);
            if (found == value.end())
                continue;
            if (flags[index]) {
                *flags[index] = TRY(boolean(*found));
            } else {
                opts.while_process = TRY(process(*found));
            }
        }
        return opts;
    }
    if (value.is_array()) {
        if (value.size() > 5)
            return tl::unexpected(fmt::format("invalid length {}, expected struct HoldOpts with 5 elements", value.size()));
        for (size_t index = 0; index < value.size(); ++index) {
            if (flags[index]) {
                *flags[index] = TRY(boolean(value[index]));
            } else {
                opts.while_process = TRY(process(value[index]));
            }
        }
        return opts;
    }
    return tl::unexpected(base::invalid_type(value, "struct HoldOpts"));
}

KeepAwake::KeepAwake(std::chrono::steady_clock::time_point now)
    : started(now)
    , m_env(std::make_shared<KeepAwakeEnv>())
{
}

void KeepAwake::set_env(KeepAwakeEnv env)
{
    std::lock_guard guard(m_env_lock);
    m_env = std::make_shared<const KeepAwakeEnv>(std::move(env));
}

std::shared_ptr<const KeepAwakeEnv> KeepAwake::env() const
{
    std::lock_guard guard(m_env_lock);
    return m_env;
}

uint64_t KeepAwake::now() const
{
    auto elapsed = env()->monotonic() - started;
    if (elapsed.count() < 0)
        return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

tl::expected<std::string, std::string> validate_owner(std::string_view owner)
{
    auto trimmed = base::trim_white_space(owner);
    if (trimmed.empty())
        return tl::unexpected(std::string("keep_awake: el dueño no puede ser vacío"));
    if (base::utf8_character_count(trimmed) > MAX_OWNER_CHARS)
        return tl::unexpected(fmt::format("keep_awake: el dueño pasa de {} caracteres", MAX_OWNER_CHARS));
    return std::string(trimmed);
}

std::string normalize_process_name(std::string_view name)
{
    std::string lowered = base::unicode_lowercase(base::trim_white_space(name));
    if (lowered.ends_with(".exe"))
        lowered.resize(lowered.size() - 4);
    return lowered;
}

bool process_name_matches(std::string_view running, std::string_view wanted)
{
    auto normal_wanted = normalize_process_name(wanted);
    return !normal_wanted.empty() && normal_wanted == normalize_process_name(running);
}

bool hold_is_live(const std::optional<uint64_t>& deadline, uint64_t now)
{
    return !deadline || now < *deadline;
}

uint64_t hold_deadline(uint64_t now, std::optional<uint64_t> seconds)
{
    uint64_t span = *seconds > U64_MAX / 1000 ? U64_MAX : *seconds * 1000;
    return span > U64_MAX - now ? U64_MAX : now + span;
}

HoldTable effective_holds(const HoldTable& holds, const OptionsTable& options, bool on_battery)
{
    if (!on_battery)
        return holds;
    HoldTable effective;
    for (const auto& [owner, deadline] : holds) {
        auto opts = options.find(owner);
        if (opts != options.end() && opts->second.ac_only)
            continue;
        effective.emplace(owner, deadline);
    }
    return effective;
}

bool holds_need_display(const HoldTable& holds, const ScreensTable& screens, uint64_t now)
{
    for (const auto& [owner, deadline] : holds) {
        if (hold_is_live(deadline, now) && !screens.contains(owner))
            return true;
    }
    return false;
}

std::optional<uint64_t> threshold_of(const HoldTable& effective, const ScreensTable& screens, uint64_t now)
{
    if (holds_need_display(effective, screens, now))
        return std::nullopt;
    std::optional<uint64_t> smallest;
    for (const auto& [owner, deadline] : effective) {
        if (!hold_is_live(deadline, now))
            continue;
        uint64_t minutes = screens.at(owner);
        smallest = smallest ? std::min(*smallest, minutes) : minutes;
    }
    if (!smallest)
        return std::nullopt;
    return *smallest * 60;
}

ApplyPlan plan_apply(
    const WorkerSlot& slot, const HoldTable& holds, const ScreensTable& screens, const OptionsTable& options, bool on_battery, uint64_t now)
{
    HoldTable effective = effective_holds(holds, options, on_battery);
    std::vector<std::string> owners;
    for (const auto& [owner, deadline] : holds)
        owners.push_back(effective.contains(owner) ? owner : owner + " (en pausa)");
    std::sort(owners.begin(), owners.end());

    WorkerSlot next { WorkerMode::Off, 0, holds_need_display(effective, screens, now) };
    bool any_live = false;
    for (const auto& [owner, deadline] : effective) {
        if (!hold_is_live(deadline, now))
            continue;
        any_live = true;
        if (!deadline) {
            next.mode = WorkerMode::Unlimited;
            next.until_ms = 0;
            break;
        }
        next.mode = WorkerMode::Until;
        next.until_ms = std::max(next.until_ms, *deadline);
    }
    if (!any_live)
        next.mode = WorkerMode::Off;

    ApplyPlan plan;
    plan.next = next;
    if (next.mode == WorkerMode::Off) {
        if (slot.mode == WorkerMode::Off)
            return plan;
        plan.action = ApplyPlan::Action::Stop;
    } else if (next.mode != slot.mode || (next.mode == WorkerMode::Until && next.until_ms != slot.until_ms)
        || next.display != slot.display) {
        plan.action = ApplyPlan::Action::Start;
    } else {
        return plan;
    }

    std::string duration;
    if (plan.action == ApplyPlan::Action::Stop) {
        duration = "abajo";
    } else if (next.mode == WorkerMode::Until) {
        uint64_t left = next.until_ms > now ? next.until_ms - now : 0;
        uint64_t seconds = std::max<uint64_t>(1, left / 1000 + (left % 1000 ? 1 : 0));
        plan.seconds = seconds;
        duration = fmt::format("{}s", seconds);
    } else {
        duration = "sin plazo";
    }
    std::string marker = !next.display && next.mode != WorkerMode::Off ? " · SIN pantalla" : "";
    plan.log_line = fmt::format("keep-awake: dueños={} [{}] → {}{}", owners.size(), fmt::join(owners, ", "), duration, marker);
    return plan;
}

tl::expected<void, std::string> set_hold(KeepAwake& state, const std::string& owner, std::optional<uint64_t> seconds,
    std::optional<uint64_t> screens_idle_min, std::optional<HoldOpts> opts)
{
    auto env = state.env();
    if (opts && opts->while_process) {
        std::string wanted(base::trim_white_space(*opts->while_process));
        if (wanted.empty()) {
            opts->while_process.reset();
        } else {
            if (base::utf8_character_count(wanted) > MAX_PROCESS_NAME_CHARS)
                return tl::unexpected(fmt::format("keep_awake: el nombre del proceso pasa de {} caracteres", MAX_PROCESS_NAME_CHARS));
            auto running = env->list_processes ? env->list_processes() : std::nullopt;
            if (!running)
                return tl::unexpected(std::string("keep_awake: no pude listar los procesos"));
            bool found = std::any_of(
                running->begin(), running->end(), [&](const std::string& name) { return process_name_matches(name, wanted); });
            if (!found)
                return tl::unexpected(fmt::format("keep_awake: no hay ningún proceso «{}» corriendo", wanted));
            opts->while_process = wanted;
        }
    }
    if (opts && opts->ac_only)
        state.on_battery.store(line_offline(*env));
    uint64_t now = state.now();
    std::optional<uint64_t> deadline;
    if (seconds && *seconds > 0)
        deadline = hold_deadline(now, seconds);
    {
        std::lock_guard guard(state.holds_lock);
        state.holds[owner] = deadline;
    }
    {
        std::lock_guard guard(state.screens_lock);
        if (screens_idle_min && *screens_idle_min > 0)
            state.screens_idle[owner] = std::min(*screens_idle_min, MAX_SCREENS_IDLE_MIN);
        else
            state.screens_idle.erase(owner);
    }
    {
        std::lock_guard guard(state.options_lock);
        if (opts && any_option(*opts))
            state.options[owner] = *opts;
        else
            state.options.erase(owner);
    }
    return {};
}

void release_hold(KeepAwake& state, const std::string& owner)
{
    {
        std::lock_guard guard(state.holds_lock);
        state.holds.erase(owner);
    }
    {
        std::lock_guard guard(state.screens_lock);
        state.screens_idle.erase(owner);
    }
    {
        std::lock_guard guard(state.options_lock);
        state.options.erase(owner);
    }
}

tl::expected<void, std::string> apply_holds(KeepAwake& state)
{
    auto env = state.env();
    std::lock_guard worker(state.worker_lock);
    uint64_t now = state.now();
    ApplyPlan plan;
    {
        std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
        std::erase_if(state.holds, [&](const auto& entry) { return !hold_is_live(entry.second, now); });
        std::erase_if(state.screens_idle, [&](const auto& entry) { return !state.holds.contains(entry.first); });
        std::erase_if(state.options, [&](const auto& entry) { return !state.holds.contains(entry.first); });
        plan = plan_apply(state.worker, state.holds, state.screens_idle, state.options, state.on_battery.load(), now);
    }
    if (plan.action == ApplyPlan::Action::Nothing)
        return {};
    log_info(plan.log_line);
    state.worker.mode = WorkerMode::Off;
    uint64_t generation = state.worker_gen->fetch_add(1) + 1;
    {
        std::lock_guard wake(*state.worker_signal_lock);
    }
    state.worker_signal->notify_all();
    if (plan.action == ApplyPlan::Action::Stop) {
        state.unavailable.store(false);
        return {};
    }

    std::unique_ptr<platform::PowerHold> request;
    bool unavailable = false;
    if (env->requests) {
        auto held = env->requests->hold(plan.next.display, "Mantener despierta");
        if (held) {
            request = std::move(*held);
        } else {
            unavailable = true;
            log_warn(fmt::format("keep-awake: el sistema no ofrece cómo mantenerse despierto: {}", held.error()));
        }
    }
    state.unavailable.store(unavailable);
    auto holder = std::make_shared<std::unique_ptr<platform::PowerHold>>(std::move(request));
    bool started = spawn(*env,
        [generation, holder, seconds = plan.seconds, counter = state.worker_gen, lock = state.worker_signal_lock,
            signal = state.worker_signal] { execution_state_loop(counter, lock, signal, generation, seconds, std::move(*holder)); });
    if (!started)
        return tl::unexpected(std::string("keep-awake: no pude arrancar el hilo que mantiene despierta la compu"));
    state.worker = plan.next;
    return {};
}

HoldLookup hold_status(const KeepAwake& state, const std::string& owner)
{
    uint64_t now = state.now();
    std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
    HoldLookup lookup;
    if (auto opts = state.options.find(owner); opts != state.options.end())
        lookup.stored = opts->second;
    auto hold = state.holds.find(owner);
    if (hold == state.holds.end() || !hold_is_live(hold->second, now))
        return lookup;
    KeepAwakeStatus status;
    if (hold->second)
        status.remaining_ms = std::max<uint64_t>(1, *hold->second - now);
    if (auto minutes = state.screens_idle.find(owner); minutes != state.screens_idle.end())
        status.screens_idle_min = minutes->second;
    status.suspended = state.on_battery.load() && lookup.stored && lookup.stored->ac_only;
    status.unavailable = !status.suspended && state.unavailable.load();
    if (lookup.stored)
        status.while_process = lookup.stored->while_process;
    status.opts = lookup.stored;
    lookup.status = status;
    return lookup;
}

void publish_keep_awake(KeepAwake& state, const std::string& owner)
{
    auto env = state.env();
    if (owner == SESSION_OWNER) {
        auto lookup = hold_status(state, owner);
        write_session_step(state, lookup);
        bool show = lookup.status && !lookup.status->suspended && lookup.stored && lookup.stored->tray_indicator;
        bool shown = state.indicator_shown.exchange(show);
        if (shown != show && !exit_sealed()) {
            std::string tooltip(PRODUCT_NAME);
            if (show) {
                auto text = texts::native_text(texts::native_locale(), texts::NativeText::KeepAwakeTooltip);
                tooltip = replace_all(std::string(text), "{app}", PRODUCT_NAME);
            }
            if (auto done = env->set_tooltip(tooltip); !done)
                log_warn(fmt::format("keep-awake: no pude pintar el tooltip del tray: {}", done.error()));
        }
    }
    env->emit_changed(owner);
}

bool keep_awake_hold_count(const KeepAwake& state)
{
    uint64_t now = state.now();
    HoldTable effective;
    {
        std::scoped_lock tables(state.holds_lock, state.options_lock);
        effective = effective_holds(state.holds, state.options, state.on_battery.load());
    }
    return std::any_of(effective.begin(), effective.end(), [&](const auto& entry) { return hold_is_live(entry.second, now); });
}

std::optional<uint64_t> screens_threshold(const KeepAwake& state)
{
    uint64_t now = state.now();
    std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
    return threshold_of(effective_holds(state.holds, state.options, state.on_battery.load()), state.screens_idle, now);
}

bool watcher_wait(KeepAwake& state, uint64_t seen, uint64_t seconds)
{
    if (exit_sealed())
        return false;
    auto env = state.env();
    if (env->wait)
        return env->wait(seen, seconds);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        std::unique_lock lock(state.watch_lock);
        if (state.watch_gen != seen)
            return false;
        state.watch_signal.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::seconds(60)));
        if (state.watch_gen != seen)
            return false;
        lock.unlock();
        if (exit_sealed())
            return false;
    }
}

tl::expected<void, std::string> keep_awake_on(KeepAwake& state, std::string_view owner_text, std::optional<uint64_t> seconds,
    std::optional<uint64_t> screens_idle_min, std::optional<HoldOpts> opts)
{
    std::string owner = TRY(validate_owner(owner_text));
    std::optional<std::optional<uint64_t>> previous_hold;
    std::optional<uint64_t> previous_screens;
    std::optional<HoldOpts> previous_opts;
    {
        std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
        if (auto found = state.holds.find(owner); found != state.holds.end())
            previous_hold = found->second;
        if (auto found = state.screens_idle.find(owner); found != state.screens_idle.end())
            previous_screens = found->second;
        if (auto found = state.options.find(owner); found != state.options.end())
            previous_opts = found->second;
    }
    TRY(set_hold(state, owner, seconds, screens_idle_min, std::move(opts)));
    auto applied = apply_holds(state);
    if (!applied) {
        {
            std::scoped_lock tables(state.holds_lock, state.screens_lock, state.options_lock);
            if (previous_hold)
                state.holds[owner] = *previous_hold;
            else
                state.holds.erase(owner);
            if (previous_screens)
                state.screens_idle[owner] = *previous_screens;
            else
                state.screens_idle.erase(owner);
            if (previous_opts)
                state.options[owner] = *previous_opts;
            else
                state.options.erase(owner);
        }
        if (auto again = apply_holds(state); !again)
            log_warn(fmt::format("keep-awake: tampoco pude restaurar tras fallar {}: {}", owner, again.error()));
    }
    start_keep_awake_watchers(state);
    publish_keep_awake(state, owner);
    return applied;
}

tl::expected<void, std::string> keep_awake_off(KeepAwake& state, std::string_view owner_text)
{
    std::string owner = TRY(validate_owner(owner_text));
    release_hold(state, owner);
    auto applied = apply_holds(state);
    start_keep_awake_watchers(state);
    publish_keep_awake(state, owner);
    return applied;
}

tl::expected<std::optional<KeepAwakeStatus>, std::string> keep_awake_status(const KeepAwake& state, std::string_view owner_text)
{
    std::string owner = TRY(validate_owner(owner_text));
    return hold_status(state, owner).status;
}

tl::expected<void, std::string> keep_awake_screens_off_now(KeepAwake& state, bool lock)
{
    auto env = state.env();
    // Each line is logged once the step is done, never for a step that failed.
    if (lock) {
        auto locked = env->screens ? env->screens->lock_session() : tl::unexpected(std::string("sin control de pantallas"));
        if (!locked) {
            log_warn(fmt::format("keep-awake: no pude bloquear la sesión: {}", locked.error()));
            return tl::unexpected(std::string("LockWorkStation falló"));
        }
        log_info("keep-awake: sesión bloqueada a mano (popup)");
    }
    auto off = env->screens ? env->screens->screens_off() : tl::unexpected(std::string("sin control de pantallas"));
    if (!off) {
        log_warn(fmt::format("keep-awake: no pude apagar las pantallas: {}", off.error()));
        return tl::unexpected(std::string("PostMessageW(SC_MONITORPOWER) falló"));
    }
    log_info("keep-awake: pantallas apagadas a mano (popup)");
    return {};
}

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
