#include "alerts/presentation.h"

namespace alerts {

std::atomic<uint8_t> PRESENTATION_DETECTED_KIND { 0 };

void load_presentation_settings(host::App& app)
{
    // FIXME: read presentationAutoDetect and deferAlertsInGames from "device.json" into the presentation state.
    (void)app;
}

void apply_alerts_on_all_screens(host::App& app)
{
    // FIXME: read alertsOnAllScreens from "device.json" and apply it.
    (void)app;
}

void start_presentation_watcher(host::App& app)
{
    // FIXME: start the watcher thread that turns presentation mode on while a full-screen window is active.
    (void)app;
}

} // namespace alerts
