#pragma once

#include "host/geometry.h"
#include "host/json.h"
#include "windows/detached_windows.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace widgets {

inline constexpr size_t FLOAT_LIMIT = 4;
inline constexpr size_t FLOAT_PAYLOAD_LIMIT = 4096;
// Logical pixels.
inline constexpr double FLOAT_MIN_WIDTH = 140;
inline constexpr double FLOAT_MAX_WIDTH = 640;
inline constexpr double FLOAT_MIN_HEIGHT = 80;
inline constexpr double FLOAT_MAX_HEIGHT = 640;
inline constexpr double FLOAT_DEFAULT_WIDTH = 220;
inline constexpr double FLOAT_DEFAULT_HEIGHT = 120;
// How much of a window a remembered position must keep on one monitor.
inline constexpr double VISIBLE_THRESHOLD = 48;

inline constexpr const char* FLOAT_CHANGED_EVENT = "float-changed";

// One floating window; its JSON keys in this order.
struct FloatRecord {
    std::string label;
    std::string module_id;
    std::string id;
    host::Json payload;
    std::string corner = "tr";
    double width = FLOAT_DEFAULT_WIDTH;
    double height = FLOAT_DEFAULT_HEIGHT;
    std::string title;
    // Both or neither, finite when present.
    std::optional<double> x;
    std::optional<double> y;
};

host::Json float_record_json(const FloatRecord& record);
host::Json float_list_json(const std::vector<FloatRecord>& records);

// The floats that are open, keyed by label in byte order; at most 4. Each
// operation takes the lock once and calls nothing outside while it holds it.
class FloatRegistry {
public:
    // The number of other records in the record's corner, or the limit's text.
    tl::expected<size_t, std::string> insert(FloatRecord record);
    std::optional<FloatRecord> get(const std::string& label) const;
    std::optional<FloatRecord> remove(const std::string& label);
    void discard(const std::string& label);
    // False (and nothing stored) when no record is under the label.
    bool update_record(const std::string& label, FloatRecord record);
    size_t count() const;
    std::vector<FloatRecord> snapshot() const;
    // "1", "2", … "a", … in base 36; never the same twice in a run.
    std::string next_id();

    // Openings of one label run one after the other: the holder of this
    // lock owns the step from "is there a window" to "the window stands
    // with its record and its close listener".
    std::shared_ptr<std::mutex> opening_lock(const std::string& label);

private:
    mutable std::mutex m_lock;
    std::map<std::string, FloatRecord> m_records;
    std::map<std::string, std::weak_ptr<std::mutex>> m_openings;
    std::atomic<uint64_t> m_counter { 1 };
};

std::string base36(uint64_t value);

// The remembered top-left when at least min(w, 48) × min(h, 48) of the
// window lie on one monitor; else clamped into the first (primary) one.
host::LogicalPosition fit_remembered_position(
    host::LogicalPosition position, host::LogicalSize size, const std::vector<windows::MonitorRect>& monitors);

// The module id and id of a float label, nothing when it is not one.
struct FloatLabel {
    std::string module_id;
    std::string id;
};
std::optional<FloatLabel> parse_float_label(std::string_view label);

struct FloatRequest {
    std::string module_id;
    host::Json payload;
    std::optional<std::string> id;
    std::optional<std::string> corner;
    std::optional<std::string> title;
    std::optional<std::string> theme;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
    bool restore = false;
};

struct FloatUpdate {
    std::string label;
    std::optional<host::Json> payload;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
};

// The commands' bodies; each answers a FloatRecord's JSON or the error text.
tl::expected<host::Json, std::string> open_float(host::App& app, const FloatRequest& request);
tl::expected<host::Json, std::string> update_float(host::App& app, const FloatUpdate& update);
tl::expected<bool, std::string> close_float(host::App& app, const std::string& label);
host::Json float_list(host::App& app);
void emit_float_changed(host::App& app);

} // namespace widgets
