#pragma once

#include "alerts/alert.h"
#include "host/geometry.h"
#include "host/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace windows {

// The three kinds of alert window and their base labels.
enum class AlertKind { Omega, Card, Banner };

inline constexpr std::string_view OMEGA_LABEL = "alarm-omega";
inline constexpr std::string_view CARD_LABEL = "alarm-block";
inline constexpr std::string_view BANNER_LABEL = "alert";

inline constexpr double BANNER_WIDTH = 330;
inline constexpr double CARD_WIDTH = 440;
inline constexpr double CARD_HEIGHT = 300;
inline constexpr double CLONE_BANNER_MARGIN = 4;

std::string_view base_label(AlertKind kind);

// One monitor of the plan, in physical pixels, at its position in the host's list.
struct MonitorSlot {
    size_t index = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;

    double left() const { return x / scale; }
    double top() const { return y / scale; }
    double logical_width() const { return width / scale; }
    double logical_height() const { return height / scale; }
};

// The monitors as slots; a scale not above 0 counts as 1.
std::vector<MonitorSlot> monitor_plan(const std::vector<host::Monitor>& monitors);
// The owner's slot first, then (with every screen on) the others in plan order.
std::vector<MonitorSlot> target_slots(const std::vector<MonitorSlot>& plan, size_t owner, bool every_screen);
// The base label for the owner, base-<index> for the others.
std::vector<std::string> alert_window_labels(const std::vector<MonitorSlot>& slots, size_t owner, std::string_view base);
// The kind and monitor index of an alert window's label; nothing for other labels.
struct AlertLabel {
    AlertKind kind;
    std::optional<size_t> monitor;
};
std::optional<AlertLabel> parse_alert_label(std::string_view label);

// The slot whose top-left corner is the monitor's; nothing when none is.
std::optional<size_t> slot_of(const std::vector<MonitorSlot>& plan, const host::Monitor& monitor);
// The monitor under the point, else the first one; nothing without monitors.
std::optional<size_t> cursor_slot(
    const std::vector<MonitorSlot>& plan, const std::vector<host::Monitor>& monitors, std::optional<host::PhysicalPosition> cursor);
// The slot of the monitor named `name`; nothing when none or several carry it.
std::optional<size_t> named_slot(const std::vector<MonitorSlot>& plan, const std::vector<host::Monitor>& monitors, std::string_view name);

// Height of a banner window showing `alerts` (banner alerts in live order): the last
// three drawn, a line for the rest, and room for an open drop-down of `rows`.
double banner_height(const std::vector<alerts::AlertItem>& alerts, bool clone, uint32_t rows);
double card_height(uint32_t rows);
host::LogicalPosition card_position(const MonitorSlot& slot, double height);
host::LogicalPosition clone_banner_position(const MonitorSlot& slot, double height);
// The physical position of a logical one on the slot's monitor.
host::PhysicalPosition slot_physical(const MonitorSlot& slot, host::LogicalPosition position);

// A rectangle in logical pixels.
struct LogicalBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Where a banner at `banner` goes so that it does not sit under the popover
// at `popover`: where it is when they do not overlap; else just above the
// popover, below it, left of it or right of it, the first of these that
// fits inside `area` with the screen margin; where it is when none fits.
host::LogicalPosition banner_clear_of_popover(const LogicalBox& banner, const LogicalBox& popover, const LogicalBox& area);
// The owner banner goes where banner_clear_of_popover puts it while the
// popover is on screen (both are kept above other windows, and the popover,
// holding the focus, would cover a banner raised beside the tray).
void keep_banner_clear_of_popover(host::App& app);

// Creates a window; the host's own by default, replaced in tests.
using AlertWindowCreator = std::function<tl::expected<std::shared_ptr<host::Window>, std::string>(host::App&, const host::WindowOptions&)>;

// The options an alert window of a kind is created with.
host::WindowOptions alert_window_options(AlertKind kind, const std::string& label, const MonitorSlot& slot, bool owner, double height);

// Hands the alert core its window re-sync. Once per application, at set-up.
void install_alert_windows(host::App& app, AlertWindowCreator creator = {});
// Brings the alert windows in line with the live list; on the event loop.
void sync_alert_windows(host::App& app);
// Re-sizes and re-places one alert window after its drop-down changed; on the event loop.
void place_alert_windows(host::App& app, const std::string& label);

} // namespace windows
