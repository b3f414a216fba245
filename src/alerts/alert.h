#pragma once

#include "alerts/presentation.h"
#include "base/json.h"
#include "base/record.h"
#include "host/geometry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace alerts {

using base::Json;

// One drop-down of an alert: the action whose button opens it and its options.
struct AlertMenu {
    std::string action;
    std::vector<std::string> options;
    bool operator==(const AlertMenu&) const = default;

    static constexpr base::Fields fields {
        "AlertMenu",
        base::field("action", &AlertMenu::action),
        base::field("options", &AlertMenu::options),
    };
};
using AlertMenuEntry = AlertMenu;

// One alert as the alert windows show it. The back end only writes it.
struct AlertItem {
    std::string id;
    std::string source;
    std::string title;
    std::string body;
    std::string note;
    bool sticky = false;
    bool blocking = false;
    bool omega = false;
    uint64_t omega_hold_s = 0;
    uint64_t auto_ms = 0;
    uint64_t at_ms = 0;
    std::vector<std::string> actions;
    std::vector<AlertMenu> menus;
    uint32_t round = 0;
    std::string level;
    std::string sound;
    std::optional<std::string> notify_fallback;
    bool away = false;
    std::optional<uint64_t> due_ms;
    std::string group;
    bool operator==(const AlertItem&) const = default;
};

// The flags an alert is shown with.
struct AlertFlags {
    bool sticky = false;
    bool blocking = false;
    bool omega = false;
    bool operator==(const AlertFlags&) const = default;
};

// Limits on what a raiser hands over.
inline constexpr size_t MAX_ALERT_ACTIONS = 2;
inline constexpr size_t MAX_MENU_OPTIONS = 6;
inline constexpr size_t MAX_TITLE_BYTES = 256;
inline constexpr size_t MAX_BODY_BYTES = 2000;
inline constexpr size_t MAX_NOTE_BYTES = 500;
inline constexpr uint64_t OMEGA_HOLD_S = 8;
// Past this many live alerts the oldest leave, as dismissed with the reason
// "overflow": a flood of raisers cannot pile windows up without end.
inline constexpr size_t MAX_LIVE_ALERTS = 32;

// The alert windows' bookkeeping that the placement keeps between re-syncs.
struct AlertWindowBook {
    mutable std::mutex lock;
    // Base label to the name of that kind's owner monitor.
    std::map<std::string, std::string> owners;
    std::optional<host::LogicalPosition> banner_tray_position;
    // Window label to the rows of its open drop-down.
    std::map<std::string, uint32_t> dropdown_rows;
    // Alerts (id@at_ms) already sent to the desktop's notifications because their window did not come up.
    std::set<std::string> notified_without_window;
};

// The live alerts and their windows.
struct AlertState {
    mutable std::mutex live_lock;
    std::vector<AlertItem> live;
    mutable std::mutex held_lock;
    std::vector<AlertItem> held;
    // Alert id to the token of its latest auto-dismiss registration.
    mutable std::mutex auto_dismiss_lock;
    std::map<std::string, uint64_t> auto_dismiss_tokens;
    std::atomic<uint64_t> next_token { 0 };

    // Repeat the windows on every monitor.
    std::atomic<bool> all_screens { true };
    // A window re-sync is posted and has not run yet; a burst of changes posts one.
    std::atomic<bool> sync_pending { false };
    AlertWindowBook windows;

    // Set once at set-up: brings the alert windows in line with `live`, on the event loop.
    std::function<void(host::App&)> sync_windows;
    // The presentation mode's state (`presentation_state`, set at set-up); none counts as off.
    std::function<PresentationState()> presentation;
};

// The level word of a set of flags: "omega", "blocking", "insist" or "soft".
std::string_view level_word(AlertFlags flags);
// The flags every alert is shown with: omega implies blocking, blocking implies sticky.
AlertFlags effective_flags(bool sticky, bool blocking, bool omega);
// Presentation mode turns a card into an insisting banner; omega stays.
AlertFlags downgrade_for_presentation(AlertFlags flags, bool presentation_on);
// Same id, or the same source and the same non-empty group.
bool replaces_alert(const AlertItem& existing, const AlertItem& incoming);
// "snooze:a|b" per menu.
std::vector<std::string> describe_alert_menus(const std::vector<AlertMenu>& menus);
// The text cut to at most `bytes`, on a character boundary.
std::string clamp_text(std::string text, size_t bytes);
// The item as it goes live: actions and menus trimmed, texts clamped, flags applied.
AlertItem prepared_alert(AlertItem item, AlertFlags flags);

Json to_json(const AlertMenu& menu);
Json to_json(const AlertItem& item);
Json to_json(const std::vector<AlertItem>& items);

std::vector<AlertItem> omega_alerts(const std::vector<AlertItem>& live);
std::vector<AlertItem> card_alerts(const std::vector<AlertItem>& live);
std::vector<AlertItem> banner_alerts(const std::vector<AlertItem>& live);

// Reading records from command arguments: unknown keys ignored, keys visited
// in byte order, required fields checked in declaration order, null never
// taken, and the array form holding the fields in declaration order.
tl::expected<AlertMenu, std::string> read_alert_menu(const Json& value);
tl::expected<std::vector<AlertMenu>, std::string> read_alert_menus(const Json& value);

// "alertsOnAllScreens" and the like under "data" of the device store's text;
// nothing when the text does not parse or the value is not a boolean.
std::optional<bool> parse_device_flag(std::string_view device_json, std::string_view key);

// The alert interface of the raisers, the commands and the windows. Every
// call is safe from any thread and fails towards no caller.
AlertFlags show_alert(host::App& app, AlertItem item);
void dismiss_alert(host::App& app, const std::string& id, const std::string& reason);
// Shows the alerts held back while the mode deferred them, once it no longer does.
void release_held_alerts(host::App& app);
void emit_alert_changed(host::App& app);
void spawn_alert_auto_dismiss(host::App& app, const std::string& id, uint64_t auto_ms);
std::vector<AlertItem> alert_list(host::App& app);
size_t alert_live_count(host::App& app);
// Notifies the desktop of the newest live alert with a fallback title;
// answers whether there was one to send (the desktop answers later).
bool send_os_notification_fallback(host::App& app);
// The same for one alert whose window could not be opened: its fallback title, else its title.
void notify_in_place_of_window(host::App& app, const AlertItem& alert);
// Stores the rows of a window's open drop-down (0 clears); answers the previous count.
uint32_t set_alert_dropdown_rows(host::App& app, const std::string& label, uint32_t rows);
uint32_t alert_dropdown_rows(host::App& app, const std::string& label);
// Sets the all-screens flag and lays the windows out again.
void set_alerts_on_all_screens(host::App& app, bool on);
// Re-syncs the windows after a change of the monitors, when alerts are live.
void resync_alerts_on_monitor_change(host::App& app);

} // namespace alerts
