#pragma once

#include "host/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class App;
}

namespace shell {

// One row of the health report in the settings.
struct SystemCheck {
    std::string id;
    std::string level;  // "ok", "warn", "error", "na"
    std::string reason; // "ok", "unsupported", "none", "popoverFallback", "secondaryLost"
    std::optional<std::string> info;
    bool operator==(const SystemCheck&) const = default;
};

host::OrderedJson to_json(const SystemCheck& check);

// The shortcuts last put in effect, each trimmed; one not registered is "".
struct RegisteredHotkeys {
    std::string popover;
    std::string library;
    std::string note;
    bool operator==(const RegisteredHotkeys&) const = default;
};

// The shortcuts the user configured, in the same shape.
using ConfiguredHotkeys = RegisteredHotkeys;

// Called by the hotkey registration every time it registers the shortcuts.
void record_registered_hotkeys(
    std::string_view popover, const std::optional<std::string>& library, const std::optional<std::string>& note);
// Nothing until the first registration.
std::optional<RegisteredHotkeys> registered_hotkeys();

// "hotkey", "libraryHotkey" and "noteHotkey" of "app.config.json", with their defaults.
ConfiguredHotkeys configured_hotkeys(const std::optional<std::filesystem::path>& config_folder);
// The same, from the application's configuration folder.
ConfiguredHotkeys configured_hotkeys(const host::App& app);

SystemCheck icloud_check();
SystemCheck hotkeys_check(const std::optional<RegisteredHotkeys>& registered, const ConfiguredHotkeys& configured);

// The "icloud" row, then the "hotkeys" row.
std::vector<SystemCheck> collect_system_checks(host::App& app);

} // namespace shell
