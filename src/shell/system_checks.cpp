#include "shell/system_checks.h"

#include "config/folders.h"
#include "config/store_files.h"
#include "host/app.h"
#include "shell/utils.h"
#include "windows/hotkeys.h"

#include <mutex>

namespace shell {

namespace {

std::mutex g_registered_lock;
std::optional<RegisteredHotkeys> g_registered;

std::string trimmed(std::string_view text)
{
    return std::string(trim_white_space(text));
}

} // namespace

host::OrderedJson to_json(const SystemCheck& check)
{
    host::OrderedJson json = host::OrderedJson::object();
    json["id"] = check.id;
    json["level"] = check.level;
    json["reason"] = check.reason;
    json["info"] = check.info ? host::OrderedJson(*check.info) : host::OrderedJson(nullptr);
    return json;
}

void record_registered_hotkeys(
    std::string_view popover, const std::optional<std::string>& library, const std::optional<std::string>& note)
{
    RegisteredHotkeys record { trimmed(popover), library ? trimmed(*library) : "", note ? trimmed(*note) : "" };
    std::lock_guard lock(g_registered_lock);
    g_registered = std::move(record);
}

std::optional<RegisteredHotkeys> registered_hotkeys()
{
    std::lock_guard lock(g_registered_lock);
    return g_registered;
}

ConfiguredHotkeys configured_hotkeys(const std::optional<std::filesystem::path>& config_folder)
{
    if (!config_folder)
        return { windows::DEFAULT_POPOVER_HOTKEY, windows::DEFAULT_LIBRARY_HOTKEY, windows::DEFAULT_NOTE_HOTKEY };
    return {
        config::read_app_config_string(*config_folder, "hotkey", windows::DEFAULT_POPOVER_HOTKEY),
        config::read_app_config_string(*config_folder, "libraryHotkey", windows::DEFAULT_LIBRARY_HOTKEY),
        config::read_app_config_string(*config_folder, "noteHotkey", windows::DEFAULT_NOTE_HOTKEY),
    };
}

ConfiguredHotkeys configured_hotkeys(const host::App& app)
{
    auto folder = config::config_dir(app);
    return configured_hotkeys(folder ? std::optional(*folder) : std::nullopt);
}

// Linux has no iCloud Drive and this build carries no other cloud backup, so
// the row is the same "not applicable" answer as on every non-macOS system.
SystemCheck icloud_check()
{
    return { "icloud", "na", "unsupported", "El backup en iCloud es solo para macOS." };
}

// On Linux the registered shortcuts are the X11 key grabs the gtk back end
// holds (nothing headless); the registration records them, this compares.
SystemCheck hotkeys_check(const std::optional<RegisteredHotkeys>& registered, const ConfiguredHotkeys& configured)
{
    if (!registered)
        return { "hotkeys", "error", "none", std::nullopt };

    std::string popover = trimmed(configured.popover);
    if (!popover.empty() && popover != trimmed(registered->popover))
        return { "hotkeys", "warn", "popoverFallback", registered->popover };

    // An empty configured shortcut was turned off, never lost.
    std::string lost;
    auto note_lost = [&lost](std::string_view name, std::string_view configured_shortcut, std::string_view registered_shortcut) {
        std::string wanted = trimmed(configured_shortcut);
        if (wanted.empty() || wanted == trimmed(registered_shortcut))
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
    auto registered = registered_hotkeys();
    return { icloud_check(), hotkeys_check(registered, registered ? configured_hotkeys(app) : configured_hotkeys(std::nullopt)) };
}

} // namespace shell
