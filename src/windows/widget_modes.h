#pragma once

#include "windows/placement.h"

#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace host {
class App;
}

namespace windows {

struct FullscreenRequest {
    std::string id;
    bool on = false;
    // Title, size, resizability and theme serve only a window that has to be created.
    std::string title;
    double width = 0;
    double height = 0;
    bool resizable = true;
    std::optional<std::string> theme;
};

// Puts "widget-<id>" into the window manager's full screen (creating the
// window when it does not exist) or takes it out, and keeps
// FullscreenWidgets in step. Fails with the creation's error, or when the
// full-screen request cannot reach the window.
tl::expected<void, std::string> set_widget_fullscreen(host::App& app, const FullscreenRequest& request);

struct HudRequest {
    std::string id;
    bool on = false;
    // Used only when the window has to be created.
    std::string title;
    std::optional<std::string> theme;
    // The HUD's inner size; on true only.
    double width = 0;
    double height = 0;
    std::optional<std::string> corner;
    std::optional<std::string> level;
    std::optional<std::string> chrome;
    // On false only: the window closes once the HUD mode has ended.
    bool close = false;
};

// "tl", "br" and "bl" exactly; anything else is the top right.
Corner hud_corner(const std::optional<std::string>& corner);

// Makes "widget-<id>" an always-on-top HUD in a corner of the tray's work
// area, or an ordinary widget window again. Fails only when the window
// cannot be created.
tl::expected<void, std::string> set_widget_hud(host::App& app, const HudRequest& request);

} // namespace windows
