/*
 * Keeps the list of alerts on screen and the list held back while presentation mode defers, and
 * tells listeners and windows when they change. A raised alert gets its flags, is trimmed and
 * announced, then is either held or made live; releasing held alerts sends them down that same
 * live path. Dismissal, whether by a caller or a timer, clears both lists, the ring and the timer
 * token. Window updates are gathered into one task on the event loop. Each list has its own lock,
 * and code needing both at once takes live_lock before held_lock.
 */
#include "alerts/alert.h"

#include "alerts/notifications.h"
#include "alerts/ringer.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"

#include <algorithm>
#include <fmt/format.h>

namespace alerts {

namespace {

constexpr std::string_view ALERT_TARGET = "desktop_lib::alert";

// Shared ownership keeps the state valid for the whole call. A null answer is already logged here,
// so callers just return a neutral value.
std::shared_ptr<AlertState> state_of(host::App& app)
{
    auto state = app.state().get<AlertState>();
    if (!state)
        host::log_error(ALERT_TARGET, "alert: AlertState no está registrado");
    return state;
}

// An unset callback yields a default PresentationState, which counts as the mode being off.
PresentationState presentation_of(const AlertState& state)
{
    return state.presentation ? state.presentation() : PresentationState {};
}

// The separator goes before every text but the first, so "a" and "b" with "," give "a,b" and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts, std::string_view separator)
{
    std::string out;
    for (size_t index = 0; index < texts.size(); ++index)
        out += (index ? std::string(separator) : "") + texts[index];
    return out;
}

void emit_gone(host::App& app, const std::string& id, const std::string& reason)
{
    Json payload = Json::object();
    payload["id"] = id;
    payload["reason"] = reason;
    app.events().emit("alert-gone", payload);
}

// Puts a record into `live` in place of the alerts it replaces and arms its auto-dismiss.
void go_live(host::App& app, AlertState& state, AlertItem record)
{
    std::vector<std::string> replaced;
    std::vector<std::string> overflow;
    {
        // The replaced ids are collected before the erase, because their events go out later. The
        // record is appended last, which keeps `live` ordered from oldest to newest; the overflow
        // trim and the fallback notification both rely on that.
        std::lock_guard lock(state.live_lock);
        for (const auto& existing : state.live) {
            if (replaces_alert(existing, record))
                replaced.push_back(existing.id);
        }
        std::erase_if(state.live, [&](const AlertItem& existing) { return replaces_alert(existing, record); });
        state.live.push_back(record);
        // With 32 live alerts and one more that replaces none, the list reaches 33 and the front
        // one leaves. The new record sits at the back, so it is not the one trimmed.
        while (state.live.size() > MAX_LIVE_ALERTS) {
            overflow.push_back(state.live.front().id);
            state.live.erase(state.live.begin());
        }
    }
    // Timers and events are handled after live_lock is released, since a listener that asks for
    // the alert list would need that lock. When the record replaces its own id, no cancel is
    // needed here: the registration at the end of this function supersedes the old timer.
    for (const auto& id : replaced) {
        if (id != record.id)
            spawn_alert_auto_dismiss(app, id, 0);
        emit_gone(app, id, "replaced");
    }
    if (!overflow.empty())
        host::log_warn(
            ALERT_TARGET, fmt::format("alert: más de {} avisos a la vez — salen los {} más viejos", MAX_LIVE_ALERTS, overflow.size()));
    for (const auto& id : overflow) {
        spawn_alert_auto_dismiss(app, id, 0);
        stop_ringing(app, id);
        emit_gone(app, id, "overflow");
    }
    spawn_alert_auto_dismiss(app, record.id, record.auto_ms);
}

void sync_now(host::App& app, AlertState& state)
{
    // Cleared before the list is read, so a change that lands during this sync posts another one
    // instead of being lost.
    state.sync_pending.store(false);
    app.events().emit("alert-changed", to_json(alert_list(app)));
    // During exit the listeners still get the list, but no window is opened or updated.
    if (base::EXIT_SEALED.load()) {
        host::log_info(ALERT_TARGET, "alert: la app se está cerrando, no abro/actualizo ventanas de aviso");
        return;
    }
    if (state.sync_windows)
        state.sync_windows(app);
}

} // namespace

// Returns the flags after any presentation downgrade, even when the alert ends up held. Without a
// registered state nothing is shown and the plain effective flags come back.
AlertFlags show_alert(host::App& app, AlertItem item)
{
    auto state = state_of(app);
    AlertFlags undowngraded = effective_flags(item.sticky, item.blocking, item.omega);
    if (!state)
        return undowngraded;
    AlertFlags flags = downgrade_for_presentation(undowngraded, presentation_of(*state).on);
    if (flags != undowngraded)
        host::log_info(ALERT_TARGET, fmt::format("alert: «{}» sale DEGRADADA por el modo presentación (bloquea → insiste)", item.body));
    if (item.actions.size() > MAX_ALERT_ACTIONS)
        host::log_warn(ALERT_TARGET,
            fmt::format("alert: «{}» pidió {} acciones, se recortan a {}", item.body, item.actions.size(), MAX_ALERT_ACTIONS));
    if (flags.omega && item.auto_ms > 0)
        host::log_info(ALERT_TARGET, fmt::format("alert: «{}» es omega: se queda hasta que lo acepten, sin auto-descarte", item.body));
    // `item` is moved from here, so the checks that compare the raiser's request with the limits
    // must stay above this line.
    AlertItem record = prepared_alert(std::move(item), flags);
    host::log_info(ALERT_TARGET,
        fmt::format("alert: show «{}» sticky={} bloquea={} acciones=[{}] menus=[{}] round={}", record.body, flags.sticky, flags.blocking,
            joined(record.actions, ","), joined(describe_alert_menus(record.menus), ","), record.round));
    // The notice goes out before the hold decision, so a held alert is announced when raised and
    // not again on release. The id "preview" is left out.
    if (record.id != "preview")
        emit_alert_notice(
            app, record.source, record.title, record.body, std::string(level_word(flags)), record.away, record.due_ms, record.id);

    {
        // The mode is read and the alert stored under one lock, as release_held_alerts does with
        // its own check and swap. Otherwise an alert could be added just after the release emptied
        // the list and stay stuck there.
        std::unique_lock held_lock(state->held_lock);
        auto presentation = presentation_of(*state);
        if (presentation.defers && !flags.omega) {
            std::erase_if(state->held, [&](const AlertItem& existing) { return replaces_alert(existing, record); });
            AlertItem held = record;
            // The flags from before the downgrade are kept, because release works them out again
            // from the mode at that moment. A blocking alert held now can thus still come out
            // blocking if the mode is off by then.
            held.sticky = undowngraded.sticky;
            held.blocking = undowngraded.blocking;
            held.omega_hold_s = 0;
            state->held.push_back(std::move(held));
            held_lock.unlock();
            host::log_info(ALERT_TARGET,
                fmt::format("alert: «{}» queda RETENIDO (hay un juego a pantalla completa) — sale cuando termine", record.body));
            // A zero time cancels a timer still running under this id. The record keeps its
            // auto_ms, so its countdown starts when it goes live, not while it is hidden.
            spawn_alert_auto_dismiss(app, record.id, 0);
            return flags;
        }
    }
    go_live(app, *state, std::move(record));
    emit_alert_changed(app);
    return flags;
}

void release_held_alerts(host::App& app)
{
    auto state = state_of(app);
    if (!state)
        return;
    std::vector<AlertItem> released;
    {
        std::lock_guard lock(state->held_lock);
        // Returning here leaves the held list untouched for a later call.
        if (presentation_of(*state).defers)
            return;
        released.swap(state->held);
    }
    if (released.empty())
        return;
    host::log_info(ALERT_TARGET, fmt::format("alert: suelto {} aviso(s) retenido(s) — se terminó el juego", released.size()));
    // The mode can still be on although it no longer defers, so each alert is downgraded afresh
    // before it goes live.
    bool presentation_on = presentation_of(*state).on;
    for (auto& alert : released) {
        AlertFlags undowngraded = effective_flags(alert.sticky, alert.blocking, alert.omega);
        AlertFlags flags = downgrade_for_presentation(undowngraded, presentation_on);
        if (flags != undowngraded)
            host::log_info(ALERT_TARGET, fmt::format("alert: «{}» sale DEGRADADO al soltarse (el modo sigue prendido)", alert.body));
        alert.sticky = flags.sticky;
        alert.blocking = flags.blocking;
        alert.omega_hold_s = flags.omega ? OMEGA_HOLD_S : 0;
        go_live(app, *state, std::move(alert));
    }
    // One change notice covers the whole batch, after the alerts have gone live in the order they
    // were held.
    emit_alert_changed(app);
}

// Works for a live or a held alert. An unknown id removes nothing, yet the "alert-gone" and change
// events are still sent.
void dismiss_alert(host::App& app, const std::string& id, const std::string& reason)
{
    auto state = state_of(app);
    if (!state)
        return;
    host::log_info(ALERT_TARGET, fmt::format("alert: remove({}) motivo={}", id, reason));
    {
        std::lock_guard lock(state->held_lock);
        std::erase_if(state->held, [&](const AlertItem& alert) { return alert.id == id; });
    }
    // The two lists are checked under their locks in turn, so held_lock is not taken while
    // live_lock is held. A remaining held alert is enough to keep silence_alarm from being called.
    bool none_left = false;
    {
        std::lock_guard lock(state->live_lock);
        std::erase_if(state->live, [&](const AlertItem& alert) { return alert.id == id; });
        none_left = state->live.empty();
    }
    {
        std::lock_guard lock(state->held_lock);
        none_left = none_left && state->held.empty();
    }
    stop_ringing(app, id);
    // A ring whose alert is gone has nothing left to announce.
    if (none_left)
        silence_alarm(app);
    {
        // Without its token, a timer still pending for this id finds no entry and does nothing.
        std::lock_guard lock(state->auto_dismiss_lock);
        state->auto_dismiss_tokens.erase(id);
    }
    emit_gone(app, id, reason);
    emit_alert_changed(app);
}

void emit_alert_changed(host::App& app)
{
    auto state = state_of(app);
    if (!state)
        return;
    // Once exit is sealed the sync runs directly on the calling thread, without posting to the
    // loop.
    if (base::EXIT_SEALED.load()) {
        sync_now(app, *state);
        return;
    }
    // A burst of changes posts one re-sync; it announces the list of its own moment.
    if (state->sync_pending.exchange(true))
        return;
    // The posted task holds only a weak reference, so it does not prolong the state's life; `app`
    // is captured by reference and must outlive the task.
    std::weak_ptr<AlertState> weak = state;
    bool posted = app.loop().post([&app, weak] {
        if (auto alive = weak.lock())
            sync_now(app, *alive);
    });
    // The pending mark is taken back, or later changes would be skipped as already covered. The
    // list is still emitted, and a desktop notification stands in for the windows.
    if (!posted) {
        state->sync_pending.store(false);
        app.events().emit("alert-changed", to_json(alert_list(app)));
        host::log_warn(ALERT_TARGET, "alert: no se pudo saltar al main thread: el bucle de eventos ya no recibe trabajo");
        send_os_notification_fallback(app);
    }
}

// Registering again replaces the id's token, which is how older timers are cancelled. An alert
// shown with 5000 ms gets token 1; shown again 3 s later it gets token 2, so the first timer finds
// a mismatch at 5 s and the second dismisses it at 8 s. A zero time only cancels.
void spawn_alert_auto_dismiss(host::App& app, const std::string& id, uint64_t auto_ms)
{
    auto state = state_of(app);
    if (!state)
        return;
    uint64_t token = state->next_token.fetch_add(1) + 1;
    {
        std::lock_guard lock(state->auto_dismiss_lock);
        state->auto_dismiss_tokens[id] = token;
    }
    if (auto_ms == 0)
        return;
    std::weak_ptr<AlertState> weak = state;
    app.after(std::chrono::milliseconds(auto_ms), [&app, weak, id, auto_ms, token] {
        auto alive = weak.lock();
        if (!alive || base::EXIT_SEALED.load())
            return;
        {
            // The lock must be released before dismiss_alert is called, because that function
            // takes it again and std::mutex is not recursive.
            std::lock_guard lock(alive->auto_dismiss_lock);
            auto found = alive->auto_dismiss_tokens.find(id);
            if (found == alive->auto_dismiss_tokens.end() || found->second != token)
                return;
        }
        host::log_info(ALERT_TARGET, fmt::format("alert: auto-descarte de {} a los {}ms (deadline NATIVO) motivo=auto", id, auto_ms));
        dismiss_alert(app, id, "auto");
    });
}

// Returns a copy of the live alerts, without the held ones, so callers can walk it with no lock.
std::vector<AlertItem> alert_list(host::App& app)
{
    auto state = state_of(app);
    if (!state)
        return {};
    std::lock_guard lock(state->live_lock);
    return state->live;
}

size_t alert_live_count(host::App& app)
{
    auto state = state_of(app);
    if (!state)
        return 0;
    // Both locks are held together so that the sum describes one moment. Code elsewhere must not
    // take live_lock while holding held_lock, or the two could deadlock.
    std::lock_guard live(state->live_lock);
    std::lock_guard held(state->held_lock);
    return state->live.size() + state->held.size();
}

bool send_os_notification_fallback(host::App& app)
{
    auto state = state_of(app);
    if (!state)
        return false;
    std::optional<std::pair<std::string, std::string>> chosen;
    {
        std::lock_guard lock(state->live_lock);
        // Walks from the newest alert back and skips those without a fallback title. The texts are
        // copied so the notification is sent after the lock is released.
        for (auto alert = state->live.rbegin(); alert != state->live.rend(); ++alert) {
            if (alert->notify_fallback) {
                chosen.emplace(*alert->notify_fallback, alert->body);
                break;
            }
        }
    }
    if (!chosen)
        return false;
    host::log_info(
        ALERT_TARGET, fmt::format("alert: mando la notificación del SO como FALLBACK («{}») — no hubo aviso visual", chosen->second));
    show_fallback_notification(app, chosen->first, chosen->second);
    return true;
}

void notify_in_place_of_window(host::App& app, const AlertItem& alert)
{
    std::string title = alert.notify_fallback ? *alert.notify_fallback : alert.title;
    // An empty title, including an empty fallback title, gives way to the source name.
    if (title.empty())
        title = alert.source;
    host::log_info(
        ALERT_TARGET, fmt::format("alert: mando la notificación del SO como FALLBACK («{}») — no hubo aviso visual", alert.body));
    show_fallback_notification(app, title, alert.body);
}

// For a label with no entry, passing 3 stores 3 and answers 0; passing 0 next erases the entry and
// answers 3.
uint32_t set_alert_dropdown_rows(host::App& app, const std::string& label, uint32_t rows)
{
    auto state = state_of(app);
    if (!state)
        return 0;
    std::lock_guard lock(state->windows.lock);
    auto& book = state->windows.dropdown_rows;
    auto found = book.find(label);
    uint32_t previous = found == book.end() ? 0 : found->second;
    if (rows > 0)
        book[label] = rows;
    else if (found != book.end())
        book.erase(found);
    return previous;
}

uint32_t alert_dropdown_rows(host::App& app, const std::string& label)
{
    auto state = state_of(app);
    if (!state)
        return 0;
    std::lock_guard lock(state->windows.lock);
    auto found = state->windows.dropdown_rows.find(label);
    return found == state->windows.dropdown_rows.end() ? 0 : found->second;
}

void set_alerts_on_all_screens(host::App& app, bool on)
{
    if (auto state = state_of(app))
        state->all_screens.store(on, std::memory_order_relaxed);
    host::log_info(ALERT_TARGET, fmt::format("alert: avisos en todas las pantallas → {}", on ? "prendido" : "apagado"));
    emit_alert_changed(app);
}

void resync_alerts_on_monitor_change(host::App& app)
{
    // Held alerts are not counted, as they have no window to move.
    size_t live = alert_list(app).size();
    if (live == 0) {
        host::log_info(ALERT_TARGET, "alert: los monitores cambiaron y no hay avisos vivos, no re-sincronizo");
        return;
    }
    host::log_info(ALERT_TARGET, fmt::format("alert: los monitores cambiaron, re-sincronizo {} aviso(s) vivo(s)", live));
    emit_alert_changed(app);
}

} // namespace alerts
