/*
 * Builds the application context handed to the host: identity, main window, content policies,
 * service settings, package data, window grants and assets. build_app_context is the entry point
 * that assembles it. It runs the development URL and the version through the two text checks here
 * and ends in host::fatal when either is refused. build_grant_table turns the constant tables at
 * the top into one command name per service operation, paired with the windows that may call it,
 * then adds the store limits of confined windows. Apart from those constants the functions share
 * no state.
 */
#include "context/app_context.h"

#include "context/csp.h"
#include "context/settings.h"
#include "host/panic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <map>
#include <optional>

#ifndef TROVANE_UPDATE_URL
// Must expand to something a std::string_view can be built from, so a build that defines it has to
// pass the quotes along with the text.
#define TROVANE_UPDATE_URL ""
#endif

namespace ctx {

// Label patterns for operations granted to Windows::All. "alert-*" contains a hyphen that the
// plain label "alert" lacks, so such windows are listed in both forms. This vector and the tables
// below are filled during static initialisation, so another source file's static initialiser must
// not rely on them.
const std::vector<std::string> ALL_WINDOWS = {
    "alarm-block",
    "alarm-block-*",
    "alarm-omega",
    "alarm-omega-*",
    "alert",
    "alert-*",
    "catalog",
    "crash",
    "detached-*",
    "float-*",
    "main",
    "overlay-*",
    "private-*",
    "rail-menu",
    "settings",
    "sticky-note-*",
    "widget-*",
    "winst-*",
};

// A subset of ALL_WINDOWS, for operations that act on the process, its updates, autostart or
// window placement. A pattern added here belongs in ALL_WINDOWS too, or its windows would hold
// these grants without the general ones.
const std::vector<std::string> CONTROL_WINDOWS = { "catalog", "main", "settings", "widget-*" };

namespace {

// Picks one of the two lists above; build_grant_table treats whatever is not All as Control.
enum class Windows { All, Control };

// One row grants all its operations to the same windows. To give one operation a different reach,
// move it to a second row with the same service name. The views must point at storage that
// outlives the table, as string literals do.
struct ServiceGrants {
    std::string_view service;
    std::vector<std::string_view> operations;
    Windows windows;
};

// clang-format off
const std::vector<ServiceGrants> SERVICE_GRANTS = {
    { "app", { "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
               "version", "host_version" }, Windows::All },
    { "clipboard-manager", { "read_text", "write_html", "write_text" }, Windows::All },
    { "event", { "emit", "emit_to", "listen", "unlisten" }, Windows::All },
    { "image", { "from_bytes", "from_path", "new", "rgba", "size" }, Windows::All },
    { "log", { "log" }, Windows::All },
    { "menu", { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text" }, Windows::All },
    { "notification", { "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                        "register_action_types", "register_listener", "remove_active", "remove_listener",
                        "request_permission", "show" }, Windows::All },
    { "os", { "arch", "exe_extension", "family", "locale", "os_type", "platform", "version" }, Windows::All },
    { "path", { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory" }, Windows::All },
    { "resources", { "close" }, Windows::All },
    { "store", { "clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
                 "save", "save_all", "set", "values" }, Windows::All },
    { "tray", { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible" }, Windows::All },
    { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" }, Windows::All },
    { "window", { "activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "destroy",
                  "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                  "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
                  "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "report_page_drop", "scale_factor",
                  "scene_identifier", "set_always_on_top", "set_focus", "set_size", "set_size_constraints",
                  "set_theme", "show", "start_dragging", "theme", "title", "toggle_maximize" }, Windows::All },
    { "autostart", { "disable", "enable", "is_enabled" }, Windows::Control },
    { "positioner", { "move_window", "move_window_constrained", "set_tray_icon_state" }, Windows::Control },
    { "process", { "exit", "restart" }, Windows::Control },
    { "updater", { "check", "download", "download_and_install", "install" }, Windows::Control },
};
// clang-format on

// The stores every page's boot reads: the configuration, this machine's
// record and the profiles it points into.
const std::vector<std::string> BOOT_STORES = { "app.config", "device", "profiles" };

// The windows whose pages open only their own stores and reach only their
// own window; the popover, settings, catalog and widget windows (which host
// any widget and plugin) are not confined.
struct ConfinedWindows {
    // Label patterns, spelled as in ALL_WINDOWS, that share this row's stores.
    std::vector<std::string> windows;
    // Stores allowed on top of BOOT_STORES, so an empty list still leaves the three boot stores.
    std::vector<std::string> stores;
};

// A window kind added to ALL_WINDOWS is not confined until it also gets a row here; "detached-*",
// "private-*" and "winst-*" have none. The "$id" entries are passed to the grant table as written,
// with nothing substituted in this code.
const std::vector<ConfinedWindows> CONFINED_WINDOWS = {
    { { "alert", "alert-*", "alarm-block", "alarm-block-*", "alarm-omega", "alarm-omega-*" }, {} },
    { { "crash" }, {} },
    { { "rail-menu" }, {} },
    // A float runs a private session: its widget's stores stay in memory.
    { { "float-*" }, {} },
    // The one note it shows, and where the notes stuck to the desktop stand.
    { { "sticky-note-*" }, { "note.data", "note.stickies" } },
    // The widget registry's order and switches, and the stores of the widget
    // whose canvas it spreads ("<id>", "<id>.<part>").
    { { "overlay-*" }, { "layout", "$id", "$id.*" } },
};

// The label ties this window to the "main" entry in both grant lists, so renaming it here alone
// would leave it without those grants.
host::WindowOptions main_window()
{
    host::WindowOptions main;
    main.label = "main";
    main.page = "index.html";
    main.title = std::string(PRODUCT_NAME);
    main.inner_size = { 360, 480 };
    main.center = false;
    main.resizable = false;
    main.maximizable = true;
    main.minimizable = true;
    main.closable = true;
    main.fullscreen = false;
    main.maximized = false;
    // Shown first by the popover code, once it has placed the window.
    main.visible = false;
    main.decorations = false;
    main.transparent = true;
    main.shadow = true;
    main.always_on_top = true;
    main.skip_taskbar = true;
    main.focus = true;
    main.focusable = true;
    main.drag_drop = true;
    main.theme = host::Theme::System;
    return main;
}

std::map<std::string, host::Json> host_service_settings()
{
    std::map<std::string, host::Json> settings;
    // The nested braces give an object of the form desktop, then schemes, then a list. The
    // explicit array call keeps the schemes a list even with a single entry.
    settings["deep-link"] = { { "desktop", { { "schemes", host::Json::array({ "qv-trovane" }) } } } };
    // The newest release's manifest, a build setting; a build without one lists no endpoint.
    host::Json endpoints = host::Json::array();
    if (std::string_view endpoint(TROVANE_UPDATE_URL); !endpoint.empty())
        endpoints.push_back(std::string(endpoint));
    // Both keys are written even when the endpoint list is empty.
    settings["updater"] = {
        { "endpoints", std::move(endpoints) },
        { "pubkey", std::string(UPDATE_PUBKEY) },
    };
    return settings;
}

// Spelled out as ASCII ranges so the answer does not vary with the locale. It does not check that
// a scheme starts with a letter; check_url does that separately.
bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<int> parse_version_number(std::string_view part)
{
    // A lone "0" passes while "01" is refused, as semantic versioning forbids leading zeros.
    if (part.empty() || (part.size() > 1 && part.front() == '0'))
        return std::nullopt;
    // std::from_chars accepts a minus sign for a signed int, so without this test "-1" would be
    // read as a number.
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The digits are already known to be good, so this catches values too large for an int, such
    // as 2147483648.
    if (error != std::errc() || end != part.data() + part.size())
        return std::nullopt;
    return value;
}

} // namespace

tl::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text)
{
    auto invalid = [&] { return tl::unexpected(fmt::format("invalid semantic version \"{}\"", text)); };
    size_t first_dot = text.find('.');
    if (first_dot == std::string_view::npos)
        return invalid();
    size_t second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos)
        return invalid();
    auto major = parse_version_number(text.substr(0, first_dot));
    // For "1.12.3" the dots are at 1 and 4, so the middle part starts at 2 and is 4 - 1 - 1 = 2
    // characters long.
    auto minor = parse_version_number(text.substr(first_dot + 1, second_dot - first_dot - 1));
    auto patch = parse_version_number(text.substr(second_dot + 1));
    if (!major || !minor || !patch)
        return invalid();
    return SemanticVersion { *major, *minor, *patch };
}

tl::expected<void, std::string> check_url(std::string_view text)
{
    auto invalid = [&](std::string_view why) { return tl::unexpected(fmt::format("invalid URL \"{}\": {}", text, why)); };
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return invalid("no scheme");
    std::string_view scheme = text.substr(0, colon);
    // The scheme is not empty here, so front() is valid. The cast matters because std::isalpha is
    // undefined for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())) || !std::all_of(scheme.begin(), scheme.end(), is_scheme_char))
        return invalid("bad scheme");
    if (text.substr(colon + 1, 2) != "//")
        return invalid("no authority");
    // The "//" just matched guarantees that colon + 3 is within the text or at its end, so substr
    // cannot throw.
    std::string_view rest = text.substr(colon + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Cuts at the last "@", so user information that itself contains one is dropped whole.
    if (authority.find('@') != std::string_view::npos)
        authority = authority.substr(authority.rfind('@') + 1);
    std::string_view host = authority;
    // An IPv6 address contains colons, so its closing bracket has to be found before looking for a
    // port: "[::1]:80" gives host "[::1]" and remainder ":80".
    if (!authority.empty() && authority.front() == '[') {
        size_t closing = authority.find(']');
        if (closing == std::string_view::npos)
            return invalid("unclosed IPv6 address");
        host = authority.substr(0, closing + 1);
        authority = authority.substr(closing + 1);
        if (!authority.empty() && authority.front() != ':')
            return invalid("bad host");
    } else {
        // Without a colon, find returns npos and the whole authority becomes the host, leaving no
        // remainder.
        host = authority.substr(0, authority.find(':'));
        authority = authority.substr(host.size());
    }
    if (host.empty())
        return invalid("empty host");
    // The cast keeps bytes above 0x7F, negative where char is signed, from counting as control
    // characters.
    if (std::any_of(host.begin(), host.end(), [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; }))
        return invalid("bad host");
    if (!authority.empty()) {
        // On both branches a remainder that is not empty starts with ":", which is dropped here. A
        // colon with no digits after it is accepted.
        std::string_view port = authority.substr(1);
        unsigned value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        bool digits = std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!port.empty() && (!digits || error != std::errc() || end != port.data() + port.size() || value > 65535))
            return invalid("bad port");
    }
    return {};
}

// Flattens the service rows into named commands, sorts them, adds each with its window list, then
// adds the confinements.
host::GrantTable build_grant_table()
{
    // Built at every start before the first window: names are appended, not formatted.
    constexpr std::string_view PREFIX = "plugin:";
    size_t count = 0;
    for (const ServiceGrants& service : SERVICE_GRANTS)
        count += service.operations.size();
    std::vector<std::pair<std::string, Windows>> commands;
    commands.reserve(count);
    for (const ServiceGrants& service : SERVICE_GRANTS) {
        for (std::string_view operation : service.operations) {
            std::string name;
            // The extra 1 is for the "|": "plugin:app|version" needs 7 + 3 + 1 + 7 = 18
            // characters.
            name.reserve(PREFIX.size() + service.service.size() + 1 + operation.size());
            name.append(PREFIX).append(service.service).append(1, '|').append(operation);
            commands.emplace_back(std::move(name), service.windows);
        }
    }
    // Pairs compare by name first, so commands reach the table in ascending name order however the
    // rows above are arranged.
    std::sort(commands.begin(), commands.end());
    host::GrantTable table;
    // The reference is not const so that each name can be moved out; the vector's names must not
    // be used after this loop.
    for (auto& [command, windows] : commands)
        table.add(std::move(command), windows == Windows::All ? ALL_WINDOWS : CONTROL_WINDOWS);
    for (const ConfinedWindows& confined : CONFINED_WINDOWS) {
        // Starts from a fresh copy for each row so that one row's stores never leak into the next.
        // The sticky note row ends up with 3 + 2 = 5 stores.
        std::vector<std::string> stores = BOOT_STORES;
        stores.insert(stores.end(), confined.stores.begin(), confined.stores.end());
        table.confine({ confined.windows, std::move(stores) });
    }
    return table;
}

// Takes the asset tables by value and moves them into the context, so a caller can hand them over
// without a copy.
host::AppContext build_app_context(host::AssetTables assets)
{
    host::AppContext context;
    context.identity = { std::string(PRODUCT_NAME), std::string(VERSION), std::string(BUNDLE_IDENTIFIER) };
    context.windows.push_back(main_window());
    context.csp = production_policy();
    context.dev_csp = development_policy();

    // Checked whatever the build type, so a malformed development URL stops a production start as
    // well.
    if (auto valid = check_url(DEV_URL); !valid)
        host::fatal(fmt::format("building the application context: {}", valid.error()));
    context.dev_url = std::string(DEV_URL);
    context.frontend_dist = std::string(FRONTEND_DIST);
    context.bundle_icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" };
    context.plugins = host_service_settings();

    // The identity keeps the version as text while the package data needs three numbers. A suffix
    // such as "-beta" in VERSION therefore ends the start here. The reads of version below depend
    // on host::fatal not returning.
    auto version = parse_semantic_version(VERSION);
    if (!version)
        host::fatal(fmt::format("building the application context: {}", version.error()));
    // Designated initialisers must follow the order in which PackageInfo declares its fields.
    context.package = host::PackageInfo {
        .name = std::string(PRODUCT_NAME),
        .version_major = version->major,
        .version_minor = version->minor,
        .version_patch = version->patch,
        .authors = std::string(PACKAGE_AUTHORS),
        .description = std::string(DESCRIPTION),
        .crate_name = std::string(PACKAGE_NAME),
    };

    context.grants = build_grant_table();
    context.assets = std::move(assets);
    return context;
}

} // namespace ctx
