#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tl/expected.hpp>

namespace host {
class App;
class Window;
enum class Theme;
} // namespace host

namespace windows {

struct WidgetWindowOptions {
    std::string id;
    std::string title;
    double width = 0;
    double height = 0;
    bool resizable = true;
    std::optional<std::string> theme;
    bool fullscreen = false;
};

// "light" and "dark" exactly; anything else, or none, follows the system.
host::Theme widget_theme(const std::optional<std::string>& theme);

// Creates "widget-<id>" with the fixed widget-window settings and its event
// listener; the host's refusal is the error.
tl::expected<std::shared_ptr<host::Window>, std::string> build_widget_window(host::App& app, const WidgetWindowOptions& options);

// A set of widget ids behind its own lock.
class WidgetIdSet {
public:
    bool contains(const std::string& id) const;
    // Answers whether the id was present.
    bool change(const std::string& id, bool on);

private:
    mutable std::mutex m_lock;
    std::set<std::string> m_ids;
};

// The widgets shown as a HUD and those without chrome.
struct WidgetWindowKinds {
    WidgetIdSet hud;
    WidgetIdSet chromeless;
};

void mark_widget_hud(host::App& app, const std::string& id, bool on);
// Answers whether the id was in the set before.
bool mark_widget_chromeless(host::App& app, const std::string& id, bool on);
// In the HUD set and its window still exists.
bool is_widget_hud(host::App& app, const std::string& id);
bool is_widget_chromeless(host::App& app, const std::string& id);
bool is_widget_fullscreen(host::App& app, const std::string& id);

// A destroyed window's kinds end with it; labels not "widget-<id>" are left alone.
void forget_widget_window_kinds(host::App& app, const std::string& label);

} // namespace windows
