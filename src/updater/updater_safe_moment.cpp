// The safe moment, and the automatic apply of a mandatory update that waits for one.
#include "alerts/alert.h"
#include "alerts/presentation.h"
#include "alerts/ringer.h"
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "power/keepawake.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"

#include <fmt/format.h>

namespace updater {

using namespace updater_detail;

std::optional<std::string_view> unsafe_reason(const SafeMoment& moment)
{
    if (moment.installing)
        return "hay una instalación en curso";
    if (moment.presenting)
        return "modo presentación";
    if (moment.popoverVisible)
        return "el popover está a la vista";
    if (moment.openWindows > 0)
        return "hay ventanas abiertas";
    if (moment.alarmRinging)
        return "hay una alarma sonando";
    if (moment.timerOrChime)
        return "hay un timer corriendo o una campanada sin aceptar";
    if (moment.unreadAlerts > 0)
        return "hay un aviso sin leer";
    if (moment.keepAwake)
        return "keep-awake activo";
    if (moment.idleKnown && moment.idleSecs < moment.idleThresholdSecs)
        return "el usuario está usando la máquina";
    return std::nullopt;
}

void read_auto_update_setting(host::App& app, std::optional<bool> disabled)
{
    bool enabled = !disabled.value_or(false);
    updater_state(app).auto_enabled.store(enabled);
    host::log_info(UPDATER_LOG_TARGET, fmt::format("updater: autoupdate {}", enabled ? "prendido" : "apagado"));
}

void set_auto_update_enabled(host::App& app, bool on)
{
    auto& state = updater_state(app);
    if (state.auto_enabled.exchange(on) == on)
        return;
    host::log_info(UPDATER_LOG_TARGET, fmt::format("updater: autoupdate {}", on ? "prendido" : "apagado"));
    arm_auto_apply(app, state.pending().has_value(), state.required.load());
}

namespace {

void apply_thread(host::App& app, uint64_t period, uint64_t generation, std::stop_token stop)
{
    auto& state = updater_state(app);
    const auto& clock = app.clock();
    auto retired = [&] { return state.auto_apply_generation.load() != generation; };
    while (true) {
        if (!state.sleep_until(clock, saturating_add(clock.now_ms(), period), stop, retired))
            return;
        if (!state.pending())
            return;
        if (!state.auto_enabled.load() || !state.required.load()) {
            host::log_info(UPDATER_LOG_TARGET,
                "updater (auto): el auto-relanzado ya no aplica (autoupdate apagado o el pedido dejó de ser obligatorio)");
            return;
        }
        if (base::EXIT_SEALED.load())
            return;
        auto moment = state.hooks.probe(app);
        if (auto reason = unsafe_reason(moment)) {
            host::log_info(UPDATER_LOG_TARGET, fmt::format("updater (auto): todavía no es momento seguro ({})", *reason));
            continue;
        }
        host::log_info(UPDATER_LOG_TARGET, "updater (auto): momento seguro, aplico la obligatoria en silencio");
        start_update_install(app);
        return;
    }
}

} // namespace

void arm_auto_apply(host::App& app, bool offer_exists, bool required)
{
    auto& state = updater_state(app);
    if (!offer_exists) {
        ++state.auto_apply_generation;
        state.wake_all();
        return;
    }
    if (!state.auto_enabled.load() || !required)
        return;
    if (is_dev(app) && !updater_endpoint_is_local(app))
        return;
    uint64_t generation = ++state.auto_apply_generation;
    state.wake_all();
    uint64_t period = AUTO_APPLY_PERIOD_MS;
    if (auto value = dev_override(app, "TROVANE_AUTO_RELAUNCH_MS")) {
        host::log_info(UPDATER_LOG_TARGET, fmt::format("updater: reintento del auto-relanzado pisado a {}ms (build de dev)", *value));
        period = std::max<uint64_t>(*value, 1'000);
    }
    host::log_info(UPDATER_LOG_TARGET,
        fmt::format("updater (auto): la OBLIGATORIA se aplica en el primer momento seguro (reviso cada {}s)", period / 1000));
    state.start_thread([&app, period, generation](std::stop_token stop) { apply_thread(app, period, generation, stop); });
}

SafeMoment safe_moment_probe(host::App& app)
{
    auto& state = updater_state(app);
    SafeMoment moment;
    if (auto main = app.window("main"))
        moment.popoverVisible = main->is_visible() && !main->is_minimized();
    moment.installing = state.install_state.load() != INSTALL_IDLE;
    moment.presenting = alerts::presentation_state(app).on;
    for (const auto& window : app.windows()) {
        if (window->label() != "main")
            ++moment.openWindows;
    }
    moment.timerOrChime = alerts::TIMER_OWNS_TRAY.load() || alerts::TIMER_CHIME_PENDING.load();
    moment.alarmRinging = alerts::alarm_is_ringing(app);
    moment.unreadAlerts = alerts::alert_live_count(app);
    if (auto keep_awake = app.state().get<power::KeepAwake>())
        moment.keepAwake = power::keep_awake_hold_count(*keep_awake);
    auto idle = state.hooks.idle_ms ? state.hooks.idle_ms() : std::nullopt;
    moment.idleKnown = idle.has_value();
    moment.idleSecs = idle ? *idle / 1000 : 0;
    moment.idleThresholdSecs = IDLE_THRESHOLD_SECS;
    if (is_dev(app)) {
        if (auto value = read_environment(app, "TROVANE_AUTO_IDLE_SECS")) {
            if (auto secs = parse_override(*value))
                moment.idleThresholdSecs = *secs;
        }
    }
    return moment;
}

void start_update_install(host::App& app)
{
    start_on_runtime(app, [&app] { update_install_task(app); });
}

} // namespace updater
