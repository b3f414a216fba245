#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace host {
class App;
} // namespace host

namespace windows {

enum class SettingsCatalogWindow { Settings, Catalog };

// Opens the settings or the catalog window, centred, or brings the open one
// forward; either way notes whether the popover was showing, so that the
// window's end can bring it back.
tl::expected<void, std::string> open_settings_catalog_window(
    host::App& app, SettingsCatalogWindow which, const std::string& title, const std::optional<std::string>& theme);

} // namespace windows
