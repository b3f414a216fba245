#pragma once

// The pieces every host service's operations share: the call, its argument
// reader and the JSON shapes of the window model.

#include "host/app.h"
#include "host/json.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace host::operations {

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
using OperationTable = std::map<std::string, Operation, std::less<>>;

// ---- JSON shapes ----------------------------------------------------------

inline Json position_json(PhysicalPosition position) { return { { "x", position.x }, { "y", position.y } }; }

inline Json size_json(PhysicalSize size) { return { { "width", size.width }, { "height", size.height } }; }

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

inline Json optional_monitor_json(const std::optional<Monitor>& monitor) { return monitor ? monitor_json(*monitor) : Json(nullptr); }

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

// One function per service adds that service's operations to the table.
void register_event_operations(OperationTable& table);
void register_app_operations(OperationTable& table);
void register_os_operations(OperationTable& table);
void register_log_operations(OperationTable& table);
void register_path_operations(OperationTable& table);
void register_window_operations(OperationTable& table);
void register_store_operations(OperationTable& table);

} // namespace host::operations
