/*
 * Turns a burst of monitor changes into one delayed re-sync of the alert windows. The host's
 * notification sets a pending flag and starts a timer, whose callback clears the flag and calls
 * the alert core. Once base::EXIT_SEALED is set, no re-sync is scheduled or run.
 */
#include "windows/display.h"

#include "alerts/alert.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"

#include <atomic>
#include <fmt/format.h>

namespace windows {

namespace {

constexpr std::string_view DISPLAY_TARGET = "desktop_lib::screens";

std::atomic<bool> DISPLAY_RESYNC_PENDING { false };
std::atomic<uint64_t> WATCHED_APP { 0 };

void display_change_resync(host::App& app)
{
    // Cleared before the work, so a change arriving during the re-sync schedules another one.
    DISPLAY_RESYNC_PENDING.store(false);
    if (base::EXIT_SEALED.load())
        return;
    host::log_info(DISPLAY_TARGET, fmt::format("screens: re-sincronizando con {} monitor(es)", app.monitors().size()));
    alerts::resync_alerts_on_monitor_change(app);
}

} // namespace

void watch_display_changes(host::App& app)
{
    if (!app.window("main")) {
        host::log_warn(DISPLAY_TARGET, "screens: no está «main», nadie va a escuchar los cambios de pantallas");
        return;
    }
    // The exchange stores the serial and returns the previous one, so a repeated call for the same
    // application adds no second listener.
    if (WATCHED_APP.exchange(app.serial()) == app.serial())
        return;
    app.backend().on_monitors_changed([&app] { on_display_change(app, "monitores cambiados"); });
    host::log_info("desktop_lib::screens::imp", "screens: escuchando los cambios de pantallas de «main»");
}

void on_display_change(host::App& app, std::string_view reason)
{
    if (base::EXIT_SEALED.load())
        return;
    // Only the caller that finds the flag false starts the timer: changes at 0, 100 and 300 ms
    // give one re-sync at about 400.
    if (DISPLAY_RESYNC_PENDING.exchange(true)) {
        host::log_info(DISPLAY_TARGET, fmt::format("screens: cambio de pantallas ({}) — ya hay un re-sync programado", reason));
        return;
    }
    host::log_info(DISPLAY_TARGET, fmt::format("screens: cambio de pantallas ({}) — re-sync en {}ms", reason, DISPLAY_RESYNC_DELAY_MS));
    app.after(std::chrono::milliseconds(DISPLAY_RESYNC_DELAY_MS), [&app] { display_change_resync(app); });
}

} // namespace windows
