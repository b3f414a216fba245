#include "base/try.h"
#include "commands/command.h"
#include "files/pickers.h"
#include "widgets/widget_data.h"

namespace cmd {

void register_files_commands(CommandTable& table)
{
    // A task: it waits for the dialog, which the event loop shows.
    table.add("pick_file", RunMode::Async, [](Call& call) -> JsonResult {
        auto filters = TRY(call.optional<std::vector<platform::FileFilter>>("filters"));
        auto chosen = TRY(files::pick_file(call.app(), std::move(filters), call.window_label()));
        if (!chosen)
            return nullptr;
        return Json(*chosen);
    });
}

void register_widget_data_commands(CommandTable& table)
{
    table.add("widget_data_export", RunMode::Async, [](Call& call) -> JsonResult {
        auto widget_id = TRY(call.required<std::string>("widgetId"));
        auto global_stores = TRY(call.required<std::vector<std::string>>("globalStores"));
        return widgets::export_widget_data(call.app(), widget_id, global_stores);
    });
}

} // namespace cmd
