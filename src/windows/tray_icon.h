#pragma once

#include "host/geometry.h"
#include "host/tray.h"
#include "windows/tray_badge.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace windows {

// An icon image as RGBA pixels; copies share the pixels.
struct NotifyIconImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::shared_ptr<const std::vector<uint8_t>> rgba;
};

// Why icon_from_rgba made no image; `message` is its text.
struct NotifyIconError {
    enum class Kind { ByteCountNotDivisibleBy4, DimensionsVsPixelCount };
    Kind kind;
    std::string message;
};

// Checks that the buffer holds whole 32-bit pixels, width × height of them.
tl::expected<NotifyIconImage, NotifyIconError> icon_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

// The operations on the application's icon "main-tray", over the back end's
// tray. Each runs on the event loop; a caller on another thread waits for it.
// Without the icon (not built yet) they fail with "no tray icon".
tl::expected<void, std::string> tray_icon_set_icon(host::App& app, const NotifyIconImage& image);
tl::expected<void, std::string> tray_icon_set_icon_png(host::App& app, std::string_view png);
tl::expected<void, std::string> tray_icon_set_menu(host::App& app, std::vector<host::TrayMenuItem> items);
tl::expected<void, std::string> tray_icon_set_tooltip(host::App& app, std::string tooltip);
// The notification area shows no title: accepted and kept for nothing.
tl::expected<void, std::string> tray_icon_set_title(host::App& app, std::string_view title);
// Always succeeds while the icon exists: without a notification area to
// show it in, that is logged and the icon appears once one does.
tl::expected<void, std::string> tray_icon_set_visible(host::App& app, bool visible);
bool tray_icon_exists(host::App& app);

// The figures the system sampler publishes for the tray; the graphics
// ones read METRIC_UNAVAILABLE until known.
struct TrayFigures {
    uint32_t cpu = 0;
    uint32_t mem = 0;
    uint32_t vram = METRIC_UNAVAILABLE;
    uint32_t gpu = METRIC_UNAVAILABLE;
    uint32_t gpu_temp = METRIC_UNAVAILABLE;
};

// What the icon shows besides its menu: the metric chosen and the change
// keys of the badges drawn last. Unread notifications (the process-wide
// HAS_UNREAD_NOTIFICATIONS) hold the attention image instead of a badge.
struct TrayBadges {
    std::atomic<TrayMetric> metric { TrayMetric::Off };
    std::atomic<bool> fahrenheit { false };
    std::atomic<uint64_t> metric_key { NO_BADGE_KEY };
    std::atomic<uint64_t> title_badge_key { NO_BADGE_KEY };
    std::atomic<uint32_t> cpu { 0 };
    std::atomic<uint32_t> mem { 0 };
    std::atomic<uint32_t> vram { METRIC_UNAVAILABLE };
    std::atomic<uint32_t> gpu { METRIC_UNAVAILABLE };
    std::atomic<uint32_t> gpu_temp { METRIC_UNAVAILABLE };
};

// Shows the plain (or development) image, or the attention one; forgets
// both badges drawn last.
void set_tray_base_icon(host::App& app, bool attention);
void publish_tray_figures(host::App& app, const TrayFigures& figures);
// Draws the chosen metric's badge unless a title, a chime or attention holds the icon.
void update_tray_metric(host::App& app, std::span<const float> core_loads);
// set_tray_metric: stores the choice, wakes the sampler so that it follows
// the new mode, and draws it, or the plain icon for off.
void set_tray_metric(host::App& app, std::string_view metric, bool fahrenheit, const std::function<void()>& wake_sampler = {});
// A countdown title "m:ss" draws its badge; an empty one returns the base icon.
tl::expected<void, std::string> set_tray_title_badge(host::App& app, std::string_view title);
// set_tray_title: ignored while a countdown or its chime owns the tray.
tl::expected<void, std::string> set_tray_title_run(host::App& app, std::string_view title);
// Gives the countdown timers their tray steps (the timers sit below the tray).
void install_timer_tray(host::App& app);

} // namespace windows
