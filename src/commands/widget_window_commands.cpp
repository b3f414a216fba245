#include "base/try.h"
#include "commands/command.h"
#include "windows/widget_window_open.h"
#include "windows/widget_windows.h"

namespace cmd {

void register_widget_window_commands(CommandTable& table)
{
    table.add("open_widget_window", RunMode::Async, [](Call& call) -> JsonResult {
        windows::WidgetWindowOptions options;
        options.id = TRY(call.required<std::string>("id"));
        options.title = TRY(call.required<std::string>("title"));
        options.width = TRY(call.required<double>("width"));
        options.height = TRY(call.required<double>("height"));
        options.resizable = TRY(call.required<bool>("resizable"));
        options.theme = TRY(call.optional<std::string>("theme"));
        return null_or_error(windows::open_widget_window(call.app(), options));
    });

    table.add("open_private_widget_window", RunMode::Async, [](Call& call) -> JsonResult {
        windows::PrivateWidgetWindowOptions options;
        options.id = TRY(call.required<std::string>("id"));
        options.title = TRY(call.required<std::string>("title"));
        options.width = TRY(call.required<double>("width"));
        options.height = TRY(call.required<double>("height"));
        options.theme = TRY(call.optional<std::string>("theme"));
        return null_or_error(windows::open_private_widget_window(call.app(), options));
    });

    table.add("open_instance_window", RunMode::Async, [](Call& call) -> JsonResult {
        windows::InstanceWindowOptions options;
        options.key = TRY(call.required<std::string>("key"));
        options.title = TRY(call.required<std::string>("title"));
        options.width = TRY(call.required<double>("width"));
        options.height = TRY(call.required<double>("height"));
        options.resizable = TRY(call.optional<bool>("resizable")).value_or(true);
        options.theme = TRY(call.optional<std::string>("theme"));
        return null_or_error(windows::open_instance_window(call.app(), options));
    });

    table.add("close_instance_window", RunMode::Async, [](Call& call) -> JsonResult {
        auto key = TRY(call.required<std::string>("key"));
        windows::close_instance_window(call.app(), key);
        return nullptr;
    });
}

} // namespace cmd
