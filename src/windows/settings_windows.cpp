#include "windows/settings_windows.h"

#include "base/try.h"
#include "host/app.h"
#include "host/window.h"
#include "windows/popover_state.h"
#include "windows/widget_windows.h"
#include "windows/window_events.h"

namespace windows {

namespace {

struct Layout {
    const char* label;
    host::LogicalSize size;
    host::LogicalSize min_size;
};

Layout layout_of(SettingsCatalogWindow which)
{
    if (which == SettingsCatalogWindow::Settings)
        return { "settings", { 680, 560 }, { 520, 420 } };
    return { "catalog", { 920, 720 }, { 640, 480 } };
}

bool popover_showing(host::App& app)
{
    auto main = app.window("main");
    return main && main->is_visible() && !main->is_minimized();
}

} // namespace

tl::expected<void, std::string> open_settings_catalog_window(
    host::App& app, SettingsCatalogWindow which, const std::string& title, const std::optional<std::string>& theme)
{
    if (auto state = app.state().get<PopoverState>()) {
        // The flag first, then the time: the window's end reads them in that order.
        state->reshow_pending.store(popover_showing(app));
        state->reshow_marked_ms.store(app.clock().now_ms());
    }

    auto layout = layout_of(which);
    if (auto existing = app.window(layout.label)) {
        existing->unminimize();
        existing->show();
        existing->set_focus();
        return {};
    }

    host::WindowOptions options;
    options.label = layout.label;
    options.page = "index.html";
    options.title = title;
    options.inner_size = layout.size;
    options.min_inner_size = layout.min_size;
    options.resizable = true;
    options.center = true;
    options.theme = widget_theme(theme);
    auto created = TRY(app.create_window(options));
    created->listen([&app](host::Window& each, const host::WindowEvent& event) { on_settings_catalog_window_event(app, each, event); });
    return {};
}

} // namespace windows
