#pragma once

#include "host/geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace host {
class App;
}

namespace widgets {

enum class OverlayMonitor { Tray, Primary, Cursor };

// "cursor" and "primary" exactly; anything else, absent included, the tray's.
OverlayMonitor overlay_monitor_choice(const std::optional<std::string>& text);
std::string_view overlay_monitor_name(OverlayMonitor choice);

// The monitor a new overlay covers, nothing when none is known.
std::optional<host::Monitor> resolve_overlay_monitor(host::App& app, OverlayMonitor choice);

// The window label of widget `id`'s overlay: "overlay-<id>".
std::string overlay_label(std::string_view id);

// The refusal where the screen cannot show see-through windows, a code the
// page words in the interface language.
inline constexpr std::string_view OVERLAY_NEEDS_COMPOSITOR = "needs-compositor";

// Opens, re-shows or closes "overlay-<id>"; answers whether it is open after.
tl::expected<bool, std::string> set_widget_overlay(
    host::App& app, const std::string& id, bool on, const std::optional<std::string>& monitor);
bool is_widget_overlay(host::App& app, const std::string& id);

// The way out that does not depend on a page: every overlay goes. Answers how many.
size_t close_widget_overlays(host::App& app);

} // namespace widgets
