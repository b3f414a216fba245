#include "shell/system_checks.h"

#include "host/app.h"
#include "windows/hotkeys.h"

namespace shell {

// Linux has no iCloud Drive and this build carries no other cloud backup, so
// the row is the same "not applicable" answer as on every non-macOS system.
SystemCheck icloud_check()
{
    return { "icloud", "na", "unsupported", "El backup en iCloud es solo para macOS." };
}

// On Linux the registered shortcuts are the X11 key grabs the gtk back end
// holds (nothing headless); the registration records them, this compares.
SystemCheck hotkeys_check(const std::optional<windows::RegisteredHotkeys>& registered, const windows::ConfiguredHotkeys& configured)
{
    if (!registered)
        return { "hotkeys", "error", "none", std::nullopt };

    std::string popover = windows::trim_hotkey(configured.popover);
    if (!popover.empty() && popover != windows::trim_hotkey(registered->popover))
        return { "hotkeys", "warn", "popoverFallback", registered->popover };

    // An empty configured shortcut was turned off, never lost.
    std::string lost;
    auto note_lost = [&lost](std::string_view name, std::string_view configured_shortcut, std::string_view registered_shortcut) {
        std::string wanted = windows::trim_hotkey(configured_shortcut);
        if (wanted.empty() || wanted == windows::trim_hotkey(registered_shortcut))
            return;
        if (!lost.empty())
            lost += ",";
        lost += name;
    };
    note_lost("library", configured.library, registered->library);
    note_lost("note", configured.note, registered->note);
    if (!lost.empty())
        return { "hotkeys", "warn", "secondaryLost", lost };
    return { "hotkeys", "ok", "ok", std::nullopt };
}

std::vector<SystemCheck> collect_system_checks(host::App& app)
{
    // The copy is taken before the configuration is read, so the lock is never held across a file read.
    auto registered = windows::registered_hotkeys();
    return { icloud_check(),
        hotkeys_check(registered, registered ? windows::configured_hotkeys(app) : windows::configured_hotkeys(std::nullopt)) };
}

} // namespace shell
