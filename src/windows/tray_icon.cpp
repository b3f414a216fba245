/*
 * Changes the tray icon on behalf of any thread and decides what it shows: the base image, a
 * metric's figure or the timer's countdown. The tray_icon_set functions pass through on_icon and
 * on_loop, which carry the work to the event loop and wait for its result. The sampler publishes
 * figures, and update_tray_metric draws the chosen one as long as nothing else claims the icon.
 * Two keys in TrayBadges remember the badges drawn last; set_tray_base_icon resets both, and
 * drawing a title badge resets the metric's, so that the next badge is drawn even if its figure is
 * unchanged.
 */
#include "windows/tray_icon.h"

#include "alerts/notifications.h"
#include "alerts/timer.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "windows/tray.h"
#include "windows/tray_images.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <functional>
#include <mutex>

namespace windows {

namespace {

using Result = tl::expected<void, std::string>;

TrayBadges& badges(host::App& app)
{
    return app.state().require<TrayBadges>("TrayBadges");
}

// Runs `work` on the event loop and answers its result; from another thread
// it waits for the loop to have done it.
Result on_loop(host::App& app, std::function<Result()> work)
{
    auto& loop = app.loop();
    // On the loop thread, waiting would block the very thread that has to do the work. Before the
    // loop has started nothing would serve a post, so the work runs in place there too.
    if (loop.is_loop_thread() || (!loop.running() && !loop.ended()))
        return work();
    // Shared by the caller and the posted closure, as the closure may outlive a caller that gave
    // up. The two flags, both under the lock, settle the race: either the work has started and the
    // caller waits for its end, or the caller has abandoned it and the work never runs. The
    // callers rely on this when their work captures locals by reference.
    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        bool started = false;
        bool abandoned = false;
        std::optional<Result> result;
    };
    auto pending = std::make_shared<Pending>();
    bool posted = loop.post([pending, work = std::move(work)] {
        {
            std::lock_guard lock(pending->lock);
            if (pending->abandoned)
                return;
            pending->started = true;
        }
        // Runs without the lock, so the waiting caller can still wake and check the flags.
        auto result = work();
        std::lock_guard lock(pending->lock);
        pending->result = std::move(result);
        pending->done.notify_all();
    });
    if (!posted)
        return tl::unexpected<std::string>("the application is exiting");
    std::unique_lock lock(pending->lock);
    // The wait wakes every 100 ms to notice a loop that stopped before reaching the closure. Once
    // the work has started, only its result ends the wait.
    while (!pending->done.wait_for(lock, std::chrono::milliseconds(100), [&] { return pending->result.has_value(); })) {
        if (!pending->started && !loop.running()) {
            pending->abandoned = true;
            return tl::unexpected<std::string>("the event loop is not running");
        }
    }
    return std::move(*pending->result);
}

Result on_icon(host::App& app, std::function<Result(host::Tray&)> work)
{
    return on_loop(app, [&app, work = std::move(work)]() -> Result {
        // Checked inside the work, right before the tray is used, and not when the call is made.
        if (!tray_icon_exists(app))
            return tl::unexpected<std::string>("no tray icon");
        return work(app.backend().tray());
    });
}

void draw_badge(host::App& app, uint32_t number, BadgeColour colour)
{
    auto image = icon_from_rgba(render_tray_badge(number, colour), BADGE_SIZE, BADGE_SIZE);
    // The result is dropped: a badge that could not be drawn is not reported to the caller.
    if (image)
        (void)tray_icon_set_icon(app, *image);
}

} // namespace

tl::expected<NotifyIconImage, NotifyIconError> icon_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height)
{
    using Kind = NotifyIconError::Kind;
    if (rgba.size() % 4 != 0)
        return tl::unexpected(NotifyIconError { Kind::ByteCountNotDivisibleBy4,
            fmt::format(
                "The length of the `rgba` argument ({}) isn't divisible by 4, making it impossible to interpret as 32bpp RGBA pixels.",
                rgba.size()) });
    uint64_t pixel_count = rgba.size() / 4;
    // Multiplied in 64 bits, so 65536 × 65536 does not wrap to 0. A badge of 4096 bytes has 1024
    // pixels and matches 32 × 32.
    uint64_t expected = uint64_t { width } * height;
    if (pixel_count != expected)
        return tl::unexpected(NotifyIconError { Kind::DimensionsVsPixelCount,
            fmt::format("The specified dimensions ({}x{}) don't match the number of pixels supplied by the `rgba` argument ({}). For those "
                        "dimensions, the expected pixel count is {}.",
                width, height, pixel_count, expected) });
    // The pixels are shared and const, so copying the image does not copy them.
    return NotifyIconImage { width, height, std::make_shared<const std::vector<uint8_t>>(std::move(rgba)) };
}

bool tray_icon_exists(host::App& app)
{
    auto& state = app.state().require<TrayState>("TrayState");
    std::lock_guard lock(state.lock);
    return state.icon_built;
}

tl::expected<void, std::string> tray_icon_set_icon(host::App& app, const NotifyIconImage& image)
{
    // Capturing the parameter by reference is enough, because on_loop does not return while the
    // work can still run.
    return on_icon(app, [&image](host::Tray& tray) { return tray.set_icon_rgba(image.width, image.height, *image.rgba); });
}

tl::expected<void, std::string> tray_icon_set_icon_png(host::App& app, std::string_view png)
{
    return on_icon(app, [png](host::Tray& tray) { return tray.set_icon_png(png); });
}

tl::expected<void, std::string> tray_icon_set_menu(host::App& app, std::vector<host::TrayMenuItem> items)
{
    return on_icon(app, [&items](host::Tray& tray) -> Result {
        tray.set_menu(std::move(items));
        return {};
    });
}

tl::expected<void, std::string> tray_icon_set_tooltip(host::App& app, std::string tooltip)
{
    return on_icon(app, [&tooltip](host::Tray& tray) -> Result {
        tray.set_tooltip(std::move(tooltip));
        return {};
    });
}

// The text is ignored; the call only tells whether there is an icon and a loop to reach it.
tl::expected<void, std::string> tray_icon_set_title(host::App& app, std::string_view)
{
    return on_icon(app, [](host::Tray&) -> Result { return {}; });
}

tl::expected<void, std::string> tray_icon_set_visible(host::App& app, bool visible)
{
    return on_icon(app, [visible](host::Tray& tray) -> Result {
        // The wish is kept and the icon shows once a notification area does:
        // no reason to fail the caller.
        if (auto shown = tray.set_visible(visible); !shown)
            host::log_warn("desktop_lib::tray", fmt::format("tray: no pude mostrar el icono: {}", shown.error()));
        return {};
    });
}

void set_tray_base_icon(host::App& app, bool attention)
{
    auto& state = badges(app);
    // Unread notifications bring the attention image even when the caller asks for the plain one.
    bool shown_attention = attention || alerts::HAS_UNREAD_NOTIFICATIONS.load();
    if (tray_icon_exists(app)) {
        auto image = shown_attention ? tray_attention_png() : tray_image_png(base::is_dev_identifier(app.context().identity.identifier));
        (void)tray_icon_set_icon_png(app, image);
    }
    // Reset after the image, and also without an icon, so that the next badge is drawn even with
    // the same number as before.
    state.metric_key.store(NO_BADGE_KEY);
    state.title_badge_key.store(NO_BADGE_KEY);
}

// The sampler's thread calls these two; it may outlive the tray's state
// while the application is torn down, or run in one built without it.
void publish_tray_figures(host::App& app, const TrayFigures& figures)
{
    auto found = app.state().get<TrayBadges>();
    if (!found)
        return;
    auto& state = *found;
    // Each figure is stored on its own, so a reader in between can see some figures of this sample
    // and some of the last.
    state.cpu.store(figures.cpu);
    state.mem.store(figures.mem);
    state.vram.store(figures.vram);
    state.gpu.store(figures.gpu);
    state.gpu_temp.store(figures.gpu_temp);
}

void update_tray_metric(host::App& app, std::span<const float> core_loads)
{
    auto found = app.state().get<TrayBadges>();
    if (!found)
        return;
    auto& state = *found;
    TrayMetric metric = state.metric.load();
    // The figure gives way to the exit, the timer's title, a pending chime and unread
    // notifications. Returning here leaves the icon and the key as they are.
    if (base::EXIT_SEALED.load() || metric == TrayMetric::Off || alerts::TIMER_OWNS_TRAY.load() || alerts::TIMER_CHIME_PENDING.load()
        || alerts::HAS_UNREAD_NOTIFICATIONS.load())
        return;
    uint32_t raw = 0;
    switch (metric) {
    case TrayMetric::Cpu:
        raw = state.cpu.load();
        break;
    case TrayMetric::Mem:
        raw = state.mem.load();
        break;
    case TrayMetric::Vram:
        raw = state.vram.load();
        break;
    case TrayMetric::Gpu:
        raw = state.gpu.load();
        break;
    case TrayMetric::GpuTemp:
        raw = state.gpu_temp.load();
        break;
    case TrayMetric::Off:
        return;
    }
    std::optional<uint32_t> figure;
    // Only the temperature is converted, 70 becoming 158, and the unavailable mark is tested first
    // so that it is never treated as a figure.
    if (raw != METRIC_UNAVAILABLE)
        figure = metric == TrayMetric::GpuTemp && state.fahrenheit.load() ? celsius_to_fahrenheit(raw) : raw;

    if (!figure) {
        uint64_t key = tray_metric_key(metric, std::nullopt, {});
        if (state.metric_key.load() == key)
            return;
        set_tray_base_icon(app, false);
        // Stored after set_tray_base_icon, which resets the key; in the other order each sample
        // without a figure would set the base image again.
        state.metric_key.store(key);
        return;
    }
    uint64_t key = tray_metric_key(metric, figure, core_loads);
    // Compares and records the key in one step, so the same figure with the same rounded core
    // loads ends here.
    if (state.metric_key.exchange(key) == key)
        return;
    if (!tray_icon_exists(app)) {
        // Takes the recorded key back, as nothing was drawn; otherwise an unchanged figure would
        // stay missing once the icon exists.
        state.metric_key.store(NO_BADGE_KEY);
        return;
    }
    draw_badge(app, *figure, tray_metric_colour(metric));
}

void set_tray_metric(host::App& app, std::string_view metric, bool fahrenheit, const std::function<void()>& wake_sampler)
{
    auto& state = badges(app);
    auto chosen = tray_metric_from_name(metric);
    state.fahrenheit.store(fahrenheit);
    state.metric.store(chosen);
    // The choice is stored before the key is reset, and both come before the wake, so that a
    // sampler woken here finds the new metric and draws it.
    state.metric_key.store(NO_BADGE_KEY);
    if (wake_sampler)
        wake_sampler();
    // Draws at once from the figures published last, without core loads; for the processor, a
    // later sample with loads has another key and draws again. Choosing Off brings the base image
    // back, unless a chime is pending.
    if (chosen != TrayMetric::Off)
        update_tray_metric(app, {});
    else if (!alerts::TIMER_CHIME_PENDING.load())
        set_tray_base_icon(app, false);
}

tl::expected<void, std::string> set_tray_title_badge(host::App& app, std::string_view title)
{
    auto& state = badges(app);
    // Set before any drawing, so that later metric updates leave the icon alone. A title that is
    // no countdown claims the icon too, but draws no badge.
    alerts::TIMER_OWNS_TRAY.store(!title.empty());
    auto badge = title_badge(title);
    if (tray_icon_exists(app)) {
        if (auto titled = tray_icon_set_title(app, title); !titled)
            return titled;
        // "5:30" and "5:29" share the key of 5, so the badge is drawn once for that minute; below
        // one minute each second has its own key.
        if (badge && state.title_badge_key.exchange(title_badge_key(*badge)) != title_badge_key(*badge)) {
            draw_badge(app, badge->number, badge->colour);
            // The title badge has covered the metric's, so its key no longer tells what the icon
            // shows.
            state.metric_key.store(NO_BADGE_KEY);
        }
    }
    // An empty title releases the icon, which goes back to the base image, or to the attention one
    // while a chime is pending.
    if (title.empty())
        set_tray_base_icon(app, alerts::TIMER_CHIME_PENDING.load());
    return {};
}

// A title from outside the timer: it is ignored, with success as the answer, while the timer runs
// or its chime is pending.
tl::expected<void, std::string> set_tray_title_run(host::App& app, std::string_view title)
{
    if (alerts::TIMER_CHIME_PENDING.load() || alerts::timer_running(app))
        return {};
    return set_tray_title_badge(app, title);
}

void install_timer_tray(host::App& app)
{
    auto timers = app.state().get<alerts::TimerState>();
    if (!timers)
        return;
    std::lock_guard lock(timers->lock);
    // These callbacks keep a reference to `app`, which has to outlive the timer state's use of
    // them. They return nothing, so the results of the tray calls are dropped.
    timers->tray.set_base_icon = [&app](bool attention) { set_tray_base_icon(app, attention); };
    timers->tray.set_title_badge = [&app](const std::string& title) { (void)set_tray_title_badge(app, title); };
    timers->tray.set_title = [&app](const std::string& title) { (void)tray_icon_set_title(app, title); };
}

} // namespace windows
