#pragma once

#include <string>
#include <tl/expected.hpp>

namespace host {
class App;
}

namespace windows {

inline constexpr const char* TRAY_ICON_ID = "main-tray";

// What the set-up hook asks of the tray icon.
struct TrayIconOptions {
    std::string id;
    std::string tooltip;
    // The development build's image instead of the release one.
    bool development_image = false;
    bool template_image = false;
};

// Builds the tray menu from the current state and native texts.
tl::expected<void, std::string> build_tray_menu(host::App& app);
// Builds the tray icon with the menu built last and registers it with the host.
tl::expected<void, std::string> build_tray_icon(host::App& app, const TrayIconOptions& options);
// Builds the menu again and gives it to the icon "main-tray"; without the icon nothing changes.
void rebuild_tray_menu(host::App& app);

} // namespace windows
