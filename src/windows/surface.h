#pragma once

#include "host/window.h"
#include "windows/popover_state.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace host {
class App;
}

namespace windows {

enum class SurfaceKind { Solid, Frost, Glass };

// Exactly "solid" and "glass"; every other name (the page sends "frosted") is frost.
SurfaceKind surface_kind(std::string_view name);
// The tint of a translucent surface.
host::Backdrop surface_tint(SurfaceKind kind);

// Whether translucent surfaces can be shown, and the material of "main".
struct SurfaceState {
    std::atomic<bool> frost_available { false };
    Locked<std::optional<SurfaceKind>> current { std::nullopt };
};

// Decides once whether translucent surfaces can be shown and applies frost to "main".
void init_surface(host::Window& main);
// The status text for the log.
std::string apply_surface_material(host::Window& window, SurfaceKind kind);
// set_surface.
void set_surface_material(host::App& app, std::string_view name);
// surface_frost_available.
bool frost_available(host::App& app);
std::optional<SurfaceKind> current_surface(host::App& app);

} // namespace windows
