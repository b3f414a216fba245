#pragma once

#include "base/record.h"
#include "host/geometry.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
class Window;
struct WindowEvent;
} // namespace host

namespace windows {

inline constexpr const char* RAIL_MENU_LABEL = "rail-menu";
inline constexpr uint64_t RAIL_MENU_FOCUS_CHECK_MS = 80;

enum class Refocus { No, Yes };

// The pending menu, as take_rail_menu answers it.
struct RailMenuRequest {
    uint64_t id = 0;
    std::string entries;
    std::string theme;
    bool operator==(const RailMenuRequest&) const = default;

    static constexpr base::Fields fields {
        "RailMenuRequest",
        base::field("id", &RailMenuRequest::id),
        base::field("entries", &RailMenuRequest::entries),
        base::field("theme", &RailMenuRequest::theme),
    };
};

// The "rail-menu-pick" payload: the menu and the labels leading to the picked item.
struct RailMenuPickPayload {
    uint64_t id = 0;
    std::vector<std::string> path;
    bool operator==(const RailMenuPickPayload&) const = default;

    static constexpr base::Fields fields {
        "RailMenuPickPayload",
        base::field("id", &RailMenuPickPayload::id),
        base::field("path", &RailMenuPickPayload::path),
    };
};

// The menu waiting for its page, with its anchor in logical pixels.
struct PendingRailMenu {
    RailMenuRequest request;
    double anchor_right = 0;
    double anchor_top = 0;
};

// One rail-menu window for the whole run.
struct RailMenuState {
    std::mutex pending_lock;
    std::optional<PendingRailMenu> pending;
    std::mutex create_lock;
    std::atomic<uint64_t> next_id { 1 };
    std::atomic<bool> shown { false };
    std::atomic<uint64_t> focused_id { 0 };
    std::atomic<uint64_t> last_size { 0 };
};

// Where a menu of width × height logical goes for an anchor (its top-right
// corner) on the monitor of "main", in logical pixels of that monitor.
struct RailMenuGeometry {
    double x = 0;
    double y = 0;
    double height = 0;
    double scale = 1;
};
// Without a monitor, a 10000 × 10000 area at scale 1 stands in.
RailMenuGeometry rail_menu_geometry(
    double anchor_right, double anchor_top, double width, double height, const std::optional<host::Monitor>& monitor);

// The commands' bodies.
tl::expected<uint64_t, std::string> open_rail_menu(host::App& app, std::string entries, double right, double top, std::string theme);
tl::expected<void, std::string> prewarm_rail_menu(host::App& app);
tl::expected<std::shared_ptr<host::Window>, std::string> create_rail_menu_window(host::App& app);
std::optional<RailMenuRequest> take_rail_menu(host::App& app);
void fit_rail_menu(host::App& app, uint64_t id, double width, double height);
void rail_menu_pick(host::App& app, uint64_t id, const std::vector<std::string>& path);
void rail_menu_close(host::App& app);
void hide_rail_menu(host::App& app, Refocus refocus);

std::optional<uint64_t> pending_rail_menu_id(host::App& app);
void on_rail_menu_window_event(host::App& app, host::Window& window, const host::WindowEvent& event);
void schedule_rail_menu_focus_check(host::App& app);
void rail_menu_on_focus_lost(host::App& app, std::optional<uint64_t> snapshot);

} // namespace windows
