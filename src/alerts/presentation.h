#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace host {
class App;
}

namespace alerts {

// What the presentation watcher last detected: 0 nothing, 1 a full-screen
// application or presentation, 2 a full-screen game.
extern std::atomic<uint8_t> PRESENTATION_DETECTED_KIND;

// Reads the presentation settings (automatic detection, deferring alerts in games) from "device.json".
void load_presentation_settings(host::App& app);
// Applies the stored choice of showing alerts on every monitor ("alertsOnAllScreens" of
// "device.json" in the configuration folder; absent or unreadable is on).
void apply_alerts_on_all_screens(host::App& app, const std::optional<std::filesystem::path>& config_folder);
// Starts the presentation watcher thread and returns at once.
void start_presentation_watcher(host::App& app);

} // namespace alerts
