#include "alerts/presentation.h"

#include "alerts/alert.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/files.h"

#include <fmt/format.h>

namespace alerts {

std::atomic<uint8_t> PRESENTATION_DETECTED_KIND { 0 };

void load_presentation_settings(host::App& app)
{
    // FIXME: read presentationAutoDetect and deferAlertsInGames from "device.json" into the presentation state.
    (void)app;
}

void apply_alerts_on_all_screens(host::App& app, const std::optional<std::filesystem::path>& config_folder)
{
    std::optional<bool> stored;
    if (config_folder) {
        if (auto text = platform::read_file_bytes(*config_folder / "device.json"))
            stored = parse_device_flag(*text, "alertsOnAllScreens");
    }
    bool on = stored.value_or(true);
    if (auto state = app.state().get<AlertState>())
        state->all_screens.store(on, std::memory_order_relaxed);
    host::log_info("desktop_lib::alert",
        fmt::format("alert: avisos en todas las pantallas {} ({} monitor(es) ahora)", on ? "prendido" : "apagado", app.monitors().size()));
}

void start_presentation_watcher(host::App& app)
{
    // FIXME: start the watcher thread that turns presentation mode on while a full-screen window is active.
    (void)app;
}

} // namespace alerts
