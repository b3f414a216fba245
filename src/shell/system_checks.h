#pragma once

#include "base/record.h"
#include "windows/hotkeys.h"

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
    std::string level; // "ok", "warn", "error", "na"
    std::string reason; // "ok", "unsupported", "none", "popoverFallback", "secondaryLost"
    std::optional<std::string> info;
    bool operator==(const SystemCheck&) const = default;

    static constexpr base::Fields fields {
        "SystemCheck",
        base::field("id", &SystemCheck::id),
        base::field("level", &SystemCheck::level),
        base::field("reason", &SystemCheck::reason),
        base::field("info", &SystemCheck::info),
    };
};

SystemCheck icloud_check();
SystemCheck hotkeys_check(const std::optional<windows::RegisteredHotkeys>& registered, const windows::ConfiguredHotkeys& configured);

// The "icloud" row, then the "hotkeys" row.
std::vector<SystemCheck> collect_system_checks(host::App& app);

} // namespace shell
