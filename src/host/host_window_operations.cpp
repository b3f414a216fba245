#include "base/try.h"
#include "host/host_operations.h"

#include <algorithm>

namespace host::operations {

namespace {

tl::expected<std::shared_ptr<Window>, std::string> target_window(Call& call)
{
    auto label = TRY(call.args.optional<std::string>("label"));
    const std::string& wanted = label.value_or(call.window_label);
    if (!call.app.context().grants.admits_window(wanted, call.window_label))
        return error(target_not_allowed("window", wanted));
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

using WindowQuery = std::function<Json(const Window&, const WindowState&)>;
using WindowAction = std::function<void(Window&)>;

Operation query(WindowQuery read)
{
    return [read = std::move(read)](Call& call) -> JsonResult {
        auto window = TRY(target_window(call));
        return read(*window, window->snapshot());
    };
}

Operation action(WindowAction act)
{
    return [act = std::move(act)](Call& call) -> JsonResult {
        auto window = TRY(target_window(call));
        act(*window);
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

} // namespace

void register_window_operations(OperationTable& table)
{
    table["plugin:window|get_all_windows"] = [](Call& call) -> JsonResult {
        Json labels = Json::array();
        for (const auto& window : call.app.windows())
            labels.push_back(window->label());
        return labels;
    };
    table["plugin:webview|get_all_webviews"] = table["plugin:window|get_all_windows"];

    table["plugin:window|title"] = query([](const Window&, const WindowState& state) { return Json(state.title); });
    table["plugin:window|is_visible"] = query([](const Window&, const WindowState& state) { return Json(state.visible); });
    table["plugin:window|is_focused"] = query([](const Window&, const WindowState& state) { return Json(state.focused); });
    table["plugin:window|is_minimized"] = query([](const Window&, const WindowState& state) { return Json(state.minimized); });
    table["plugin:window|is_maximized"] = query([](const Window&, const WindowState& state) { return Json(state.maximized); });
    table["plugin:window|is_fullscreen"] = query([](const Window&, const WindowState& state) { return Json(state.fullscreen); });
    table["plugin:window|is_decorated"] = query([](const Window&, const WindowState& state) { return Json(state.decorations); });
    table["plugin:window|is_resizable"] = query([](const Window&, const WindowState& state) { return Json(state.resizable); });
    table["plugin:window|is_maximizable"] = query([](const Window&, const WindowState& state) { return Json(state.maximizable); });
    table["plugin:window|is_minimizable"] = query([](const Window&, const WindowState& state) { return Json(state.minimizable); });
    table["plugin:window|is_closable"] = query([](const Window&, const WindowState& state) { return Json(state.closable); });
    // The model has no disabled windows.
    table["plugin:window|is_enabled"] = query([](const Window&, const WindowState&) { return Json(true); });
    table["plugin:window|is_always_on_top"] = query([](const Window&, const WindowState& state) { return Json(state.always_on_top); });
    table["plugin:window|inner_size"] = query([](const Window& window, const WindowState&) { return size_json(window.inner_size()); });
    table["plugin:window|outer_size"] = query([](const Window& window, const WindowState&) { return size_json(window.outer_size()); });
    table["plugin:window|outer_position"]
        = query([](const Window& window, const WindowState&) { return position_json(window.outer_position()); });
    table["plugin:window|inner_position"]
        = query([](const Window&, const WindowState& state) { return position_json(inner_position_of(state)); });
    table["plugin:window|scale_factor"] = query([](const Window& window, const WindowState&) { return Json(window.scale_factor()); });
    table["plugin:window|theme"] = query([](const Window&, const WindowState& state) { return theme_json(state.theme); });
    table["plugin:window|current_monitor"]
        = query([](const Window& window, const WindowState&) { return optional_monitor_json(window.current_monitor()); });
    table["plugin:window|primary_monitor"] = [](Call& call) -> JsonResult { return optional_monitor_json(call.app.primary_monitor()); };
    table["plugin:window|available_monitors"] = [](Call& call) -> JsonResult {
        Json monitors = Json::array();
        for (const Monitor& monitor : call.app.monitors())
            monitors.push_back(monitor_json(monitor));
        return monitors;
    };
    table["plugin:window|monitor_from_point"] = [](Call& call) -> JsonResult {
        auto x = TRY(call.args.required<double>("x"));
        auto y = TRY(call.args.required<double>("y"));
        auto coordinate = [](double value) { return static_cast<int32_t>(std::lround(std::clamp(value, -2.0e9, 2.0e9))); };
        PhysicalPosition point { coordinate(x), coordinate(y) };
        return optional_monitor_json(call.app.monitor_from_point(point));
    };
    table["plugin:window|cursor_position"] = [](Call& call) -> JsonResult { return position_json(call.app.backend().cursor_position()); };

    // window: actions
    table["plugin:window|show"] = action([](Window& window) { window.show(); });
    table["plugin:window|hide"] = action([](Window& window) { window.hide(); });
    table["plugin:window|close"] = action([](Window& window) { window.close(); });
    table["plugin:window|destroy"] = action([](Window& window) { window.destroy(); });
    table["plugin:window|set_focus"] = action([](Window& window) { window.set_focus(); });
    table["plugin:window|minimize"] = action([](Window& window) { window.minimize(); });
    table["plugin:window|unminimize"] = action([](Window& window) { window.unminimize(); });
    table["plugin:window|maximize"] = action([](Window& window) { window.maximize(); });
    table["plugin:window|unmaximize"] = action([](Window& window) { window.unmaximize(); });
    table["plugin:window|toggle_maximize"] = action(toggle_maximize);
    // The title bar's double click: only windows that may change size react.
    table["plugin:window|internal_toggle_maximize"] = action([](Window& window) {
        WindowState state = window.snapshot();
        if (state.resizable && state.maximizable)
            toggle_maximize(window);
    });
    table["plugin:window|start_dragging"] = action([](Window& window) { window.start_dragging(); });
    // Where no desktop delivers drops (headless), the page's own drop of
    // files stands for it; the files then count as the user's choice.
    table["plugin:window|report_page_drop"] = [](Call& call) -> JsonResult {
        if (!call.app.backend().page_reports_drops())
            return error(std::string("the desktop reports drops on this window"));
        auto paths = TRY(call.args.required<std::vector<std::string>>("paths"));
        auto window = call.app.window(call.window_label);
        if (!window)
            return error(fmt::format("window `{}` not found", call.window_label));
        window->report_drop(std::move(paths));
        return nullptr;
    };

    table["plugin:window|set_size"] = [](Call& call) -> JsonResult {
        auto window = TRY(target_window(call));
        auto size = TRY(read_size(call.args, "", call.args.object().is_object() ? call.args.object() : Json::object()));
        bool logical = true;
        if (call.args.has("logical")) {
            auto flag = TRY(call.args.required<bool>("logical"));
            logical = flag;
        }
        if (logical)
            window->set_logical_size(size);
        else
            window->set_size({ static_cast<uint32_t>(std::lround(size.width)), static_cast<uint32_t>(std::lround(size.height)) });
        return nullptr;
    };
    table["plugin:window|set_always_on_top"] = [](Call& call) -> JsonResult {
        auto window = TRY(target_window(call));
        auto value = TRY(call.args.required<bool>("value"));
        window->set_always_on_top(value);
        return nullptr;
    };
    table["plugin:window|set_theme"] = [](Call& call) -> JsonResult {
        auto window = TRY(target_window(call));
        auto value = TRY(call.args.optional<std::string>("value"));
        Theme theme = Theme::System;
        if (value == "light")
            theme = Theme::Light;
        else if (value == "dark")
            theme = Theme::Dark;
        else if (value.has_value())
            return error(call.args.invalid("value", "expected \"light\", \"dark\" or null"));
        window->set_theme(theme);
        return nullptr;
    };
    table["plugin:window|set_size_constraints"] = [](Call& call) -> JsonResult {
        auto window = TRY(target_window(call));
        auto min = TRY(optional_size(call.args, "min"));
        auto max = TRY(optional_size(call.args, "max"));
        window->set_size_constraints(min, max);
        return nullptr;
    };
}

} // namespace host::operations
