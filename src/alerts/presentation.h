#pragma once

#include "base/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace host {
class App;
}

namespace platform {
class FrontWindowSource;
enum class FrontWindow : uint8_t;
} // namespace platform

namespace alerts {

// What the watcher saw in front.
enum class PresentationKind : uint8_t {
    Nothing = 0,
    Fullscreen = 1,
    Game = 2,
};

// "nothing", "fullscreen", "game".
std::string_view presentation_kind_text(PresentationKind kind);
// "Nothing", "Fullscreen", "Game".
std::string_view presentation_kind_log_text(PresentationKind kind);

// The mode at the moment of asking; computed afresh by every reader.
struct PresentationState {
    bool manual = false;
    // "auto": the watcher's finding turns the mode on.
    bool automatic = false;
    bool on = false;
    uint64_t manual_left_ms = 0;
    bool auto_detect = false;
    PresentationKind seen = PresentationKind::Nothing;
    bool defer_in_games = false;
    // Alerts are held back, not only downgraded.
    bool defers = false;
    bool operator==(const PresentationState&) const = default;
};

base::Json to_json(const PresentationState& state);

inline constexpr uint64_t PRESENTATION_MANUAL_LIMIT_MS = 7'200'000;
inline constexpr std::chrono::milliseconds PRESENTATION_WATCH_PERIOD { 5'000 };
inline constexpr std::chrono::milliseconds PRESENTATION_AUTO_OFF_PERIOD { 30'000 };

// The settings "presentationAutoDetect" and "deferAlertsInGames".
extern std::atomic<bool> AUTO_DETECT;
extern std::atomic<bool> DEFER_IN_GAMES;
// The watcher's latest finding; the always-on-top upkeep reads it too.
extern std::atomic<PresentationKind> SEEN_KIND;
// The last reading of the front window plus one; 0 before the first.
extern std::atomic<uint64_t> LAST_SIGNAL;

// The state from its inputs: `manual_since` is when manual mode was turned
// on (already known to be younger than the limit), `now` the clock.
PresentationState presentation_state_of(
    std::optional<uint64_t> manual_since, uint64_t now, bool auto_detect, bool defer_in_games, PresentationKind seen);
// What a reading of the front window counts as; a widget of our own shown
// full screen hides whatever the desktop reports.
PresentationKind kind_of_front_window(platform::FrontWindow front, size_t own_fullscreen_widgets);
// "presentationAutoDetect" or "deferAlertsInGames" of the device store's text:
// false unless it parses and holds true or false there.
bool read_presentation_flag(std::optional<std::string_view> device_json, std::string_view key);

// What the watcher reads and calls beyond this module, set by the set-up hook.
struct PresentationWatch {
    std::mutex lock;
    std::shared_ptr<platform::FrontWindowSource> source;
    // How many widgets the application itself shows full screen.
    std::function<size_t()> own_fullscreen_widgets;
    std::function<void(host::App&)> rebuild_tray;
    bool started = false;
    // The watcher's own marks: the kind last announced and the signal last logged.
    PresentationKind previous = PresentationKind::Nothing;
    uint64_t logged = 0;
};

// The state now; ends a manual mode that reached its limit (without an event).
PresentationState presentation_state(host::App& app);
// Turns manual mode on or off; turning it on again keeps its start.
void set_presentation_manual(host::App& app, bool on);
// Stores a setting; answers whether it changed (and then announces).
bool set_presentation_auto_detect(host::App& app, bool on);
bool set_defer_alerts_in_games(host::App& app, bool on);
// Logs and announces the state, releases held alerts and rebuilds the tray menu.
void emit_presentation_changed(host::App& app);

// Reads the two settings from "device.json" in the configuration folder.
void load_presentation_settings(host::App& app, const std::optional<std::filesystem::path>& config_folder);
// Applies the stored choice of showing alerts on every monitor ("alertsOnAllScreens" of
// "device.json" in the configuration folder; absent or unreadable is on).
void apply_alerts_on_all_screens(host::App& app, const std::optional<std::filesystem::path>& config_folder);
// Starts the watcher on the application's clock (one pass every 5 s) and returns at once.
void start_presentation_watcher(host::App& app);

} // namespace alerts
