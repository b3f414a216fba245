#include "windows/widget_windows.h"

#include "host/app.h"
#include "windows/popover_state.h"
#include "windows/window_events.h"

#include <algorithm>

namespace windows {

namespace {

WidgetWindowKinds& kinds(host::App& app)
{
    return app.state().require<WidgetWindowKinds>("WidgetWindowKinds");
}

} // namespace

bool WidgetIdSet::contains(const std::string& id) const
{
    std::lock_guard guard(m_lock);
    return m_ids.contains(id);
}

bool WidgetIdSet::change(const std::string& id, bool on)
{
    std::lock_guard guard(m_lock);
    bool present = m_ids.contains(id);
    if (on)
        m_ids.insert(id);
    else
        m_ids.erase(id);
    return present;
}

host::Theme widget_theme(const std::optional<std::string>& theme)
{
    if (theme == "light")
        return host::Theme::Light;
    if (theme == "dark")
        return host::Theme::Dark;
    return host::Theme::System;
}

tl::expected<std::shared_ptr<host::Window>, std::string> build_widget_window(host::App& app, const WidgetWindowOptions& options)
{
    host::WindowOptions window;
    window.label = "widget-" + options.id;
    window.page = "index.html";
    window.title = options.title;
    window.inner_size = { std::max(options.width, 320.0), std::max(options.height, 240.0) };
    window.min_inner_size = host::LogicalSize { 320, 240 };
    window.resizable = options.resizable;
    window.fullscreen = options.fullscreen;
    window.decorations = false;
    window.theme = widget_theme(options.theme);
    auto created = app.create_window(window);
    if (!created)
        return created;
    std::string id = options.id;
    (*created)->listen([&app, id](host::Window& each, const host::WindowEvent& event) { on_widget_window_event(app, each, event, id); });
    return created;
}

void mark_widget_hud(host::App& app, const std::string& id, bool on)
{
    kinds(app).hud.change(id, on);
}

bool mark_widget_chromeless(host::App& app, const std::string& id, bool on)
{
    return kinds(app).chromeless.change(id, on);
}

bool is_widget_hud(host::App& app, const std::string& id)
{
    // The lock is not held during the window lookup.
    if (!kinds(app).hud.contains(id))
        return false;
    return app.window("widget-" + id) != nullptr;
}

bool is_widget_chromeless(host::App& app, const std::string& id)
{
    return kinds(app).chromeless.contains(id);
}

bool is_widget_fullscreen(host::App& app, const std::string& id)
{
    auto fullscreen = app.state().get<FullscreenWidgets>();
    if (!fullscreen)
        return false;
    std::lock_guard lock(fullscreen->lock);
    return fullscreen->ids.contains(id);
}

void forget_widget_window_kinds(host::App& app, const std::string& label)
{
    constexpr std::string_view prefix = "widget-";
    if (!label.starts_with(prefix))
        return;
    std::string id = label.substr(prefix.size());
    mark_widget_hud(app, id, false);
    mark_widget_chromeless(app, id, false);
}

} // namespace windows
