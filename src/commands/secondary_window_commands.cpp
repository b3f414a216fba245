/*
 * Opens the secondary windows: a detached widget window, and the settings and catalog windows,
 * which share one handler. Each command passes the page's arguments to the windows code and
 * answers null on success or the error it got.
 */
#include "base/try.h"
#include "commands/command.h"
#include "windows/detached_windows.h"
#include "windows/settings_windows.h"

namespace cmd {

namespace {

CommandBody settings_catalog(windows::SettingsCatalogWindow which)
{
    // The choice of window is captured by value, because the body runs after this function has
    // returned.
    return [which](Call& call) -> JsonResult {
        auto title = TRY(call.required<std::string>("title"));
        auto theme = TRY(call.optional<std::string>("theme"));
        return null_or_error(windows::open_settings_catalog_window(call.app(), which, title, theme));
    };
}

} // namespace

void register_secondary_window_commands(CommandTable& table)
{
    table.add("open_detached_widget_window", RunMode::Async, [](Call& call) -> JsonResult {
        windows::DetachedWindowRequest request;
        request.id = TRY(call.required<std::string>("id"));
        request.title = TRY(call.required<std::string>("title"));
        request.width = TRY(call.required<double>("width"));
        request.height = TRY(call.required<double>("height"));
        request.resizable = TRY(call.optional<bool>("resizable"));
        request.theme = TRY(call.optional<std::string>("theme"));
        // Position, like resizable, theme and focus, stays unset when the page leaves it out, so
        // the window code can tell no position from 0.
        request.x = TRY(call.optional<double>("x"));
        request.y = TRY(call.optional<double>("y"));
        request.focus = TRY(call.optional<bool>("focus"));
        return null_or_error(windows::open_detached_widget_window(call.app(), request));
    });

    table.add("open_settings_window", RunMode::Async, settings_catalog(windows::SettingsCatalogWindow::Settings));
    table.add("open_catalog_window", RunMode::Async, settings_catalog(windows::SettingsCatalogWindow::Catalog));
}

} // namespace cmd
