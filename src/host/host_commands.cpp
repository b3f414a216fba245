#include "host/host_commands.h"

#include "host/app.h"
#include "host/log.h"
#include "platform/folders.h"

#include <fmt/format.h>

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <type_traits>

#ifndef TROVANE_VERSION
#define TROVANE_VERSION "0.0.0"
#endif

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 23> SERVICES = {
    "core", "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window", "autostart", "clipboard-manager",
    "deep-link", "dialog", "global-shortcut", "log", "notification", "opener", "os", "positioner", "process", "store", "updater",
};

constexpr std::string_view INVALID_EVENT_NAME = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The arguments of one call, read by key; every failure names the key and the command.
class Args {
public:
    Args(const std::string& command, const Json& object) : m_command(command), m_object(object) {}

    std::string invalid(std::string_view key, std::string_view detail) const
    {
        return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, detail);
    }

    const Json* find(std::string_view key) const
    {
        if (!m_object.is_object())
            return nullptr;
        auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return nullptr;
        return &*found;
    }

    bool has(std::string_view key) const { return find(key) != nullptr; }

    tl::expected<std::string, std::string> text(std::string_view key) const
    {
        const Json* value = find(key);
        if (!value)
            return error(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
        if (!value->is_string())
            return error(invalid(key, "expected a string"));
        return value->get<std::string>();
    }

    tl::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const
    {
        if (!has(key))
            return std::nullopt;
        return text(key);
    }

    tl::expected<double, std::string> number(std::string_view key) const
    {
        const Json* value = find(key);
        if (!value)
            return error(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
        if (!value->is_number())
            return error(invalid(key, "expected a number"));
        double number = value->get<double>();
        if (!std::isfinite(number))
            return error(invalid(key, "expected a finite number"));
        return number;
    }

    tl::expected<bool, std::string> flag(std::string_view key) const
    {
        const Json* value = find(key);
        if (!value)
            return error(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
        if (!value->is_boolean())
            return error(invalid(key, "expected a boolean"));
        return value->get<bool>();
    }

    tl::expected<std::vector<std::string>, std::string> texts(std::string_view key) const
    {
        const Json* value = find(key);
        if (!value)
            return error(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
        if (!value->is_array())
            return error(invalid(key, "expected a list of strings"));
        std::vector<std::string> items;
        for (const Json& item : *value) {
            if (!item.is_string())
                return error(invalid(key, "expected a list of strings"));
            items.push_back(item.get<std::string>());
        }
        return items;
    }

    const Json& object() const { return m_object; }

private:
    const std::string& m_command;
    const Json& m_object;
};

struct Call {
    App& app;
    const std::string& window_label;
    Args args;
};

using Operation = std::function<JsonResult(Call&)>;

// ---- JSON shapes ----------------------------------------------------------

Json position_json(PhysicalPosition position) { return { { "x", position.x }, { "y", position.y } }; }

Json size_json(PhysicalSize size) { return { { "width", size.width }, { "height", size.height } }; }

Json monitor_json(const Monitor& monitor)
{
    return {
        { "name", monitor.name },
        { "position", position_json(monitor.position) },
        { "size", size_json(monitor.size) },
        { "scaleFactor", monitor.scale_factor },
        { "workArea", { { "position", position_json(monitor.work_position) }, { "size", size_json(monitor.work_size) } } },
    };
}

Json optional_monitor_json(const std::optional<Monitor>& monitor) { return monitor ? monitor_json(*monitor) : Json(nullptr); }

Json theme_json(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        return "light";
    case Theme::Dark:
        return "dark";
    case Theme::System:
        break;
    }
    return nullptr;
}

// ---- argument readers -----------------------------------------------------

tl::expected<std::shared_ptr<Window>, std::string> target_window(Call& call)
{
    auto label = call.args.optional_text("label");
    if (!label)
        return error(label.error());
    const std::string& wanted = label->value_or(call.window_label);
    auto window = call.app.window(wanted);
    if (!window)
        return error(fmt::format("window `{}` not found", wanted));
    return window;
}

// A width and height from `object`, the value of argument `key`; with no key
// they are arguments themselves.
tl::expected<LogicalSize, std::string> read_size(const Args& args, std::string_view key, const Json& object)
{
    if (!object.is_object())
        return error(args.invalid(key, "expected an object with width and height"));
    LogicalSize size;
    for (auto [name, field] : { std::pair { "width", &size.width }, std::pair { "height", &size.height } }) {
        std::string_view named = key.empty() ? std::string_view(name) : key;
        auto value = object.find(name);
        if (value == object.end() || !value->is_number())
            return error(args.invalid(named, fmt::format("expected a number `{}`", name)));
        double number = value->get<double>();
        if (!std::isfinite(number) || number < 0 || number > 1'000'000)
            return error(args.invalid(named, fmt::format("`{}` must be a number from 0 to 1000000", name)));
        *field = number;
    }
    return size;
}

tl::expected<std::optional<LogicalSize>, std::string> optional_size(const Args& args, std::string_view key)
{
    const Json* value = args.find(key);
    if (!value)
        return std::nullopt;
    return read_size(args, key, *value);
}

tl::expected<std::string, std::string> event_name(const Args& args)
{
    auto event = args.text("event");
    if (!event)
        return error(event.error());
    if (!is_valid_event_name(*event))
        return error(std::string(INVALID_EVENT_NAME));
    return event;
}

// ---- app, os, log -----------------------------------------------------------

struct Uname {
    std::string machine;
    std::string release;
};

Uname read_uname()
{
    utsname names {};
    if (::uname(&names) != 0)
        return { "unknown", "unknown" };
    return { names.machine, names.release };
}

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

tl::expected<LogLevel, std::string> log_level(const Args& args)
{
    auto level = args.number("level");
    if (!level)
        return error(level.error());
    static constexpr std::array<LogLevel, 5> LEVELS = { LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error };
    if (*level != std::floor(*level) || *level < 1 || *level > 5)
        return error(args.invalid("level", "expected 1 (trace) to 5 (error)"));
    return LEVELS[static_cast<size_t>(*level) - 1];
}

// ---- paths ----------------------------------------------------------------

// Lexically normal form without a trailing separator; "." for nothing.
std::string normalize_text(std::string_view text)
{
    if (text.empty())
        return ".";
    std::string normal = fs::path(text).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal.empty() ? "." : normal;
}

std::string strip_trailing_separators(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Parts joined by one separator each, as a relative or absolute path text.
std::string join_texts(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty() && joined.back() != '/')
            joined += '/';
        joined += part;
    }
    return normalize_text(joined);
}

tl::expected<fs::path, std::string> resolve_directory(const AppContext& context, std::string_view directory)
{
    const std::string& identifier = context.identity.identifier;
    std::optional<fs::path> folder;
    if (directory == "AppData" || directory == "AppConfig") {
        folder = platform::roaming_app_dir(identifier);
    } else if (directory == "AppLocalData") {
        folder = platform::local_app_dir(identifier);
    } else if (directory == "AppLog") {
        if (auto local = platform::local_app_dir(identifier))
            folder = *local / "logs";
    } else if (directory == "Home") {
        folder = platform::home_dir();
    } else if (directory == "Download") {
        folder = platform::downloads_dir();
    } else if (directory == "Executable") {
        std::error_code failure;
        fs::path executable = fs::read_symlink("/proc/self/exe", failure);
        if (!failure)
            folder = executable.parent_path();
    } else if (directory == "Temp") {
        std::error_code failure;
        fs::path temporary = fs::temp_directory_path(failure);
        if (!failure)
            folder = temporary;
    } else {
        return error(fmt::format("invalid args `directory` for command `plugin:path|resolve_directory`: unknown directory `{}`", directory));
    }
    if (!folder || folder->empty())
        return error(fmt::format("unknown path: the {} folder could not be found", directory));
    return *folder;
}

// ---- stores ---------------------------------------------------------------

tl::expected<uint64_t, std::string> resource_id(const Args& args)
{
    const Json* rid = args.find("rid");
    if (!rid || !rid->is_number_unsigned())
        return error(args.invalid("rid", "expected a resource id"));
    return rid->get<uint64_t>();
}

tl::expected<StoreLoadOptions, std::string> store_load_options(const Args& args)
{
    StoreLoadOptions options;
    const Json* value = args.find("options");
    if (!value)
        return options;
    if (!value->is_object())
        return error(args.invalid("options", "expected an object"));
    if (auto auto_save = value->find("autoSave"); auto_save != value->end() && !auto_save->is_null()) {
        if (!auto_save->is_boolean())
            return error(args.invalid("options", "`autoSave` must be a boolean"));
        options.auto_save = auto_save->get<bool>();
    }
    if (auto defaults = value->find("defaults"); defaults != value->end() && !defaults->is_null()) {
        if (!defaults->is_object())
            return error(args.invalid("options", "`defaults` must be an object"));
        options.defaults = *defaults;
    }
    return options;
}

// An operation on one store resource of the calling window: {rid}.
template<class Body>
Operation on_store(Body body)
{
    return [body = std::move(body)](Call& call) -> JsonResult {
        auto rid = resource_id(call.args);
        if (!rid)
            return error(rid.error());
        return body(call, call.app.stores(), *rid);
    };
}

// The same with a {key}.
template<class Body>
Operation on_store_key(Body body)
{
    return on_store([body = std::move(body)](Call& call, StoreService& stores, uint64_t rid) -> JsonResult {
        auto key = call.args.text("key");
        if (!key)
            return error(key.error());
        return body(call, stores, rid, *key);
    });
}

// The value as JSON (null for none), or its error.
template<class T>
JsonResult json_or_error(const tl::expected<T, std::string>& result)
{
    if (!result)
        return error(result.error());
    if constexpr (std::is_void_v<T>)
        return nullptr;
    else
        return Json(*result);
}

// ---- the operations -----------------------------------------------------------

using WindowQuery = std::function<Json(const Window&, const WindowState&)>;
using WindowAction = std::function<void(Window&)>;

Operation query(WindowQuery read)
{
    return [read = std::move(read)](Call& call) -> JsonResult {
        auto window = target_window(call);
        if (!window)
            return error(window.error());
        return read(**window, (*window)->snapshot());
    };
}

Operation action(WindowAction act)
{
    return [act = std::move(act)](Call& call) -> JsonResult {
        auto window = target_window(call);
        if (!window)
            return error(window.error());
        act(**window);
        return nullptr;
    };
}

// The frame's share above and beside the page: equal borders on the left,
// right and bottom, the rest of the height is the title bar.
PhysicalPosition inner_position_of(const WindowState& state)
{
    int32_t border = static_cast<int32_t>(state.frame_size.width / 2);
    int32_t top = static_cast<int32_t>(state.frame_size.height) - border;
    return { state.outer_position.x + border, state.outer_position.y + std::max(top, 0) };
}

void toggle_maximize(Window& window)
{
    if (window.is_maximized())
        window.unmaximize();
    else
        window.maximize();
}

std::map<std::string, Operation, std::less<>> build_operations()
{
    std::map<std::string, Operation, std::less<>> operations;

    // event
    operations["plugin:event|listen"] = [](Call& call) -> JsonResult {
        auto event = event_name(call.args);
        if (!event)
            return error(event.error());
        EventTarget target = EventTarget::any();
        if (const Json* value = call.args.find("target")) {
            auto parsed = EventTarget::from_json(*value);
            if (!parsed)
                return error(call.args.invalid("target", parsed.error()));
            target = std::move(*parsed);
        }
        return call.app.events().listen(call.window_label, *event, std::move(target));
    };
    operations["plugin:event|unlisten"] = [](Call& call) -> JsonResult {
        auto event = event_name(call.args);
        if (!event)
            return error(event.error());
        const Json* id = call.args.find("eventId");
        if (!id || !id->is_number_unsigned())
            return error(call.args.invalid("eventId", "expected a listener id"));
        call.app.events().unlisten(call.window_label, *event, id->get<uint64_t>());
        return nullptr;
    };
    operations["plugin:event|emit"] = [](Call& call) -> JsonResult {
        auto event = event_name(call.args);
        if (!event)
            return error(event.error());
        const Json* payload = call.args.find("payload");
        call.app.events().emit(*event, payload ? *payload : Json(nullptr));
        return nullptr;
    };
    operations["plugin:event|emit_to"] = [](Call& call) -> JsonResult {
        auto event = event_name(call.args);
        if (!event)
            return error(event.error());
        const Json* value = call.args.find("target");
        if (!value)
            return error(call.args.invalid("target", "command plugin:event|emit_to missing required key target"));
        auto target = EventTarget::from_json(*value);
        if (!target)
            return error(call.args.invalid("target", target.error()));
        const Json* payload = call.args.find("payload");
        Json body = payload ? *payload : Json(nullptr);
        if (target->kind == EventTarget::Kind::Any)
            call.app.events().emit(*event, body);
        else
            call.app.events().emit_to(target->label, *event, body);
        return nullptr;
    };

    // app
    operations["plugin:app|version"] = [](Call& call) -> JsonResult { return call.app.context().identity.version; };
    operations["plugin:app|name"] = [](Call& call) -> JsonResult { return call.app.context().identity.product_name; };
    operations["plugin:app|identifier"] = [](Call& call) -> JsonResult { return call.app.context().identity.identifier; };
    operations["plugin:app|host_version"] = [](Call&) -> JsonResult { return TROVANE_VERSION; };

    // os
    operations["plugin:os|platform"] = [](Call&) -> JsonResult { return "linux"; };
    operations["plugin:os|family"] = [](Call&) -> JsonResult { return "unix"; };
    operations["plugin:os|os_type"] = [](Call&) -> JsonResult { return "linux"; };
    operations["plugin:os|arch"] = [](Call&) -> JsonResult { return read_uname().machine; };
    operations["plugin:os|version"] = [](Call&) -> JsonResult { return read_uname().release; };
    operations["plugin:os|exe_extension"] = [](Call&) -> JsonResult { return ""; };
    operations["plugin:os|locale"] = [](Call&) -> JsonResult {
        auto locale = system_locale();
        return locale ? Json(*locale) : Json(nullptr);
    };

    // log
    operations["plugin:log|log"] = [](Call& call) -> JsonResult {
        auto level = log_level(call.args);
        if (!level)
            return error(level.error());
        auto message = call.args.text("message");
        if (!message)
            return error(message.error());
        log(*level, "webview::" + call.window_label, *message);
        return nullptr;
    };

    // path
    operations["plugin:path|resolve_directory"] = [](Call& call) -> JsonResult {
        auto directory = call.args.text("directory");
        if (!directory)
            return error(directory.error());
        auto folder = resolve_directory(call.app.context(), *directory);
        if (!folder)
            return error(folder.error());
        return folder->string();
    };
    operations["plugin:path|join"] = [](Call& call) -> JsonResult {
        auto paths = call.args.texts("paths");
        if (!paths)
            return error(paths.error());
        return join_texts(*paths);
    };
    operations["plugin:path|resolve"] = [](Call& call) -> JsonResult {
        auto paths = call.args.texts("paths");
        if (!paths)
            return error(paths.error());
        // A later absolute part starts over, as a shell's cd would.
        std::vector<std::string> parts;
        for (std::string& part : *paths) {
            if (!part.empty() && part.front() == '/')
                parts.clear();
            parts.push_back(std::move(part));
        }
        if (parts.empty() || parts.front().empty() || parts.front().front() != '/') {
            std::error_code failure;
            fs::path current = fs::current_path(failure);
            if (failure)
                return error(fmt::format("cannot resolve a relative path: {}", failure.message()));
            parts.insert(parts.begin(), current.string());
        }
        return join_texts(parts);
    };
    operations["plugin:path|normalize"] = [](Call& call) -> JsonResult {
        auto path = call.args.text("path");
        if (!path)
            return error(path.error());
        return normalize_text(*path);
    };
    operations["plugin:path|is_absolute"] = [](Call& call) -> JsonResult {
        auto path = call.args.text("path");
        if (!path)
            return error(path.error());
        return fs::path(*path).is_absolute();
    };
    operations["plugin:path|basename"] = [](Call& call) -> JsonResult {
        auto path = call.args.text("path");
        if (!path)
            return error(path.error());
        std::string name = fs::path(strip_trailing_separators(*path)).filename().string();
        if (name.empty() || name == "/")
            return error(fmt::format("`{}` has no base name", *path));
        return name;
    };
    operations["plugin:path|dirname"] = [](Call& call) -> JsonResult {
        auto path = call.args.text("path");
        if (!path)
            return error(path.error());
        std::string trimmed = strip_trailing_separators(*path);
        if (trimmed.empty() || trimmed == "/")
            return error(fmt::format("`{}` has no parent folder", *path));
        std::string parent = fs::path(trimmed).parent_path().string();
        return parent.empty() ? "." : parent;
    };
    operations["plugin:path|extname"] = [](Call& call) -> JsonResult {
        auto path = call.args.text("path");
        if (!path)
            return error(path.error());
        std::string extension = fs::path(strip_trailing_separators(*path)).filename().extension().string();
        return extension.empty() ? extension : extension.substr(1);
    };

    // window: queries
    operations["plugin:window|get_all_windows"] = [](Call& call) -> JsonResult {
        Json labels = Json::array();
        for (const auto& window : call.app.windows())
            labels.push_back(window->label());
        return labels;
    };
    operations["plugin:webview|get_all_webviews"] = operations["plugin:window|get_all_windows"];

    operations["plugin:window|title"] = query([](const Window&, const WindowState& state) { return Json(state.title); });
    operations["plugin:window|is_visible"] = query([](const Window&, const WindowState& state) { return Json(state.visible); });
    operations["plugin:window|is_focused"] = query([](const Window&, const WindowState& state) { return Json(state.focused); });
    operations["plugin:window|is_minimized"] = query([](const Window&, const WindowState& state) { return Json(state.minimized); });
    operations["plugin:window|is_maximized"] = query([](const Window&, const WindowState& state) { return Json(state.maximized); });
    operations["plugin:window|is_fullscreen"] = query([](const Window&, const WindowState& state) { return Json(state.fullscreen); });
    operations["plugin:window|is_decorated"] = query([](const Window&, const WindowState& state) { return Json(state.decorations); });
    operations["plugin:window|is_resizable"] = query([](const Window&, const WindowState& state) { return Json(state.resizable); });
    operations["plugin:window|is_maximizable"] = query([](const Window&, const WindowState& state) { return Json(state.maximizable); });
    operations["plugin:window|is_minimizable"] = query([](const Window&, const WindowState& state) { return Json(state.minimizable); });
    operations["plugin:window|is_closable"] = query([](const Window&, const WindowState& state) { return Json(state.closable); });
    // The model has no disabled windows.
    operations["plugin:window|is_enabled"] = query([](const Window&, const WindowState&) { return Json(true); });
    operations["plugin:window|is_always_on_top"] = query([](const Window&, const WindowState& state) { return Json(state.always_on_top); });
    operations["plugin:window|inner_size"] = query([](const Window& window, const WindowState&) { return size_json(window.inner_size()); });
    operations["plugin:window|outer_size"] = query([](const Window& window, const WindowState&) { return size_json(window.outer_size()); });
    operations["plugin:window|outer_position"] = query([](const Window& window, const WindowState&) { return position_json(window.outer_position()); });
    operations["plugin:window|inner_position"] = query([](const Window&, const WindowState& state) { return position_json(inner_position_of(state)); });
    operations["plugin:window|scale_factor"] = query([](const Window& window, const WindowState&) { return Json(window.scale_factor()); });
    operations["plugin:window|theme"] = query([](const Window&, const WindowState& state) { return theme_json(state.theme); });
    operations["plugin:window|current_monitor"] = query([](const Window& window, const WindowState&) { return optional_monitor_json(window.current_monitor()); });
    operations["plugin:window|primary_monitor"] = [](Call& call) -> JsonResult { return optional_monitor_json(call.app.primary_monitor()); };
    operations["plugin:window|available_monitors"] = [](Call& call) -> JsonResult {
        Json monitors = Json::array();
        for (const Monitor& monitor : call.app.monitors())
            monitors.push_back(monitor_json(monitor));
        return monitors;
    };
    operations["plugin:window|monitor_from_point"] = [](Call& call) -> JsonResult {
        auto x = call.args.number("x");
        if (!x)
            return error(x.error());
        auto y = call.args.number("y");
        if (!y)
            return error(y.error());
        auto coordinate = [](double value) { return static_cast<int32_t>(std::lround(std::clamp(value, -2.0e9, 2.0e9))); };
        PhysicalPosition point { coordinate(*x), coordinate(*y) };
        return optional_monitor_json(call.app.monitor_from_point(point));
    };
    operations["plugin:window|cursor_position"] = [](Call& call) -> JsonResult { return position_json(call.app.backend().cursor_position()); };

    // window: actions
    operations["plugin:window|show"] = action([](Window& window) { window.show(); });
    operations["plugin:window|hide"] = action([](Window& window) { window.hide(); });
    operations["plugin:window|close"] = action([](Window& window) { window.close(); });
    operations["plugin:window|destroy"] = action([](Window& window) { window.destroy(); });
    operations["plugin:window|set_focus"] = action([](Window& window) { window.set_focus(); });
    operations["plugin:window|minimize"] = action([](Window& window) { window.minimize(); });
    operations["plugin:window|unminimize"] = action([](Window& window) { window.unminimize(); });
    operations["plugin:window|maximize"] = action([](Window& window) { window.maximize(); });
    operations["plugin:window|unmaximize"] = action([](Window& window) { window.unmaximize(); });
    operations["plugin:window|toggle_maximize"] = action(toggle_maximize);
    // The title bar's double click: only windows that may change size react.
    operations["plugin:window|internal_toggle_maximize"] = action([](Window& window) {
        WindowState state = window.snapshot();
        if (state.resizable && state.maximizable)
            toggle_maximize(window);
    });
    operations["plugin:window|start_dragging"] = action([](Window& window) { window.start_dragging(); });

    operations["plugin:window|set_size"] = [](Call& call) -> JsonResult {
        auto window = target_window(call);
        if (!window)
            return error(window.error());
        auto size = read_size(call.args, "", call.args.object().is_object() ? call.args.object() : Json::object());
        if (!size)
            return error(size.error());
        bool logical = true;
        if (call.args.has("logical")) {
            auto flag = call.args.flag("logical");
            if (!flag)
                return error(flag.error());
            logical = *flag;
        }
        if (logical)
            (*window)->set_logical_size(*size);
        else
            (*window)->set_size({ static_cast<uint32_t>(std::lround(size->width)), static_cast<uint32_t>(std::lround(size->height)) });
        return nullptr;
    };
    operations["plugin:window|set_always_on_top"] = [](Call& call) -> JsonResult {
        auto window = target_window(call);
        if (!window)
            return error(window.error());
        auto value = call.args.flag("value");
        if (!value)
            return error(value.error());
        (*window)->set_always_on_top(*value);
        return nullptr;
    };
    operations["plugin:window|set_theme"] = [](Call& call) -> JsonResult {
        auto window = target_window(call);
        if (!window)
            return error(window.error());
        auto value = call.args.optional_text("value");
        if (!value)
            return error(value.error());
        Theme theme = Theme::System;
        if (*value == "light")
            theme = Theme::Light;
        else if (*value == "dark")
            theme = Theme::Dark;
        else if (value->has_value())
            return error(call.args.invalid("value", "expected \"light\", \"dark\" or null"));
        (*window)->set_theme(theme);
        return nullptr;
    };
    operations["plugin:window|set_size_constraints"] = [](Call& call) -> JsonResult {
        auto window = target_window(call);
        if (!window)
            return error(window.error());
        auto min = optional_size(call.args, "min");
        if (!min)
            return error(min.error());
        auto max = optional_size(call.args, "max");
        if (!max)
            return error(max.error());
        (*window)->set_size_constraints(*min, *max);
        return nullptr;
    };

    // store, resources
    operations["plugin:store|load"] = [](Call& call) -> JsonResult {
        auto path = call.args.text("path");
        if (!path)
            return error(path.error());
        auto options = store_load_options(call.args);
        if (!options)
            return error(options.error());
        return json_or_error(call.app.stores().load(call.window_label, *path, std::move(*options)));
    };
    operations["plugin:store|get"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        auto found = stores.get(call.window_label, rid, key);
        if (!found)
            return error(found.error());
        return Json::array({ found->first, found->second });
    });
    operations["plugin:store|set"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        const Json* value = call.args.find("value");
        return json_or_error(stores.set(call.window_label, rid, key, value ? *value : Json(nullptr)));
    });
    operations["plugin:store|delete"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        return json_or_error(stores.remove(call.window_label, rid, key));
    });
    operations["plugin:store|has"] = on_store_key([](Call& call, StoreService& stores, uint64_t rid, const std::string& key) -> JsonResult {
        return json_or_error(stores.has(call.window_label, rid, key));
    });
    operations["plugin:store|keys"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.keys(call.window_label, rid)); });
    operations["plugin:store|values"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.values(call.window_label, rid)); });
    operations["plugin:store|entries"] = on_store([](Call& call, StoreService& stores, uint64_t rid) -> JsonResult {
        auto entries = stores.entries(call.window_label, rid);
        if (!entries)
            return error(entries.error());
        Json pairs = Json::array();
        for (auto& [key, value] : *entries)
            pairs.push_back(Json::array({ key, value }));
        return pairs;
    });
    operations["plugin:store|length"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.length(call.window_label, rid)); });
    operations["plugin:store|clear"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.clear(call.window_label, rid)); });
    operations["plugin:store|reset"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.reset(call.window_label, rid)); });
    operations["plugin:store|save"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.save(call.window_label, rid)); });
    operations["plugin:store|reload"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.reload(call.window_label, rid)); });
    operations["plugin:resources|close"] = on_store(
        [](Call& call, StoreService& stores, uint64_t rid) -> JsonResult { return json_or_error(stores.close(call.window_label, rid)); });

    return operations;
}

const std::map<std::string, Operation, std::less<>>& operations()
{
    static const auto table = build_operations();
    return table;
}

// The service of a well-formed "plugin:<service>|<op>" name.
std::optional<std::string_view> service_of(std::string_view name)
{
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size() || rest.find('|', bar + 1) != std::string_view::npos)
        return std::nullopt;
    return rest.substr(0, bar);
}

} // namespace

JsonResult call_host_command(App& app, const std::string& window_label, const std::string& name, const Json& args)
{
    auto service = service_of(name);
    if (!service || std::find(SERVICES.begin(), SERVICES.end(), *service) == SERVICES.end())
        return error(command_not_found(name));
    if (!app.context().grants.admits(name, window_label))
        return error(command_not_allowed(name));
    auto operation = operations().find(name);
    if (operation == operations().end())
        return error(command_not_found(name));
    if (!args.is_null() && !args.is_object())
        return error(fmt::format("invalid args for command `{}`: expected an object", name));
    Call call { app, window_label, Args(name, args) };
    try {
        return operation->second(call);
    } catch (const std::exception& exception) {
        return error(fmt::format("command `{}` failed: {}", name, exception.what()));
    }
}

std::optional<std::string> locale_to_bcp47(std::string_view posix_locale)
{
    // language[_territory][.codeset][@modifier]
    std::string_view name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    std::string_view language = name.substr(0, name.find('_'));
    std::string_view territory = language.size() < name.size() ? name.substr(language.size() + 1) : std::string_view();
    auto all_of = [](std::string_view text, int (*test)(int)) {
        return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
    };
    if (language.size() < 2 || language.size() > 3 || !all_of(language, std::isalpha))
        return std::nullopt;
    std::string tag;
    for (char c : language)
        tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (language.size() == name.size())
        return tag;
    bool letters = territory.size() == 2 && all_of(territory, std::isalpha);
    bool digits = territory.size() == 3 && all_of(territory, std::isdigit);
    if (!letters && !digits)
        return std::nullopt;
    tag += '-';
    for (char c : territory)
        tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tag;
}

std::optional<std::string> locale_from_variables(std::string_view lc_all, std::string_view lc_messages, std::string_view lang)
{
    for (std::string_view value : { lc_all, lc_messages, lang }) {
        if (!value.empty())
            return locale_to_bcp47(value);
    }
    return std::nullopt;
}

std::optional<std::string> system_locale()
{
    return locale_from_variables(environment("LC_ALL"), environment("LC_MESSAGES"), environment("LANG"));
}

} // namespace host
