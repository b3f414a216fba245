#include "base/try.h"
#include "commands/command.h"
#include "widgets/float.h"
#include "widgets/overlay.h"
#include "widgets/sticky.h"

namespace cmd {

void register_float_commands(CommandTable& table)
{
    table.add("float_list", RunMode::Sync, [](Call& call) -> JsonResult { return widgets::float_list(call.app()); });

    table.add("open_float", RunMode::Async, [](Call& call) -> JsonResult {
        widgets::FloatRequest request;
        request.module_id = TRY(call.required<std::string>("moduleId"));
        request.payload = TRY(call.required<Json>("payload"));
        request.id = TRY(call.optional<std::string>("id"));
        request.corner = TRY(call.optional<std::string>("corner"));
        request.title = TRY(call.optional<std::string>("title"));
        request.theme = TRY(call.optional<std::string>("theme"));
        request.width = TRY(call.optional<double>("width"));
        request.height = TRY(call.optional<double>("height"));
        request.x = TRY(call.optional<double>("x"));
        request.y = TRY(call.optional<double>("y"));
        request.restore = TRY(call.optional<bool>("restore")).value_or(false);
        return value_or_error(widgets::open_float(call.app(), request));
    });

    table.add("update_float", RunMode::Async, [](Call& call) -> JsonResult {
        widgets::FloatUpdate update;
        update.label = TRY(call.required<std::string>("label"));
        // A float's page updates its own float, never another's.
        TRY(call.admit_window(update.label));
        update.payload = TRY(call.optional<Json>("payload"));
        update.width = TRY(call.optional<double>("width"));
        update.height = TRY(call.optional<double>("height"));
        update.x = TRY(call.optional<double>("x"));
        update.y = TRY(call.optional<double>("y"));
        return value_or_error(widgets::update_float(call.app(), update));
    });

    table.add("close_float", RunMode::Async, [](Call& call) -> JsonResult {
        auto label = TRY(call.required<std::string>("label"));
        return value_or_error(widgets::close_float(call.app(), label));
    });

    table.add("open_sticky_note", RunMode::Async, [](Call& call) -> JsonResult {
        widgets::StickyRequest request;
        request.id = TRY(call.required<std::string>("id"));
        request.title = TRY(call.required<std::string>("title"));
        request.width = TRY(call.required<double>("width"));
        request.height = TRY(call.required<double>("height"));
        request.x = TRY(call.optional<double>("x"));
        request.y = TRY(call.optional<double>("y"));
        request.pinned = TRY(call.optional<bool>("pinned")).value_or(false);
        request.focus = TRY(call.optional<bool>("focus")).value_or(true);
        request.theme = TRY(call.optional<std::string>("theme"));
        return null_or_error(widgets::open_sticky_note(call.app(), request));
    });

    table.add("set_widget_overlay", RunMode::Async, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        auto on = TRY(call.required<bool>("on"));
        auto monitor = TRY(call.optional<std::string>("monitor"));
        // An overlay's page closes its own overlay and opens none.
        std::string label = widgets::overlay_label(id);
        if (on && call.confined())
            return host::error(host::target_not_allowed("window", label));
        TRY(call.admit_window(label));
        return value_or_error(widgets::set_widget_overlay(call.app(), id, on, monitor));
    });

    table.add("is_widget_overlay", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        return widgets::is_widget_overlay(call.app(), id);
    });
}

} // namespace cmd
