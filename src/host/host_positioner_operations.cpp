#include "base/try.h"
#include "host/host_operations.h"
#include "host/positioner.h"

namespace host::operations {

namespace {

tl::expected<WindowPlace, std::string> read_place(const Args& args)
{
    auto name = TRY(args.required<std::string>("position"));
    auto place = window_place_named(name);
    if (!place)
        return error(args.invalid("position", fmt::format("unknown position `{}`", name)));
    return *place;
}

// The calling window goes to the place on its monitor's work area; the Tray
// places use the work area of the monitor under the icon.
JsonResult move_window(Call& call, bool constrained)
{
    auto place = TRY(read_place(call.args));
    auto window = call.app.window(call.window_label);
    if (!window)
        return error(fmt::format("window `{}` not found", call.window_label));
    std::optional<PhysicalRect> tray;
    std::optional<Monitor> monitor;
    if (is_tray_place(place)) {
        tray = call.app.backend().tray().known_rect();
        if (!tray)
            return error("the tray icon's position is not known");
        PhysicalPosition centre { tray->position.x + static_cast<int32_t>(tray->size.width / 2),
            tray->position.y + static_cast<int32_t>(tray->size.height / 2) };
        monitor = call.app.monitor_from_point(centre);
    }
    if (!monitor)
        monitor = window->current_monitor();
    if (!monitor)
        monitor = call.app.primary_monitor();
    if (!monitor)
        return error("no monitor to place the window on");
    PhysicalRect area { monitor->work_position, monitor->work_size };
    window->set_position(window_place_position(place, area, window->outer_size(), tray, constrained));
    return nullptr;
}

tl::expected<int32_t, std::string> read_integer(const Args& args, std::string_view key, const Json& object, const char* field)
{
    auto value = object.find(field);
    if (value == object.end() || !value->is_number())
        return error(args.invalid(key, fmt::format("expected a number `{}`", field)));
    double number = value->get<double>();
    if (!std::isfinite(number) || std::abs(number) > 1'000'000'000)
        return error(args.invalid(key, fmt::format("`{}` is out of range", field)));
    return static_cast<int32_t>(std::lround(number));
}

// {position: {x, y}, size: {width, height}}, physical pixels.
tl::expected<PhysicalRect, std::string> read_rect(const Args& args)
{
    const Json* position = args.find("position");
    const Json* size = args.find("size");
    if (!position || !position->is_object())
        return error(args.invalid("position", "expected an object with x and y"));
    if (!size || !size->is_object())
        return error(args.invalid("size", "expected an object with width and height"));
    auto x = TRY(read_integer(args, "position", *position, "x"));
    auto y = TRY(read_integer(args, "position", *position, "y"));
    auto width = TRY(read_integer(args, "size", *size, "width"));
    auto height = TRY(read_integer(args, "size", *size, "height"));
    if (width < 0 || height < 0)
        return error(args.invalid("size", "width and height must not be negative"));
    return PhysicalRect { { x, y }, { static_cast<uint32_t>(width), static_cast<uint32_t>(height) } };
}

} // namespace

void register_positioner_operations(OperationTable& table)
{
    table["plugin:positioner|move_window"] = [](Call& call) { return move_window(call, false); };
    table["plugin:positioner|move_window_constrained"] = [](Call& call) { return move_window(call, true); };
    table["plugin:positioner|set_tray_icon_state"] = [](Call& call) -> JsonResult {
        auto rect = TRY(read_rect(call.args));
        call.app.backend().tray().remember_rect(rect);
        return nullptr;
    };
}

} // namespace host::operations
