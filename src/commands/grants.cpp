#include "commands/grants.h"

#include "assistant/mcp.h"
#include "host/context.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace cmd {

namespace {

struct KindPattern {
    std::string_view pattern;
    WindowKind kind;
};

constexpr std::array<KindPattern, 18> KIND_PATTERNS { {
    { "main", WindowKind::Main },
    { "settings", WindowKind::Settings },
    { "catalog", WindowKind::Catalog },
    { "widget-*", WindowKind::Widget },
    { "detached-*", WindowKind::Widget },
    { "private-*", WindowKind::Widget },
    { "winst-*", WindowKind::Widget },
    { "alert", WindowKind::Alert },
    { "alert-*", WindowKind::Alert },
    { "alarm-block", WindowKind::Alert },
    { "alarm-block-*", WindowKind::Alert },
    { "alarm-omega", WindowKind::Alert },
    { "alarm-omega-*", WindowKind::Alert },
    { "rail-menu", WindowKind::RailMenu },
    { "crash", WindowKind::Crash },
    { "float-*", WindowKind::Float },
    { "sticky-note-*", WindowKind::StickyNote },
    { "overlay-*", WindowKind::Overlay },
} };

bool may_call_everything(WindowKind kind)
{
    return kind == WindowKind::Main || kind == WindowKind::Settings || kind == WindowKind::Catalog || kind == WindowKind::Widget;
}

// Every page's boot: its first frame's reads, its language for the back
// end's texts, the profile it shows, the set-aside check of a damaged store,
// and the error boundary's two buttons.
constexpr std::array<std::string_view, 6> EVERY_PAGE = {
    "boot_bundle",
    "open_log_dir",
    "open_mailto",
    "set_effective_profile",
    "set_locale",
    "store_quarantine_if_corrupt",
};

struct SecondaryGrant {
    WindowKind kind;
    std::initializer_list<std::string_view> commands;
};

// What the pages of the other kinds call beyond EVERY_PAGE.
const std::array<SecondaryGrant, 6> SECONDARY_GRANTS { {
    { WindowKind::Alert, { "alert_action", "alert_dismiss", "alert_list", "alert_menu" } },
    { WindowKind::RailMenu, { "rail_menu_close", "rail_menu_fit", "rail_menu_pick", "take_rail_menu" } },
    // The crash window quits the program on Ctrl+Q.
    { WindowKind::Crash, { "quit_app", "read_recent_logs", "take_pending_crash_report" } },
    // A float reads its record, reports its moves and view changes, and
    // notifies the end of a countdown that asks for it. The widget it shows
    // may be a plugin's, which its page loads from the installed list.
    { WindowKind::Float, { "float_list", "plugins_list", "post_notification", "update_float" } },
    // A sticky note hears its close requests first and quits on Ctrl+Q.
    { WindowKind::StickyNote, { "quit_app", "set_window_close_to_page" } },
    // The overlay page closes itself; its canvas may be a plugin's, as a float's.
    { WindowKind::Overlay, { "plugins_list", "set_widget_overlay" } },
} };

// Commands that start local programs: only the pages that host the
// actions widget (the popover and the widget windows) may call them.
constexpr std::array<std::string_view, 1> WIDGET_HOSTS_ONLY = {
    "run_command",
};

constexpr std::array<std::string_view, 6> AGENT_SERVER_COMMANDS = {
    "mcp_action_result",
    "mcp_client_config_read",
    "mcp_client_config_write",
    "mcp_running",
    "mcp_set_enabled",
    "mcp_set_tools",
};

bool may_reach_agent_server(std::string_view label)
{
    auto kind = window_kind(label);
    return kind == WindowKind::Main || kind == WindowKind::Settings;
}

} // namespace

bool is_agent_server_command(std::string_view name)
{
    return std::find(AGENT_SERVER_COMMANDS.begin(), AGENT_SERVER_COMMANDS.end(), name) != AGENT_SERVER_COMMANDS.end();
}

bool secret_key_granted(std::string_view key, std::string_view label)
{
    return key != assistant::MCP_TOKEN_SECRET_KEY || may_reach_agent_server(label);
}

std::optional<WindowKind> window_kind(std::string_view label)
{
    for (const auto& entry : KIND_PATTERNS) {
        if (host::label_matches(entry.pattern, label))
            return entry.kind;
    }
    return std::nullopt;
}

bool command_granted(std::string_view name, std::string_view label)
{
    auto kind = window_kind(label);
    if (!kind)
        return false;
    if (std::find(WIDGET_HOSTS_ONLY.begin(), WIDGET_HOSTS_ONLY.end(), name) != WIDGET_HOSTS_ONLY.end())
        return *kind == WindowKind::Main || *kind == WindowKind::Widget;
    if (is_agent_server_command(name))
        return may_reach_agent_server(label);
    if (may_call_everything(*kind))
        return true;
    if (std::find(EVERY_PAGE.begin(), EVERY_PAGE.end(), name) != EVERY_PAGE.end())
        return true;
    for (const auto& grant : SECONDARY_GRANTS) {
        if (grant.kind == *kind && std::find(grant.commands.begin(), grant.commands.end(), name) != grant.commands.end())
            return true;
    }
    return false;
}

} // namespace cmd
