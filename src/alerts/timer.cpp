#include "alerts/timer.h"

#include "alerts/notifications.h"
#include "alerts/ringer.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "texts/native_text.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <memory>

namespace alerts {

std::atomic<bool> TIMER_CHIME_PENDING { false };
std::atomic<bool> TIMER_OWNS_TRAY { false };

namespace {

constexpr std::string_view TIMER_TARGET = "desktop_lib::timer";

// What a countdown carries of its timer; it never reads them back from the list.
struct Countdown {
    uint64_t id = 0;
    uint64_t ends_at = 0;
    std::string label;
    bool notify = false;
    std::optional<std::string> mute_reason;
};

bool is_done(const TimerEntry& entry)
{
    return entry.status == TimerStatus::Done;
}

bool is_running(const TimerEntry& entry)
{
    return entry.status == TimerStatus::Running;
}

// Under the lock: drops the finished timers; answers whether any went.
bool drop_done(TimerState& state)
{
    auto kept = std::remove_if(state.timers.begin(), state.timers.end(), is_done);
    if (kept == state.timers.end())
        return false;
    state.timers.erase(kept, state.timers.end());
    state.rev += 1;
    return true;
}

TimerList copy_list(const TimerState& state)
{
    return TimerList { state.timers, state.rev };
}

void announce(host::App& app, const TimerList& list)
{
    app.events().emit("timer-changed", base::to_json(list));
}

// Runs a tray step on the event loop, unless the exit is sealed.
void on_loop(host::App& app, std::function<void()> work)
{
    if (base::EXIT_SEALED.load())
        return;
    if (app.loop().is_loop_thread()) {
        work();
        return;
    }
    (void)app.loop().post(std::move(work));
}

void set_base_icon(host::App& app, const TimerState& state, bool attention)
{
    if (state.tray.set_base_icon)
        on_loop(app, [&state, attention] { state.tray.set_base_icon(attention); });
}

void set_title(host::App& app, const TimerState& state, std::string title)
{
    if (state.tray.set_title)
        on_loop(app, [&state, title = std::move(title)] { state.tray.set_title(title); });
}

std::shared_ptr<TimerState> timers_of(host::App& app)
{
    return app.state().get<TimerState>();
}

// The title task runs on the event loop and reads ownership and the chime
// when it runs: only the timer that ends first draws.
void post_timer_title(host::App& app, uint64_t id, std::string title)
{
    if (base::EXIT_SEALED.load())
        return;
    (void)app.loop().post([&app, id, title = std::move(title)] {
        auto state = timers_of(app);
        if (!state || !state->tray.set_title_badge)
            return;
        if (timer_owns_tray(app, id) && !TIMER_CHIME_PENDING.load())
            state->tray.set_title_badge(title);
    });
}

void zero_sequence(host::App& app, TimerState& state, const Countdown& countdown)
{
    TimerList list;
    {
        std::lock_guard lock(state.lock);
        auto found
            = std::find_if(state.timers.begin(), state.timers.end(), [&](const TimerEntry& entry) { return entry.id == countdown.id; });
        if (found == state.timers.end() || is_done(*found))
            return;
        found->status = TimerStatus::Done;
        state.rev += 1;
        list = copy_list(state);
    }

    auto [title, body] = timer_notice(texts::native_locale(), countdown.label);
    if (countdown.notify)
        deliver_notification(app, "timer", title, body);
    else
        emit_suppressed_notice(app, "timer", title, body, countdown.mute_reason.value_or("muted"));

    {
        std::lock_guard lock(state.lock);
        bool present
            = std::any_of(state.timers.begin(), state.timers.end(), [&](const TimerEntry& entry) { return entry.id == countdown.id; });
        if (!present) {
            host::log_info(TIMER_TARGET, "timer: lo descartaron entre el disparo y el sonido — no suena");
            return;
        }
        // The one place that takes the ringer's lock under ours.
        ring_alarm(app, TIMER_RING_ID, TIMER_SOUND, TIMER_RING_CEILING_MS);
    }
    TIMER_CHIME_PENDING.store(true);
    set_base_icon(app, state, true);
    set_title(app, state, countdown.label.empty() ? "0:00" : countdown.label);
    announce(app, list);
}

// One tick of a countdown, on the clock; the next is scheduled so that it
// comes just as the time left reaches a whole second.
void tick(host::App& app, std::shared_ptr<const Countdown> countdown)
{
    if (base::EXIT_SEALED.load())
        return;
    if (!timer_active(app, countdown->id))
        return;
    uint64_t now = app.clock().now_ms();
    if (now >= countdown->ends_at) {
        if (auto state = timers_of(app))
            zero_sequence(app, *state, *countdown);
        return;
    }
    uint64_t remaining = countdown->ends_at - now;
    post_timer_title(app, countdown->id, countdown_title(remaining));
    app.after(std::chrono::milliseconds(next_tick_delay_ms(remaining)), [&app, countdown] { tick(app, countdown); });
}

} // namespace

std::string countdown_title(uint64_t remaining_ms)
{
    uint64_t seconds = remaining_ms / 1000 + (remaining_ms % 1000 != 0 ? 1 : 0);
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

uint64_t next_tick_delay_ms(uint64_t remaining_ms)
{
    if (remaining_ms == 0)
        return 1;
    return (remaining_ms - 1) % 1000 + 1;
}

std::pair<std::string, std::string> timer_notice(uint8_t locale, const std::string& label)
{
    std::string title(texts::native_text(locale, texts::NativeText::TimerTitle));
    if (label.empty())
        return { title, std::string(texts::native_text(locale, texts::NativeText::TimerDone)) };
    return { title, locale == texts::LOCALE_SPANISH ? "¡" + label + "!" : label + "!" };
}

tl::expected<uint64_t, std::string> start_timer(host::App& app, TimerState& state, TimerStart start)
{
    stop_ringing(app, TIMER_RING_ID);
    auto countdown = std::make_shared<Countdown>();
    TimerList list;
    {
        std::lock_guard lock(state.lock);
        drop_done(state);
        uint64_t now = app.clock().now_ms();
        uint64_t ends_at = start.ms > std::numeric_limits<uint64_t>::max() - now ? std::numeric_limits<uint64_t>::max() : now + start.ms;
        if (state.timers.size() >= MAX_TIMERS)
            return tl::unexpected(fmt::format("too many timers (max {})", MAX_TIMERS));
        uint64_t id = ++state.last_id;
        state.timers.push_back(TimerEntry { id, TimerStatus::Running, start.label, ends_at, start.ms });
        state.rev += 1;
        list = copy_list(state);
        *countdown = Countdown { id, ends_at, std::move(start.label), start.notify, std::move(start.mute_reason) };
    }
    set_base_icon(app, state, false);
    TIMER_CHIME_PENDING.store(false);
    TIMER_OWNS_TRAY.store(true);
    announce(app, list);
    // The first tick comes at once, so the tray shows the full duration.
    app.after(std::chrono::milliseconds(0), [&app, countdown = std::shared_ptr<const Countdown>(countdown)] { tick(app, countdown); });
    return countdown->id;
}

TimerList timer_state(const TimerState& state)
{
    std::lock_guard lock(state.lock);
    return copy_list(state);
}

void cancel_timer(host::App& app, TimerState& state, std::optional<uint64_t> id)
{
    std::optional<TimerList> changed;
    bool no_running = true;
    bool no_done = true;
    {
        std::lock_guard lock(state.lock);
        size_t before = state.timers.size();
        if (id)
            std::erase_if(state.timers, [&](const TimerEntry& entry) { return entry.id == *id; });
        else
            state.timers.clear();
        if (state.timers.size() != before) {
            state.rev += 1;
            changed = copy_list(state);
        }
        no_running = std::none_of(state.timers.begin(), state.timers.end(), is_running);
        no_done = std::none_of(state.timers.begin(), state.timers.end(), is_done);
    }
    if (no_done) {
        stop_ringing(app, TIMER_RING_ID);
        set_base_icon(app, state, false);
        TIMER_CHIME_PENDING.store(false);
        if (no_running) {
            TIMER_OWNS_TRAY.store(false);
            set_title(app, state, "");
        }
    } else if (no_running) {
        TIMER_OWNS_TRAY.store(false);
    }
    if (changed)
        announce(app, *changed);
}

void emit_timer_changed(host::App& app)
{
    auto state = timers_of(app);
    if (!state)
        return;
    std::optional<TimerList> changed;
    {
        std::lock_guard lock(state->lock);
        if (drop_done(*state))
            changed = copy_list(*state);
        if (!state->timers.empty())
            TIMER_OWNS_TRAY.store(true);
    }
    if (changed)
        announce(app, *changed);
}

bool timer_running(host::App& app)
{
    auto state = timers_of(app);
    if (!state)
        return false;
    std::lock_guard lock(state->lock);
    return std::any_of(state->timers.begin(), state->timers.end(), is_running);
}

bool timer_active(host::App& app, uint64_t id)
{
    auto state = timers_of(app);
    if (!state)
        return false;
    std::lock_guard lock(state->lock);
    return std::any_of(
        state->timers.begin(), state->timers.end(), [id](const TimerEntry& entry) { return entry.id == id && is_running(entry); });
}

bool timer_owns_tray(host::App& app, uint64_t id)
{
    auto state = timers_of(app);
    if (!state)
        return false;
    std::lock_guard lock(state->lock);
    const TimerEntry* first = nullptr;
    for (const auto& entry : state->timers) {
        if (!is_running(entry))
            continue;
        if (!first || entry.ends_at < first->ends_at || (entry.ends_at == first->ends_at && entry.id < first->id))
            first = &entry;
    }
    return first && first->id == id;
}

} // namespace alerts
