#pragma once

#include "host/app.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <glib.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Whether tests/gtk/with-display.sh gave this process its own X server and
// session bus.
inline bool own_display()
{
    return std::getenv("TROVANE_TEST_DISPLAY") && std::getenv("DISPLAY") && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

// Destroys the application's windows, runs the work that posts and lets the
// application go.
inline void close_app(std::unique_ptr<host::App>& app)
{
    for (auto& window : app->windows())
        window->destroy();
    app->loop().drain();
    app->cleanup();
    app.reset();
}

// Runs the default main context until `done` holds or the cap passes; the
// cap only keeps a broken case from hanging.
inline bool spin_until(const std::function<bool()>& done, std::chrono::seconds cap = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + cap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs the default main context for `length`: for what may only be seen not
// to happen, or settle.
inline void spin_for(std::chrono::milliseconds length)
{
    auto until = std::chrono::steady_clock::now() + length;
    spin_until([&] { return std::chrono::steady_clock::now() >= until; });
}

// Standard output of a helper program, or nothing when it fails.
inline std::optional<std::string> run(std::vector<std::string> argv)
{
    std::vector<char*> pointers;
    for (auto& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, pointers.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &out, nullptr, &status, nullptr))
        return std::nullopt;
    std::string text = out ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr))
        return std::nullopt;
    return text;
}

// "Width: 360" and the like from the text xwininfo prints.
inline std::map<std::string, long> xwininfo_fields(const std::string& text)
{
    std::map<std::string, long> info;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        try {
            info[key] = std::stol(line.substr(colon + 1));
        } catch (...) {
        }
    }
    return info;
}

// xwininfo's fields for the window `id`; none when it cannot be read.
inline std::map<std::string, long> window_info(const std::string& id)
{
    auto text = run({ "xwininfo", "-id", id });
    return text ? xwininfo_fields(*text) : std::map<std::string, long> {};
}

// The id of the visible window with exactly this title.
inline std::optional<std::string> visible_window_named(const std::string& title)
{
    auto found = run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
    if (!found || found->empty())
        return std::nullopt;
    return found->substr(0, found->find('\n'));
}

} // namespace test_support
