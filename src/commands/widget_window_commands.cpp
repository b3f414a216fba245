/*
 * Opens plain, private and keyed instance windows, each through an options record filled from the
 * page's arguments, and closes instance windows by key. A required argument that is missing ends
 * the command before any window is touched. One command neither opens nor closes: it decides
 * whether the calling window's close requests go to its page.
 */
#include "base/try.h"
#include "commands/command.h"
#include "windows/widget_window_open.h"
#include "windows/widget_windows.h"

#include <fmt/format.h>

namespace cmd {

void register_widget_window_commands(CommandTable& table)
{
    table.add("open_widget_window", RunMode::Async, [](Call& call) -> JsonResult {
        windows::WidgetWindowOptions options;
        options.id = TRY(call.required<std::string>("id"));
        options.title = TRY(call.required<std::string>("title"));
        options.width = TRY(call.required<double>("width"));
        options.height = TRY(call.required<double>("height"));
        // Required here, optional with a default of true for an instance window, and not offered
        // for a private one.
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
        // An absent key reads as true; an explicit false is kept.
        options.resizable = TRY(call.optional<bool>("resizable")).value_or(true);
        options.theme = TRY(call.optional<std::string>("theme"));
        return null_or_error(windows::open_instance_window(call.app(), options));
    });

    // The calling window's close requests go to its page (a private session
    // asks before it discards its data) or close it as usual.
    table.add("set_window_close_to_page", RunMode::Sync, [](Call& call) -> JsonResult {
        auto on = TRY(call.required<bool>("on"));
        // The window is looked up by the caller's own label, so a page can change this for no
        // window but its own.
        auto window = call.app().window(call.window_label());
        // The lookup can come back empty, and the command then answers an error naming the label.
        if (!window)
            return host::error(fmt::format("window `{}` not found", call.window_label()));
        window->set_close_requests(on ? host::CloseRequests::ToPage : host::CloseRequests::Close);
        return nullptr;
    });

    table.add("close_instance_window", RunMode::Async, [](Call& call) -> JsonResult {
        // The key is the one open_instance_window was given. The answer is null, with no word on
        // whether a window was closed.
        auto key = TRY(call.required<std::string>("key"));
        windows::close_instance_window(call.app(), key);
        return nullptr;
    });
}

} // namespace cmd
