#include "widgets/sticky.h"

#include "base/try.h"
#include "host/app.h"
#include "host/log.h"
#include "host/window.h"
#include "widgets/float.h"
#include "windows/placement.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace widgets {

namespace {

constexpr std::string_view STICKY_TARGET = "desktop_lib::sticky";
constexpr std::string_view STICKY_LABEL_PREFIX = "sticky-note-";

host::Theme sticky_theme(const std::optional<std::string>& theme)
{
    if (theme == "light")
        return host::Theme::Light;
    if (theme == "dark")
        return host::Theme::Dark;
    return host::Theme::System;
}

std::string requested(const std::optional<double>& value)
{
    return value ? fmt::format("Some({:.0f})", *value) : std::string("None");
}

} // namespace

host::LogicalPosition cascade_position(host::LogicalSize size, size_t open_notes, const std::vector<windows::MonitorRect>& monitors)
{
    windows::MonitorRect area = monitors.empty() ? windows::MonitorRect { 0, 0, 1280, 800 } : monitors.front();
    double room_x = std::max(area.width - size.width - CASCADE_MARGIN, 0.0);
    double room_y = std::max(area.height - size.height - CASCADE_MARGIN, 0.0);
    auto steps = std::max<size_t>(static_cast<size_t>(std::floor(room_y / CASCADE_STEP)), 1);
    double offset = CASCADE_STEP * static_cast<double>(open_notes % steps);
    return { area.x + CASCADE_ORIGIN + std::min(room_x, offset), area.y + CASCADE_ORIGIN + std::min(room_y, offset) };
}

tl::expected<void, std::string> open_sticky_note(host::App& app, const StickyRequest& request)
{
    std::string label = std::string(STICKY_LABEL_PREFIX) + request.id;
    if (auto existing = app.window(label)) {
        existing->unminimize();
        existing->show();
        if (request.focus)
            existing->set_focus();
        return {};
    }

    auto monitors = windows::monitor_rects(app, windows::MonitorArea::Full);
    size_t open_notes = 0;
    for (const auto& window : app.windows()) {
        if (window->label().size() >= STICKY_LABEL_PREFIX.size() && window->label().starts_with(STICKY_LABEL_PREFIX))
            ++open_notes;
    }
    host::LogicalSize size { std::max(request.width, STICKY_MIN_WIDTH), std::max(request.height, STICKY_MIN_HEIGHT) };
    if (std::isnan(request.width))
        size.width = STICKY_MIN_WIDTH;
    if (std::isnan(request.height))
        size.height = STICKY_MIN_HEIGHT;
    host::LogicalPosition position = request.x && request.y ? fit_remembered_position({ *request.x, *request.y }, size, monitors)
                                                            : cascade_position(size, open_notes, monitors);

    host::WindowOptions options;
    options.label = label;
    options.page = "index.html";
    options.title = request.title;
    options.inner_size = size;
    options.min_inner_size = host::LogicalSize { STICKY_MIN_WIDTH, STICKY_MIN_HEIGHT };
    options.resizable = true;
    options.decorations = false;
    options.visible = false;
    options.always_on_top = request.pinned;
    options.skip_taskbar = true;
    options.focus = request.focus;
    options.theme = sticky_theme(request.theme);
    auto created = TRY(app.create_window(options));
    auto& window = *created;

    // The scale of the monitor the window was made on, also when the point lies on another.
    double scale = windows::window_scale(window);
    window.set_position(windows::physical_position(position, scale));
    window.show();
    if (request.focus)
        window.set_focus();

    auto real = window.outer_position();
    host::log_info(STICKY_TARGET,
        fmt::format(
            "sticky {}: pedido=({},{}) usado=({:.0f},{:.0f}) real=({:.0f},{:.0f}) {:.0f}x{:.0f} pin={} foco={} abiertas={} monitores={}",
            label, requested(request.x), requested(request.y), position.x, position.y, real.x / scale, real.y / scale, size.width,
            size.height, request.pinned, request.focus, open_notes + 1, monitors.size()));
    return {};
}

} // namespace widgets
