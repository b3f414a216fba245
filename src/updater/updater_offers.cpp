// Offers and reminders: the pending update, the reminder thread, the nag and the banner's actions.
#include "alerts/alert.h"
#include "alerts/alert_actions.h"
#include "alerts/presentation.h"
#include "base/build_flags.h"
#include "base/json_text.h"
#include "host/app.h"
#include "host/log.h"
#include "updater/updater.h"
#include "updater/updater_internal.h"

#include <fmt/format.h>

namespace updater {

using namespace updater_detail;

uint64_t nag_interval_ms(host::App& app, bool required)
{
    uint64_t interval = required ? REQUIRED_NAG_MS : SOFT_NAG_MS;
    const char* variable = required ? "TROVANE_REQUIRED_NAG_MS" : "TROVANE_SOFT_NAG_MS";
    if (auto value = dev_override(app, variable)) {
        host::log_info(
            UPDATER_LOG_TARGET, fmt::format("updater: intervalo del aviso pisado a {}ms por {} (build de dev)", *value, variable));
        interval = std::max<uint64_t>(*value, 1'000);
    }
    return interval;
}

namespace {

void reminder_thread(host::App& app, uint64_t delay, uint64_t generation, bool required, std::stop_token stop)
{
    auto& state = updater_state(app);
    const auto& clock = app.clock();
    auto retired = [&] { return state.nag_generation.load() != generation; };
    while (true) {
        uint64_t deadline = saturating_add(clock.now_ms(), delay);
        if (!state.sleep_until(clock, deadline, stop, retired))
            return;
        if (retired() || base::EXIT_SEALED.load() || !state.pending())
            return;
        uint64_t postpone = 0;
        if (state.install_state.load() != INSTALL_IDLE)
            postpone = 60'000;
        else if (alerts::presentation_state(app).on)
            postpone = 900'000;
        if (postpone) {
            host::log_info(
                UPDATER_LOG_TARGET, fmt::format("updater: aviso postergado {}s (presentación o update en curso)", postpone / 1000));
            delay = postpone;
            continue;
        }
        show_update_nag(app, required);
        delay = nag_interval_ms(app, required);
    }
}

} // namespace

void set_pending_update(host::App& app, std::optional<std::string> version, bool required, uint64_t first_seen_ms, uint64_t last_nag_ms)
{
    auto& state = updater_state(app);
    bool has_version = version.has_value();
    bool changed = state.set_pending(std::move(version));
    bool now_required = required && has_version;
    bool old_required = state.required.exchange(now_required);
    if (changed || old_required != now_required)
        rebuild_tray(app);

    auto offer = state.pending();
    uint64_t generation = ++state.nag_generation;
    // Retired reminder threads end now rather than at their own deadline.
    state.wake_all();
    if (offer) {
        uint64_t interval = nag_interval_ms(app, now_required);
        uint64_t now = app.clock().now_ms();
        uint64_t base_ms = std::max(first_seen_ms, last_nag_ms);
        if (first_seen_ms == 0 && last_nag_ms == 0)
            base_ms = now;
        uint64_t due = saturating_add(base_ms, interval);
        uint64_t delay = due > now ? due - now : 0;
        delay = std::max(delay, std::min<uint64_t>(interval, 60'000));
        uint64_t seen = first_seen_ms == 0 ? 1 : first_seen_ms;
        uint64_t overdue = now > seen ? (now - seen) / 1000 : 0;
        host::log_info(UPDATER_LOG_TARGET,
            fmt::format(
                "updater: aviso de update {} en {}s (atrasada hace {}s)", now_required ? "OBLIGATORIA" : "normal", delay / 1000, overdue));
        state.start_thread(
            [&app, delay, generation, now_required](std::stop_token stop) { reminder_thread(app, delay, generation, now_required, stop); });
    }
    arm_auto_apply(app, state.pending().has_value(), state.required.load());
}

void show_update_nag(host::App& app, bool required)
{
    if (app.window("main"))
        app.events().emit("update-nagged", nullptr);
    uint8_t locale = texts::native_locale();
    std::string version = pending_update_version(app).value_or("");
    if (required) {
        std::string message = fmt::format("{} v{}.\n\n{}\n\n{}", text_of(locale, NativeText::UpdateRequiredInstall), version,
            text_of(locale, NativeText::UpdateUnsupported), text_of(locale, NativeText::UpdateWillRestart));
        bool accepted = ask_update_dialog(app, message, text_of(locale, NativeText::UpdateInstallAndReload),
            text_of(locale, NativeText::UpdateNotNow), platform::MessageKind::Warning);
        if (accepted) {
            start_update_install(app);
            return;
        }
        host::log_info(UPDATER_LOG_TARGET, "updater: aviso postergado por el usuario");
        return;
    }
    if (base::EXIT_SEALED.load())
        return;
    alerts::AlertItem item;
    item.id = "app-update";
    item.source = "updater";
    item.title = text_of(locale, NativeText::UpdateTitle);
    const std::string& name = app.context().identity.product_name;
    item.body = fmt::format("{} v{}", name.empty() ? "Quorvantel Trovane" : name, version);
    item.note = text_of(locale, NativeText::UpdateInstallsSoon);
    item.actions = { "update-install", "update-snooze" };
    item.auto_ms = 10'000;
    item.at_ms = app.clock().now_ms();
    auto flags = alerts::show_alert(app, item);
    host::log_info(UPDATER_LOG_TARGET,
        fmt::format("updater: banner de update normal v{} (staged=false, escalón efectivo sticky={} bloquea={})", version, flags.sticky,
            flags.blocking));
}

void update_banner_action(host::App& app, const host::Json& payload)
{
    host::Json value = payload;
    if (payload.is_string()) {
        auto read = base::read_json_text(payload.get<std::string>());
        if (!read)
            return;
        value = std::move(read->value);
    }
    if (!value.is_object() || !value.contains("source") || !value["source"].is_string() || value["source"] != "updater")
        return;
    if (!value.contains("action") || !value["action"].is_string())
        return;
    const auto& action = value["action"].get_ref<const std::string&>();
    if (action == "update-snooze") {
        host::log_info(UPDATER_LOG_TARGET, "updater: banner postergado por el usuario");
    } else if (action == "update-install") {
        host::log_info(UPDATER_LOG_TARGET, "updater: «instalar» desde el banner");
        start_update_install(app);
    }
}

void listen_to_banner_actions(host::App& app)
{
    if (auto handlers = app.state().get<alerts::AlertActionHandlers>()) {
        handlers->set("updater",
            [](host::App& owner, const alerts::AlertActionPayload& payload) { update_banner_action(owner, base::to_json(payload)); });
    }
}

} // namespace updater
