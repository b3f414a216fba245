/*
 * Binds the global shortcuts for the popover, the library and a note, and remembers the set last
 * put in effect. A change of one shortcut reads the configured three, replaces one, refuses a
 * clash, and then binds the whole set anew. Texts are compared trimmed but otherwise character by
 * character, so the same keys written in another order count as different. The configuration is
 * only read here; saving a new shortcut is left to the caller.
 */
#include "windows/hotkeys.h"

#include "base/unicode.h"
#include "config/folders.h"
#include "config/store_files.h"
#include "host/app.h"
#include "host/log.h"
#include "windows/popover.h"
#include "windows/topmost.h"

#include <fmt/format.h>
#include <mutex>

namespace windows {

namespace {

constexpr std::string_view HOTKEYS_TARGET = "desktop_lib";

// Guards g_registered, which is written and read only under it.
std::mutex g_registered_lock;
std::optional<RegisteredHotkeys> g_registered;

// With a widget's canvas over the screen, the popover's hotkey is its way
// out: the overlays close and the popover stays as it was.
void on_popover_hotkey(host::App& app, host::HotkeyState state)
{
    // Only the press acts; reacting to other states as well could toggle the popover twice for one
    // keystroke.
    if (state != host::HotkeyState::Pressed)
        return;
    if (close_overlay_windows(app) > 0)
        return;
    toggle_popover(app);
}

void on_library_hotkey(host::App& app, host::HotkeyState state)
{
    if (state != host::HotkeyState::Pressed)
        return;
    show_popover(app);
    app.events().emit("library-palette", nullptr);
}

void on_note_hotkey(host::App& app, host::HotkeyState state)
{
    // Only an event goes out; unlike the library shortcut, this one does not show the popover.
    if (state == host::HotkeyState::Pressed)
        app.events().emit("launch-widget", "note");
}

} // namespace

tl::expected<void, std::string> register_global_shortcuts(host::App&)
{
    // The back end's global-shortcut service exists with the back end itself.
    return {};
}

std::string trim_hotkey(std::string_view text)
{
    return std::string(base::trim_white_space(text));
}

// Earlier callers win, as each accepted text joins `taken`. With "A" taken, a library text " A "
// is left out, and a note text "B" is then accepted, leaving "A" and "B".
std::optional<std::string> dedupe_hotkey(std::vector<std::string>& taken, std::string_view which, std::string_view text)
{
    std::string trimmed = trim_hotkey(text);
    if (trimmed.empty()) {
        host::log_info(HOTKEYS_TARGET, fmt::format("hotkey: {}=(apagado por el usuario)", which));
        return std::nullopt;
    }
    for (const auto& each : taken) {
        if (each == trimmed) {
            host::log_info(HOTKEYS_TARGET, fmt::format("hotkey: {}=(descartado, {} ya está tomado)", which, trimmed));
            return std::nullopt;
        }
    }
    taken.push_back(trimmed);
    return trimmed;
}

// An empty candidate never conflicts, so a shortcut can be switched off even when another one is
// empty too.
std::optional<std::string> check_hotkey_conflict(std::string_view candidate, std::string_view first_other, std::string_view second_other)
{
    std::string trimmed = trim_hotkey(candidate);
    if (trimmed.empty())
        return std::nullopt;
    if (trimmed == trim_hotkey(first_other) || trimmed == trim_hotkey(second_other))
        return fmt::format("«{}» ya está tomado por otro atajo", trimmed);
    return std::nullopt;
}

tl::expected<void, std::string> register_global_hotkeys(
    host::App& app, const std::string& popover, const std::string& library, const std::string& note)
{
    auto& service = app.backend().hotkeys();
    // Everything is released first, so a text moving from one role to another is free when it is
    // bound again.
    service.unregister_all();
    if (auto bound = service.register_shortcut(popover, [&app](host::HotkeyState state) { on_popover_hotkey(app, state); }); !bound)
        return bound;
    std::string popover_text = trim_hotkey(popover);
    // Starts with the popover's text, so the library gives way to the popover, and the note to
    // both.
    std::vector<std::string> taken { popover_text };
    auto library_text = dedupe_hotkey(taken, "library", library);
    if (library_text) {
        if (auto bound = service.register_shortcut(*library_text, [&app](host::HotkeyState state) { on_library_hotkey(app, state); });
            !bound)
            return bound;
    }
    auto note_text = dedupe_hotkey(taken, "note", note);
    if (note_text) {
        if (auto bound = service.register_shortcut(*note_text, [&app](host::HotkeyState state) { on_note_hotkey(app, state); }); !bound)
            return bound;
    }
    host::log_info(HOTKEYS_TARGET,
        fmt::format(
            "hotkey: popover={} library={} note={}", popover, library_text.value_or("(sin atajo)"), note_text.value_or("(sin atajo)")));
    // Reached only when no binding failed; each earlier error returns before the record changes. A
    // shortcut left out arrives as nullopt and is stored as "".
    record_registered_hotkeys(popover_text, library_text, note_text);
    return {};
}

tl::expected<void, std::string> set_hotkey_for(host::App& app, HotkeyRole role, const std::string& shortcut)
{
    // The other two come from the configuration, not from the record, so a shortcut left out
    // earlier as a duplicate gets another try.
    auto hotkeys = configured_hotkeys(app);
    std::optional<std::string> conflict;
    switch (role) {
    case HotkeyRole::Popover:
        // Compared with the other two roles only, so giving a role its own current text again is
        // no conflict.
        conflict = check_hotkey_conflict(shortcut, hotkeys.library, hotkeys.note);
        hotkeys.popover = shortcut;
        break;
    case HotkeyRole::Library:
        conflict = check_hotkey_conflict(shortcut, hotkeys.popover, hotkeys.note);
        hotkeys.library = shortcut;
        break;
    case HotkeyRole::Note:
        conflict = check_hotkey_conflict(shortcut, hotkeys.popover, hotkeys.library);
        hotkeys.note = shortcut;
        break;
    }
    // Returned before anything is unregistered, so a refused shortcut leaves the present bindings
    // working. For example, giving the library the note's text ends here.
    if (conflict)
        return tl::unexpected(*conflict);
    return register_global_hotkeys(app, hotkeys.popover, hotkeys.library, hotkeys.note);
}

void record_registered_hotkeys(std::string_view popover, const std::optional<std::string>& library, const std::optional<std::string>& note)
{
    // Built before the lock is taken, so the mutex covers only the move.
    RegisteredHotkeys record { trim_hotkey(popover), library ? trim_hotkey(*library) : "", note ? trim_hotkey(*note) : "" };
    std::lock_guard lock(g_registered_lock);
    g_registered = std::move(record);
}

std::optional<RegisteredHotkeys> registered_hotkeys()
{
    std::lock_guard lock(g_registered_lock);
    // The copy is made while the lock is held, so the caller gets three texts of the same
    // registration.
    return g_registered;
}

ConfiguredHotkeys configured_hotkeys(const std::optional<std::filesystem::path>& config_folder)
{
    // Without a folder all three defaults apply; with one, each key is read with its own default.
    if (!config_folder)
        return { DEFAULT_POPOVER_HOTKEY, DEFAULT_LIBRARY_HOTKEY, DEFAULT_NOTE_HOTKEY };
    return {
        config::read_app_config_string(*config_folder, "hotkey", DEFAULT_POPOVER_HOTKEY),
        config::read_app_config_string(*config_folder, "libraryHotkey", DEFAULT_LIBRARY_HOTKEY),
        config::read_app_config_string(*config_folder, "noteHotkey", DEFAULT_NOTE_HOTKEY),
    };
}

ConfiguredHotkeys configured_hotkeys(const host::App& app)
{
    auto folder = config::config_dir(app);
    // A configuration folder that cannot be determined is not an error here: it becomes nullopt
    // and yields the defaults.
    return configured_hotkeys(folder ? std::optional(*folder) : std::nullopt);
}

} // namespace windows
