#pragma once

// The pieces every host service's operations share: the call, its argument
// reader and the JSON shapes of the window model.

#include "base/json_reader.h"
#include "host/app.h"
#include "host/json.h"

#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace host::operations {

// The arguments of one call, read by key, as every command reads them.
using Args = base::Arguments;

struct Call {
    App& app;
    const std::string& window_label;
    Args args;
};

using Operation = std::function<JsonResult(Call&)>;
using OperationTable = std::map<std::string, Operation, std::less<>>;

// ---- JSON shapes ----------------------------------------------------------

inline Json position_json(PhysicalPosition position)
{
    return { { "x", position.x }, { "y", position.y } };
}

inline Json size_json(PhysicalSize size)
{
    return { { "width", size.width }, { "height", size.height } };
}

inline Json monitor_json(const Monitor& monitor)
{
    return {
        { "name", monitor.name },
        { "position", position_json(monitor.position) },
        { "size", size_json(monitor.size) },
        { "scaleFactor", monitor.scale_factor },
        { "workArea", { { "position", position_json(monitor.work_position) }, { "size", size_json(monitor.work_size) } } },
    };
}

inline Json optional_monitor_json(const std::optional<Monitor>& monitor)
{
    return monitor ? monitor_json(*monitor) : Json(nullptr);
}

inline Json theme_json(Theme theme)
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

// The value as JSON (null for none), or its error.
template<class T> JsonResult json_or_error(const tl::expected<T, std::string>& result)
{
    if (!result)
        return error(result.error());
    if constexpr (std::is_void_v<T>)
        return nullptr;
    else
        return Json(*result);
}

// One function per service adds that service's operations to the table.
void register_event_operations(OperationTable& table);
void register_app_operations(OperationTable& table);
void register_os_operations(OperationTable& table);
void register_log_operations(OperationTable& table);
void register_path_operations(OperationTable& table);
void register_window_operations(OperationTable& table);
void register_store_operations(OperationTable& table);
void register_positioner_operations(OperationTable& table);

} // namespace host::operations
