/*
 * Commands with which the pages act on alerts and alarms: answer, dismiss, list or preview an
 * alert, size its drop-down, hand over the alarms. Handlers read their arguments through TRY, so a
 * missing or bad one returns an error before anything is changed. The state lives behind the
 * alerts functions, found by alert id or window label. Answering an alert dismisses it first and
 * then posts the event to the loop; resizing for a drop-down is posted there too.
 */
#include "alerts/alarms.h"
#include "alerts/alert.h"
#include "alerts/alert_actions.h"
#include "alerts/alert_records.h"
#include "alerts/ringer.h"
#include "base/build_flags.h"
#include "base/try.h"
#include "commands/command.h"
#include "host/log.h"
#include "texts/native_text.h"
#include "windows/alert_windows.h"

#include <fmt/format.h>

namespace cmd {

namespace {

constexpr std::string_view ALERT_COMMANDS_TARGET = "desktop_lib::alert";
constexpr std::string_view ALARMS_TARGET = "desktop_lib::alarms";

// The menus of alert_preview, read by the alert records' rules.
tl::expected<std::vector<alerts::AlertMenu>, std::string> menus_argument(Call& call)
{
    auto raw = TRY(call.required<base::PlainJson>("menus")).value;
    auto menus = alerts::read_alert_menus(raw);
    if (!menus)
        return tl::unexpected(base::invalid_args(call.name(), "menus", menus.error()));
    return menus;
}

JsonResult alert_action(Call& call)
{
    auto id = TRY(call.required<std::string>("id"));
    auto action = TRY(call.required<std::string>("action"));
    auto& app = call.app();
    std::optional<alerts::AlertActionPayload> payload;
    // The payload is built before the dismissal below, because it takes the source, body, round,
    // level and sound from the alert while it is still listed.
    for (const auto& alert : alerts::alert_list(app)) {
        if (alert.id == id) {
            payload = alerts::AlertActionPayload { id, alert.source, action, alert.body, alert.round, alert.level, alert.sound };
            break;
        }
    }
    // An id that is no longer listed, as when a second click arrives late, is answered with null,
    // not an error.
    if (!payload) {
        host::log_warn(ALERT_COMMANDS_TARGET, fmt::format("alert: alert_action({}, {}) sobre una alerta que ya no está", id, action));
        return nullptr;
    }
    host::log_info(ALERT_COMMANDS_TARGET,
        fmt::format("alert: alert_action({}, {}) round={} — lo pidió el WEBVIEW del aviso", id, action, payload->round));
    alerts::dismiss_alert(app, id, "action");
    // The test alert is put away like any other, but its buttons reach neither the page event nor
    // the handler.
    if (id == "preview") {
        host::log_info(ALERT_COMMANDS_TARGET, fmt::format("alert: {} sobre el aviso de prueba — no se emite el evento", action));
        return nullptr;
    }
    // After the dismissal's "alert-changed", which the event loop sends.
    Json event = base::to_json(*payload);
    // The back end's own raisers answer from the record, not from the event.
    auto answer = [&app, event, record = *payload] {
        // Both steps sit in one job so that the event goes out before the handler runs. The job
        // holds its own copies of event and record because alert_action may have returned by then.
        app.events().emit("alert-action", event);
        alerts::run_alert_action_handler(app, record);
    };
    // When the loop refuses the job it runs here, on the command's thread, so the answer is not
    // lost. The closure is passed without a move to stay callable for this case.
    if (!app.loop().post(answer))
        answer();
    return nullptr;
}

JsonResult alert_menu(Call& call)
{
    auto items = TRY(call.required<uint64_t>("items"));
    auto& app = call.app();
    // Clamped while still 64 bits wide: cast first, 4294967297 would wrap to 1 row and pass as a
    // small menu.
    auto rows = static_cast<uint32_t>(std::min<uint64_t>(items, alerts::MAX_MENU_OPTIONS));
    std::string label = call.window_label();
    // Only an alert window is sized for its drop-down; any other would be resized as a banner.
    if (!windows::parse_alert_label(label)) {
        host::log_warn(
            ALERT_COMMANDS_TARGET, fmt::format("alert: alert_menu desde «{}», que no es una ventana de aviso — lo ignoro", label));
        return nullptr;
    }
    // Stores the new count and returns the old one, so a repeated report of the same size ends
    // here without another resize.
    uint32_t previous = alerts::set_alert_dropdown_rows(app, label, rows);
    if (rows == previous)
        return nullptr;
    host::log_info(ALERT_COMMANDS_TARGET,
        fmt::format("alert: desplegable de «{}» con {} item(s) (antes {}) — alto extra {}pt", label, rows, previous,
            rows > 0 ? rows * 26 + 10 : 0));
    // The row count is already stored at this point; once EXIT_SEALED is set only the window
    // placing is left out.
    if (base::EXIT_SEALED.load())
        return nullptr;
    if (!app.loop().post([&app, label] { windows::place_alert_windows(app, label); }))
        host::log_warn(
            ALERT_COMMANDS_TARGET, "alert: no se pudo re-dimensionar por el desplegable: el bucle de eventos ya no recibe trabajo");
    return nullptr;
}

JsonResult alert_preview(Call& call)
{
    alerts::AlertItem item;
    item.body = TRY(call.required<std::string>("body"));
    item.note = TRY(call.required<std::string>("note"));
    bool sticky = TRY(call.required<bool>("sticky"));
    bool blocking = TRY(call.required<bool>("blocking"));
    bool omega = TRY(call.required<bool>("omega"));
    item.actions = TRY(call.required<std::vector<std::string>>("actions"));
    item.menus = TRY(menus_argument(call));
    // alert_action compares against this exact id, so the two must change together.
    item.id = "preview";
    item.source = "alarms";
    item.title = std::string(texts::native_text(texts::NativeText::AlarmTitle));
    // omega sets blocking, and either of them sets sticky. With only omega true all three end up
    // true and auto_ms is 0; with all three false the alert gets 6000.
    item.sticky = sticky || blocking || omega;
    item.blocking = blocking || omega;
    item.omega = omega;
    item.auto_ms = item.sticky ? 0 : 6000;
    item.at_ms = call.app().clock().now_ms();
    alerts::show_alert(call.app(), std::move(item));
    return nullptr;
}

} // namespace

void register_alert_commands(CommandTable& table)
{
    table.add("alert_action", RunMode::Async, alert_action);

    table.add("alert_dismiss", RunMode::Async, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        auto reason = TRY(call.optional<std::string>("reason")).value_or("?");
        host::log_info(ALERT_COMMANDS_TARGET, fmt::format("alert: alert_dismiss({}) motivo={}", id, reason));
        alerts::dismiss_alert(call.app(), id, reason);
        return nullptr;
    });

    table.add("alert_list", RunMode::Sync, [](Call& call) -> JsonResult { return alerts::to_json(alerts::alert_list(call.app())); });

    table.add("alert_menu", RunMode::Async, alert_menu);

    table.add("alert_preview", RunMode::Async, alert_preview);

    table.add("dismiss_alarm", RunMode::Async, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        host::log_info(ALARMS_TARGET, fmt::format("alarms: dismiss_alarm({}) — lo pidió el POPOVER", id));
        alerts::dismiss_alert(call.app(), id, "dismiss");
        return nullptr;
    });

    // A bad item does not keep the good ones from ringing: they are
    // scheduled, and the answer names each refused item (null when none was).
    table.add("set_alarms", RunMode::Sync, [](Call& call) -> JsonResult {
        auto raw = TRY(call.required<base::PlainJson>("items")).value;
        auto read = alerts::read_alarm_items(raw);
        // Only a failure of the list as a whole ends the command; faults of single items come back
        // in dropped.
        if (!read)
            return tl::unexpected(base::invalid_args(call.name(), "items", read.error()));
        Json refused = Json::array();
        for (const auto& dropped : read->dropped) {
            host::log_warn(ALARMS_TARGET,
                fmt::format(
                    "alarms: set_alarms descarta el item {} (id {}): {} — el resto se agenda", dropped.index, dropped.id, dropped.reason));
            refused.push_back(Json {
                { "index", dropped.index }, { "id", dropped.id }, { "error", base::invalid_args(call.name(), "items", dropped.reason) } });
        }
        // Called even when every item was refused, so the list handed over may be empty.
        alerts::set_alarms(call.app(), std::move(read->items));
        if (refused.empty())
            return nullptr;
        return Json { { "refused", std::move(refused) } };
    });

    // Answered at once: the sound plays in a process of its own.
    table.add("preview_alarm_sound", RunMode::Inline, [](Call& call) -> JsonResult {
        auto sound = TRY(call.required<std::string>("sound"));
        alerts::spawn_sound_player(call.app(), sound);
        return nullptr;
    });

    table.add("set_alerts_on_all_screens", RunMode::Async, [](Call& call) -> JsonResult {
        auto on = TRY(call.required<bool>("on"));
        alerts::set_alerts_on_all_screens(call.app(), on);
        return nullptr;
    });
}

} // namespace cmd
