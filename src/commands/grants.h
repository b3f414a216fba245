#pragma once

#include <optional>
#include <string_view>

namespace cmd {

// The kinds of window the program opens, as their labels name them.
enum class WindowKind {
    Main, // "main", the popover
    Settings, // "settings"
    Catalog, // "catalog"
    Widget, // "widget-*", "detached-*", "private-*", "winst-*": a widget's own window
    Alert, // "alert", "alarm-block", "alarm-omega" and their "-<n>" clones
    RailMenu, // "rail-menu"
    Crash, // "crash"
    Float, // "float-*"
    StickyNote, // "sticky-note-*"
    Overlay, // "overlay-*"
};

// The kind of window `label` names; nothing for a label of no kind.
std::optional<WindowKind> window_kind(std::string_view label);

// Whether the page of window `label` may call the program's command `name`.
// The popover, settings, catalog and widget windows (which host widgets and
// plugins) may call every command; every other kind only the few its own
// pages call. An unknown label may call none. run_command only the popover
// and the widget windows.
bool command_granted(std::string_view name, std::string_view label);

// The local agent server and what reaches it (its switch, tools, answers,
// client files and the credential under its token key) belong to the
// popover and the settings window only.
bool is_agent_server_command(std::string_view name);
bool secret_key_granted(std::string_view key, std::string_view label);

} // namespace cmd
