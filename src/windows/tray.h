#pragma once

#include "host/geometry.h"
#include "host/tray.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace windows {

inline constexpr const char* TRAY_ICON_ID = "main-tray";

// What the menu's "reload" and "quit" ask of the application; the
// composition root supplies them, and a missing one makes the item do nothing.
struct TrayExitActions {
    std::function<void(host::App&)> reload;
    std::function<void(host::App&, std::string_view source)> quit;
};

struct TrayMenuInputs;

// The updater's part of the tray, supplied by the composition root: its
// state for the update item's label, and what choosing the item starts.
struct TrayUpdateHooks {
    std::function<void(host::App&, TrayMenuInputs&)> read_state;
    std::function<void(host::App&)> chosen;
};

// What the set-up hook asks of the tray icon.
struct TrayIconOptions {
    std::string id;
    std::string tooltip;
    // The development build's image instead of the release one.
    bool development_image = false;
    bool template_image = false;
    TrayExitActions exit_actions;
};

struct LaunchRecent {
    std::string id;
    std::string label;
    bool operator==(const LaunchRecent&) const = default;
};

// What a build of the menu reads, each once.
struct TrayMenuInputs {
    uint8_t locale = 0;
    std::string version;
    // The manual presentation mode is on; the automatic detection holds it on.
    bool presentation_manual = false;
    bool presentation_auto = false;
    // 0 idle, 1 checking, 2 and 3 staging or installing.
    uint8_t install_state = 0;
    std::optional<std::string> pending_version;
    bool pending_required = false;
    std::optional<std::string> staged_version;
    std::vector<LaunchRecent> recents;
};

// The menu built last, the launch recents and the icon's last click.
struct TrayState {
    std::mutex lock;
    bool icon_built = false;
    std::vector<host::TrayMenuItem> last_menu;
    std::vector<LaunchRecent> recents;
    // Whether the popover's placement said that no tray holds the icon.
    bool reported_no_tray = false;
    TrayExitActions exit_actions;
    TrayUpdateHooks update_hooks;
};

void set_tray_update_hooks(host::App& app, TrayUpdateHooks hooks);

// The whole menu, top to bottom.
std::vector<host::TrayMenuItem> tray_menu_items(const TrayMenuInputs& inputs);
TrayMenuInputs current_tray_menu_inputs(host::App& app);

// Builds the tray menu from the current state and native texts.
tl::expected<void, std::string> build_tray_menu(host::App& app);
// Builds the tray icon with the menu built last and registers it with the host.
tl::expected<void, std::string> build_tray_icon(host::App& app, const TrayIconOptions& options);
// Builds the menu again and gives it to the icon "main-tray"; without the icon nothing changes.
void rebuild_tray_menu(host::App& app);

// The tray icon's rectangle: what the tray reports, else what the tray
// remembers (a point-sized rectangle at the last click on the icon, or what
// the page told the positioner); nothing before either, and nothing for an
// empty rectangle.
std::optional<host::PhysicalRect> tray_icon_rect(host::App& app);
// Logs once per run that the popover has no tray icon to stand beside.
void report_no_tray(host::App& app);

// The icon's click and menu handlers.
void on_tray_click(host::App& app, const host::TrayClick& click);
void on_tray_menu_event(host::App& app, const std::string& id);

std::vector<LaunchRecent> tray_launch_recents(host::App& app);
// set_tray_launch_recents: a list that differs from the stored one rebuilds the menu.
void set_tray_launch_recents(host::App& app, std::vector<LaunchRecent> recents);

} // namespace windows
