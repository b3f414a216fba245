/*
 * Works out whether alerts should be toned down or held back, from a manual mode with a time limit
 * and from what window is in front. The settings and the last kind seen are process-wide atomics,
 * the manual mode sits behind its own lock, and presentation_state joins them into one answer. Two
 * timer chains keep this current: the watch pass asks the window source and notes changes, and the
 * auto-off check notices that manual mode ran out. Changes go through announce, which logs, emits
 * "presentation-changed", releases held alerts and rebuilds the tray. Loading the settings only
 * stores them.
 */
#include "alerts/presentation.h"

#include "alerts/alert.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/files.h"
#include "platform/front_window.h"

#include <fmt/format.h>

namespace alerts {

std::atomic<bool> AUTO_DETECT { false };
std::atomic<bool> DEFER_IN_GAMES { false };
// Kept when a query fails, and set back to Nothing once both settings are off.
std::atomic<PresentationKind> SEEN_KIND { PresentationKind::Nothing };
// Holds the front window value plus one, so that zero can mean that no query has succeeded yet.
std::atomic<uint64_t> LAST_SIGNAL { 0 };

namespace {

constexpr std::string_view PRESENTATION_TARGET = "desktop_lib::presentation";

// The instant manual mode was turned on. The innermost lock of all: the
// alert core computes the state while it holds its held-list lock.
std::mutex MANUAL_SINCE_LOCK;
// Read and written under MANUAL_SINCE_LOCK together with MANUAL_SINCE, whose value means something
// only while this is true.
bool MANUAL_ON = false;
uint64_t MANUAL_SINCE = 0;

// Under MANUAL_SINCE_LOCK: ends a manual mode that reached its limit.
void expire_manual_mode(uint64_t now)
{
    // A clock that went backwards counts as no time elapsed instead of wrapping to a huge number.
    // Reaching the limit exactly ends the mode, in step with the strict comparison in
    // presentation_state_of.
    if (MANUAL_ON && (now > MANUAL_SINCE ? now - MANUAL_SINCE : 0) >= PRESENTATION_MANUAL_LIMIT_MS)
        MANUAL_ON = false;
}

// Raised at every effective change of manual mode; an auto-off check of an
// older generation ends without a word.
std::mutex AUTO_OFF_GENERATION_LOCK;
uint64_t AUTO_OFF_GENERATION = 0;

PresentationKind in_front(PresentationKind kind)
{
    return kind == PresentationKind::Fullscreen || kind == PresentationKind::Game ? kind : PresentationKind::Nothing;
}

// Null when no watch is registered; callers must check.
std::shared_ptr<PresentationWatch> watch_of(host::App& app)
{
    return app.state().get<PresentationWatch>();
}

// Steps shared by every announcement: log, emit, release, tray.
void announce(host::App& app)
{
    auto state = presentation_state(app);
    host::log_info(PRESENTATION_TARGET,
        fmt::format("presentación: manual={} auto={} (auto_detect={}) visto={} retiene={} → degrada={}", state.manual, state.automatic,
            state.auto_detect, presentation_kind_log_text(state.seen), state.defers, state.on));
    app.events().emit("presentation-changed", to_json(state));
    release_held_alerts(app);
    // Once the exit is sealed the tray is left alone, though the event and the release above have
    // still gone out.
    if (base::EXIT_SEALED.load())
        return;
    if (auto watch = watch_of(app)) {
        std::function<void(host::App&)> rebuild;
        {
            // The function is copied under the lock and called after it is released, so the
            // rebuild may itself use the watch's lock.
            std::lock_guard lock(watch->lock);
            rebuild = watch->rebuild_tray;
        }
        if (rebuild)
            rebuild(app);
    }
}

// One look at the front window. It announces only when the kind differs from the previous pass, so
// a game that stays in front is reported once.
void watch_pass(host::App& app, PresentationWatch& watch)
{
    std::shared_ptr<platform::FrontWindowSource> source;
    std::function<size_t()> own_fullscreen;
    PresentationKind previous;
    uint64_t logged;
    {
        // Taken as copies so that the window query and the widget count run without the lock.
        std::lock_guard lock(watch.lock);
        source = watch.source;
        own_fullscreen = watch.own_fullscreen_widgets;
        previous = watch.previous;
        logged = watch.logged;
    }
    // With both settings off the window source is not asked. The exchange makes the forgetting of
    // an earlier kind, and its announcement, happen once rather than at every pass.
    if (!AUTO_DETECT.load() && !DEFER_IN_GAMES.load()) {
        if (SEEN_KIND.exchange(PresentationKind::Nothing) != PresentationKind::Nothing) {
            {
                std::lock_guard lock(watch.lock);
                // Without this reset, a game still in front when detection is turned on again
                // would look unchanged and go unannounced.
                watch.previous = PresentationKind::Nothing;
            }
            announce(app);
        }
        return;
    }
    if (source) {
        // A query without an answer leaves the last kind and signal standing, so a passing failure
        // does not end the presentation state.
        if (auto front = source->query()) {
            uint64_t signal = static_cast<uint64_t>(*front);
            LAST_SIGNAL.store(signal + 1);
            size_t own = own_fullscreen ? own_fullscreen() : 0;
            SEEN_KIND.store(kind_of_front_window(*front, own));
        }
    }
    PresentationKind kind = in_front(SEEN_KIND.load());
    uint64_t signal = LAST_SIGNAL.load();
    // Logs a signal only when it differs from the last one logged. Both values carry the added
    // one, which the message takes off again.
    if (signal != 0 && signal != logged) {
        host::log_info(PRESENTATION_TARGET,
            fmt::format("presentación: señal del sistema = {:#x} → visto={}", signal - 1, presentation_kind_log_text(kind)));
        std::lock_guard lock(watch.lock);
        watch.logged = signal;
    }
    if (kind == previous)
        return;
    host::log_info(PRESENTATION_TARGET,
        fmt::format("presentación: la heurística pasó de {} a {}", presentation_kind_log_text(previous), presentation_kind_log_text(kind)));
    {
        std::lock_guard lock(watch.lock);
        // Stored before the announcement, so the next pass compares against the kind already
        // reported.
        watch.previous = kind;
    }
    announce(app);
}

// The chain holds the watch only weakly and ends when the watch is gone or the exit is sealed. The
// next pass is armed after the current one is done, so passes of one chain do not overlap.
void schedule_watch_pass(host::App& app, std::weak_ptr<PresentationWatch> weak)
{
    app.after(PRESENTATION_WATCH_PERIOD, [&app, weak] {
        auto watch = weak.lock();
        if (!watch || base::EXIT_SEALED.load())
            return;
        watch_pass(app, *watch);
        schedule_watch_pass(app, weak);
    });
}

// Repeats while manual mode lasts and announces its end. Any call of presentation_state may have
// switched an expired mode off already, but without telling anyone; this check does. A change made
// by hand raises the generation, so the pending check ends silently.
void schedule_auto_off_check(host::App& app, uint64_t generation)
{
    app.after(PRESENTATION_AUTO_OFF_PERIOD, [&app, generation] {
        {
            std::lock_guard lock(AUTO_OFF_GENERATION_LOCK);
            if (AUTO_OFF_GENERATION != generation)
                return;
        }
        if (presentation_state(app).manual) {
            schedule_auto_off_check(app, generation);
            return;
        }
        host::log_info(PRESENTATION_TARGET, "presentación: el modo se apagó solo (auto-off a las 2h)");
        emit_presentation_changed(app);
    });
}

// Setting the value it already has answers false and announces nothing.
bool swap_setting(host::App& app, std::atomic<bool>& setting, bool on)
{
    if (setting.exchange(on) == on)
        return false;
    emit_presentation_changed(app);
    return true;
}

} // namespace

std::string_view presentation_kind_text(PresentationKind kind)
{
    switch (kind) {
    case PresentationKind::Fullscreen:
        return "fullscreen";
    case PresentationKind::Game:
        return "game";
    default:
        return "nothing";
    }
}

// Wording for the log only; the JSON uses presentation_kind_text.
std::string_view presentation_kind_log_text(PresentationKind kind)
{
    switch (kind) {
    case PresentationKind::Fullscreen:
        return "Fullscreen";
    case PresentationKind::Game:
        return "Game";
    default:
        return "Nothing";
    }
}

base::Json to_json(const PresentationState& state)
{
    base::Json json = base::Json::object();
    json["manual"] = state.manual;
    json["auto"] = state.automatic;
    json["on"] = state.on;
    json["manual_left_ms"] = state.manual_left_ms;
    json["auto_detect"] = state.auto_detect;
    json["seen"] = presentation_kind_text(state.seen);
    json["defer_in_games"] = state.defer_in_games;
    json["defers"] = state.defers;
    return json;
}

// A pure calculation on the values given. With only defer_in_games on, a game sets automatic, on
// and defers, while a plain fullscreen window sets none of them. With only auto_detect on, both
// set automatic and on, but defers stays false.
PresentationState presentation_state_of(
    std::optional<uint64_t> manual_since, uint64_t now, bool auto_detect, bool defer_in_games, PresentationKind seen)
{
    PresentationState state;
    state.seen = in_front(seen);
    state.auto_detect = auto_detect;
    state.defer_in_games = defer_in_games;
    if (manual_since) {
        uint64_t elapsed = now > *manual_since ? now - *manual_since : 0;
        state.manual = elapsed < PRESENTATION_MANUAL_LIMIT_MS;
        state.manual_left_ms = state.manual ? PRESENTATION_MANUAL_LIMIT_MS - elapsed : 0;
    }
    bool game = state.seen == PresentationKind::Game;
    state.automatic = (auto_detect && state.seen != PresentationKind::Nothing) || (defer_in_games && game);
    state.on = state.manual || state.automatic;
    state.defers = defer_in_games && game;
    return state;
}

PresentationKind kind_of_front_window(platform::FrontWindow front, size_t own_fullscreen_widgets)
{
    // A fullscreen widget of the application itself must not count as a presentation, so it
    // overrides whatever the system reports.
    if (own_fullscreen_widgets > 0)
        return PresentationKind::Nothing;
    switch (front) {
    case platform::FrontWindow::Fullscreen:
        return PresentationKind::Fullscreen;
    case platform::FrontWindow::Game:
        return PresentationKind::Game;
    default:
        return PresentationKind::Nothing;
    }
}

// A missing text, an unreadable one or a value that is not a boolean all count as off.
bool read_presentation_flag(std::optional<std::string_view> device_json, std::string_view key)
{
    if (!device_json)
        return false;
    return parse_device_flag(*device_json, key).value_or(false);
}

// More than a read: it also ends a manual mode that reached its limit. It takes MANUAL_SINCE_LOCK,
// so it must not be called with that lock held.
PresentationState presentation_state(host::App& app)
{
    uint64_t now = app.clock().now_ms();
    std::optional<uint64_t> since;
    {
        std::lock_guard lock(MANUAL_SINCE_LOCK);
        expire_manual_mode(now);
        if (MANUAL_ON)
            since = MANUAL_SINCE;
    }
    return presentation_state_of(since, now, AUTO_DETECT.load(), DEFER_IN_GAMES.load(), SEEN_KIND.load());
}

void set_presentation_manual(host::App& app, bool on)
{
    {
        std::lock_guard lock(MANUAL_SINCE_LOCK);
        // A manual mode past its limit counts as off, so turning it on starts it anew.
        uint64_t now = app.clock().now_ms();
        expire_manual_mode(now);
        // Turning on a mode that is already on returns here, so its start time stays and the limit
        // is not extended.
        if (on == MANUAL_ON)
            return;
        MANUAL_ON = on;
        MANUAL_SINCE = now;
    }
    uint64_t generation;
    {
        // Raised for turning off as well, which retires the check that the earlier turning on had
        // armed.
        std::lock_guard lock(AUTO_OFF_GENERATION_LOCK);
        generation = ++AUTO_OFF_GENERATION;
    }
    if (on)
        schedule_auto_off_check(app, generation);
    // Called with both locks released, because the announcement computes the state and takes
    // MANUAL_SINCE_LOCK again.
    emit_presentation_changed(app);
}

bool set_presentation_auto_detect(host::App& app, bool on)
{
    return swap_setting(app, AUTO_DETECT, on);
}

bool set_defer_alerts_in_games(host::App& app, bool on)
{
    return swap_setting(app, DEFER_IN_GAMES, on);
}

void emit_presentation_changed(host::App& app)
{
    announce(app);
}

// Stores both settings without announcing a change, unlike the setters above. Without a config
// folder, both are off.
void load_presentation_settings(host::App& app, const std::optional<std::filesystem::path>& config_folder)
{
    (void)app;
    auto read = [&](std::string_view key) {
        if (!config_folder)
            return false;
        auto text = platform::read_file_bytes(*config_folder / "device.json");
        return read_presentation_flag(text ? std::optional<std::string_view>(*text) : std::nullopt, key);
    };
    bool automatic = read("presentationAutoDetect");
    bool games = read("deferAlertsInGames");
    AUTO_DETECT.store(automatic);
    DEFER_IN_GAMES.store(games);
    host::log_info(PRESENTATION_TARGET,
        fmt::format("presentación: auto-detección {} · retener avisos en juegos {}", automatic ? "prendida" : "apagada",
            games ? "prendido" : "apagado"));
}

void apply_alerts_on_all_screens(host::App& app, const std::optional<std::filesystem::path>& config_folder)
{
    std::optional<bool> stored;
    if (config_folder) {
        if (auto text = platform::read_file_bytes(*config_folder / "device.json"))
            stored = parse_device_flag(*text, "alertsOnAllScreens");
    }
    // Defaults to on when the setting is absent or unreadable, unlike the presentation flags,
    // which default to off.
    bool on = stored.value_or(true);
    if (auto state = app.state().get<AlertState>())
        state->all_screens.store(on, std::memory_order_relaxed);
    host::log_info("desktop_lib::alert",
        fmt::format("alert: avisos en todas las pantallas {} ({} monitor(es) ahora)", on ? "prendido" : "apagado", app.monitors().size()));
}

void start_presentation_watcher(host::App& app)
{
    auto watch = watch_of(app);
    if (!watch) {
        host::log_error(PRESENTATION_TARGET, "presentación: PresentationWatch no está registrado; no hay vigilancia");
        return;
    }
    {
        std::lock_guard lock(watch->lock);
        // Exchanged under the lock, so a repeated call cannot start a second chain.
        if (std::exchange(watch->started, true))
            return;
    }
    // The first look comes one watch period from now, not at once.
    schedule_watch_pass(app, watch);
}

} // namespace alerts
