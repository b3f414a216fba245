// Keep-awake's hold operations: setting, releasing and applying holds, their status and the command bodies.
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/power_requests.h"
#include "platform/screens.h"
#include "power/keepawake.h"
#include "power/keepawake_internal.h"
#include "power/keepawake_session.h"
#include "texts/native_text.h"

#include <algorithm>
#include <fmt/format.h>

namespace power {

namespace {

constexpr auto WORKER_TICK = std::chrono::seconds(2);
constexpr std::string_view PRODUCT_NAME = "Quorvantel Trovane";

bool any_option(const HoldOpts& opts)
{
    return opts.ac_only || opts.lock_on_screens_off || opts.remember || opts.tray_indicator || opts.while_process.has_value();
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

} // namespace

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
        std::lock_guard published(state.session_lock);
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

} // namespace power
