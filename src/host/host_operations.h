#pragma once

// The pieces every host service's operations share: the call, its argument
// reader and the JSON shapes of the window model.

#include "base/json_reader.h"
#include "host/app.h"
#include "host/host_commands.h"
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
    // The arguments themselves when the caller handed them over (a page's
    // call): an operation may then move a large value out instead of
    // copying it.
    Json* owned = nullptr;

    // The value under `key` to move out of the call's own arguments;
    // nothing when the call does not own them or the value is absent or null.
    Json* owned_value(std::string_view key)
    {
        if (owned == nullptr || !owned->is_object())
            return nullptr;
        auto found = owned->find(key);
        return found == owned->end() || found->is_null() ? nullptr : &*found;
    }
};

using Operation = std::function<JsonResult(Call&)>;
using OperationTable = std::map<std::string, Operation, std::less<>>;

// An operation that answers later (a dialog, once it is closed): `answer`
// is called once, on the thread that finishes it.
using Answer = std::function<void(JsonResult)>;
using DeferredOperation = std::function<void(Call&, Answer)>;
using DeferredOperationTable = std::map<std::string, DeferredOperation, std::less<>>;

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
void register_autostart_operations(OperationTable& table);
void register_notification_operations(OperationTable& table);
void register_process_operations(OperationTable& table);
void register_positioner_operations(OperationTable& table);

// plugin:clipboard-manager over the back end's clipboard.
//   read_text -> the text; fails "the clipboard holds no text" without one
//   write_text {text} -> null
//   write_html {html, altText} -> null; altText is what plain-text pastes get
//   read_image -> the PNG's bytes as a JSON array of numbers 0-255; fails
//     "the clipboard holds no image" without one
//   write_image {image: [bytes of a PNG]} -> null
//   clear -> null
void register_clipboard_operations(OperationTable& table);

// plugin:dialog over the back end's dialogs; each answers once the dialog is
// closed. The calling window is the dialog's parent.
//   open {title?, multiple?, directory?, filters?: [{name, extensions}],
//     defaultPath?} -> null when cancelled, else the path, or a list of
//     paths when multiple (a directory pick is always one folder)
//   save {title?, filters?, defaultPath?} -> the path, or null; a
//     defaultPath that names no folder gives the folder and the file name
//   message {message, title?, kind?: "info"|"warning"|"error", okLabel?} -> null
//   ask {message, title?, yesLabel?, noLabel?} -> true for yes
//   confirm {message, title?, okLabel?, cancelLabel?} -> true for OK
// A dialog closed without its accepting button answers false (null for open and save).
void register_dialog_operations(DeferredOperationTable& table);
// plugin:notification|notify and |show as the bridge calls them: answered
// once the desktop answers, so a hung notification server holds no thread
// of ours. Callers that wait on the spot get the operation table's form.
void register_deferred_notification_operations(DeferredOperationTable& table);
// plugin:store|save as the bridge calls it: answered by the store's writer
// once the write is on the disk, so it neither holds nor wakes the loop;
// load and reload answered by the store service's reader once the file is read.
// Callers that wait for the answer on the spot get the operation table's
// form, written on their thread.
void register_deferred_store_operations(DeferredOperationTable& table);

} // namespace host::operations
