#include "windows/topmost.h"

#include "alerts/presentation.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "host/window.h"

#include <fmt/format.h>
#include <vector>

namespace windows {

namespace {

constexpr std::string_view TOPMOST_TARGET = "desktop_lib::topmost";

TopmostRegistry& registry(host::App& app)
{
    return app.state().require<TopmostRegistry>("TopmostRegistry");
}

void heartbeat_pass(host::App& app, uint64_t generation);

void schedule_pass(host::App& app, uint64_t generation, uint64_t delay_ms)
{
    app.after(std::chrono::milliseconds(delay_ms), [&app, generation] { heartbeat_pass(app, generation); });
}

void heartbeat_pass(host::App& app, uint64_t generation)
{
    auto& topmost = registry(app);
    std::vector<std::string> labels;
    bool was_paused = false;
    {
        std::lock_guard lock(topmost.lock);
        if (generation != topmost.generation)
            return;
        if (topmost.labels.empty() || base::EXIT_SEALED.load()) {
            topmost.running = false;
            return;
        }
        labels.assign(topmost.labels.begin(), topmost.labels.end());
        was_paused = topmost.paused;
    }
    bool paused = alerts::SEEN_KIND.load() == alerts::PresentationKind::Game;
    if (paused != was_paused) {
        if (paused)
            host::log_info(TOPMOST_TARGET,
                fmt::format("topmost: latido en PAUSA, hay un juego a pantalla completa ({} ventana/s) [linux]", labels.size()));
        else
            host::log_info(TOPMOST_TARGET, "topmost: latido retomado, el juego ya no está a pantalla completa [linux]");
        std::lock_guard lock(topmost.lock);
        topmost.paused = paused;
    }
    for (const auto& label : labels) {
        auto window = app.window(label);
        if (!window) {
            topmost_unregister(app, label);
            continue;
        }
        if (paused)
            continue;
        app.loop().post([window] { window->set_always_on_top(true); });
    }
    std::lock_guard lock(topmost.lock);
    if (generation == topmost.generation)
        schedule_pass(app, generation, TOPMOST_HEARTBEAT_MS);
}

} // namespace

void topmost_register(host::App& app, const std::string& label)
{
    auto& topmost = registry(app);
    bool was_running = false;
    uint64_t generation = 0;
    {
        std::lock_guard lock(topmost.lock);
        if (!topmost.labels.insert(label).second)
            return;
        was_running = topmost.running;
        if (!was_running)
            topmost.paused = false;
        topmost.running = true;
        generation = ++topmost.generation;
    }
    if (was_running) {
        schedule_pass(app, generation, 0);
        host::log_info(TOPMOST_TARGET, fmt::format("topmost({}): se suma al latido", label));
    } else {
        schedule_pass(app, generation, TOPMOST_HEARTBEAT_MS);
        host::log_info(TOPMOST_TARGET, fmt::format("topmost({}): latido arrancado", label));
    }
}

void topmost_unregister(host::App& app, const std::string& label)
{
    auto& topmost = registry(app);
    bool wake = false;
    uint64_t generation = 0;
    {
        std::lock_guard lock(topmost.lock);
        if (topmost.labels.erase(label) == 0)
            return;
        if (topmost.running) {
            wake = true;
            generation = ++topmost.generation;
        }
    }
    if (wake)
        schedule_pass(app, generation, 0);
    host::log_info(TOPMOST_TARGET, fmt::format("topmost({}): sale del latido", label));
}

size_t close_overlay_windows(host::App& app)
{
    size_t closed = 0;
    for (const auto& window : app.windows()) {
        if (!window->label().starts_with("overlay-"))
            continue;
        window->destroy();
        topmost_unregister(app, window->label());
        ++closed;
    }
    if (closed > 0)
        host::log_info(TOPMOST_TARGET, fmt::format("overlay: {} lienzo(s) cerrado(s) desde el host", closed));
    return closed;
}

bool topmost_heartbeat_running(host::App& app)
{
    auto& topmost = registry(app);
    std::lock_guard lock(topmost.lock);
    return topmost.running;
}

} // namespace windows
