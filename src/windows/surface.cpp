#include "windows/surface.h"

#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "windows/popover_state.h"

#include <atomic>
#include <fmt/format.h>

namespace windows {

namespace {

constexpr std::string_view SURFACE_TARGET = "desktop_lib::surface";

SurfaceState& surface(host::App& app)
{
    return app.state().require<SurfaceState>("SurfaceState");
}

} // namespace

SurfaceKind surface_kind(std::string_view name)
{
    if (name == "solid")
        return SurfaceKind::Solid;
    if (name == "glass")
        return SurfaceKind::Glass;
    return SurfaceKind::Frost;
}

host::Backdrop surface_tint(SurfaceKind kind)
{
    if (kind == SurfaceKind::Glass)
        return { 0, 0, 0, 10 };
    return { 128, 128, 132, 48 };
}

void init_surface(host::Window& main)
{
    auto& state = surface(main.app());
    // Translucency needs a compositor; probing with the frost tint tells.
    state.frost_available.store(main.set_backdrop(surface_tint(SurfaceKind::Frost)).has_value());
    auto status = apply_surface_material(main, SurfaceKind::Frost);
    state.current.set(SurfaceKind::Frost);
    host::log_info(SURFACE_TARGET, fmt::format("surface: inicial → {}", status));
}

std::string apply_surface_material(host::Window& window, SurfaceKind kind)
{
    (void)window.set_backdrop(std::nullopt);
    if (kind == SurfaceKind::Solid)
        return "sólido: sin fondo translúcido";
    if (!surface(window.app()).frost_available.load())
        return "sin compositor: el CSS pinta opaco";
    auto applied = window.set_backdrop(surface_tint(kind));
    if (applied)
        return "fondo translúcido aplicado";
    return fmt::format("fondo translúcido NO disponible ({}) → queda el modo opaco", applied.error());
}

void set_surface_material(host::App& app, std::string_view name)
{
    if (base::EXIT_SEALED.load())
        return;
    auto kind = surface_kind(name);
    if (current_surface(app) == kind)
        return;
    auto main = app.window("main");
    if (!main)
        return;
    auto status = apply_surface_material(*main, kind);
    surface(app).current.set(kind);
    host::log_info(SURFACE_TARGET, fmt::format("surface: {} → {}", name, status));
}

bool frost_available(host::App& app)
{
    return surface(app).frost_available.load();
}

std::optional<SurfaceKind> current_surface(host::App& app)
{
    return surface(app).current.get();
}

} // namespace windows
