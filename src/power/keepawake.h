#pragma once

#include "alerts/alert.h"
#include "base/record.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace platform {
class PowerRequests;
class ScreenControl;
enum class LineStatus;
} // namespace platform

namespace power {

inline constexpr std::string_view KEEPAWAKE_TARGET = "desktop_lib::keepawake";
// The front end's own hold: the only one with a session file and a tray mark.
inline constexpr std::string_view SESSION_OWNER = "keepawake";
inline constexpr std::string_view SESSION_FILE = "keepawake-session.json";
inline constexpr std::string_view SCREENS_WARNING_ID = "keepawake-screens";
inline constexpr uint64_t MAX_SCREENS_IDLE_MIN = 240;
inline constexpr size_t MAX_PROCESS_NAME_CHARS = 64;
// Owners are short names ("keepawake", "media@<label>"); a longer one is
// refused rather than kept in every table and log line.
inline constexpr size_t MAX_OWNER_CHARS = 256;

struct HoldOpts {
    bool ac_only = false;
    bool lock_on_screens_off = false;
    std::optional<std::string> while_process;
    bool remember = false;
    bool tray_indicator = false;
    bool operator==(const HoldOpts&) const = default;

    static constexpr base::Fields fields {
        "HoldOpts",
        base::field("acOnly", &HoldOpts::ac_only),
        base::field("lockOnScreensOff", &HoldOpts::lock_on_screens_off),
        base::field("whileProcess", &HoldOpts::while_process),
        base::field("remember", &HoldOpts::remember),
        base::field("trayIndicator", &HoldOpts::tray_indicator),
    };
};

// An object with any of the five keys (missing ones take their defaults) or
// an array of at most five values by position.
tl::expected<HoldOpts, std::string> read_hold_opts(const base::Json& value);

// The reply of keep_awake_status.
struct KeepAwakeStatus {
    std::optional<uint64_t> remaining_ms;
    std::optional<uint64_t> screens_idle_min;
    bool suspended = false;
    std::optional<std::string> while_process;
    std::optional<HoldOpts> opts;
    // The hold counts, but the system offers no way to stay awake (the log says why).
    bool unavailable = false;
    bool operator==(const KeepAwakeStatus&) const = default;

    static constexpr base::Fields fields {
        "KeepAwakeStatus",
        base::field("remainingMs", &KeepAwakeStatus::remaining_ms),
        base::field("screensIdleMin", &KeepAwakeStatus::screens_idle_min),
        base::field("suspended", &KeepAwakeStatus::suspended),
        base::field("whileProcess", &KeepAwakeStatus::while_process),
        base::field("opts", &KeepAwakeStatus::opts),
        base::field("unavailable", &KeepAwakeStatus::unavailable),
    };
};

enum class WorkerMode { Off, Unlimited, Until };

// The request the running worker keeps with the system.
struct WorkerSlot {
    WorkerMode mode = WorkerMode::Off;
    uint64_t until_ms = 0;
    bool display = false;
    bool operator==(const WorkerSlot&) const = default;
};

using HoldTable = std::map<std::string, std::optional<uint64_t>>;
using ScreensTable = std::map<std::string, uint64_t>;
using OptionsTable = std::map<std::string, HoldOpts>;

// What keep-awake reaches outside itself. Each member has an in-process
// default, so the state works (and is tested) without a desktop; the shell
// fills in the real ones at set-up.
struct KeepAwakeEnv {
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
    // Wall clock, milliseconds since the Unix epoch.
    std::function<uint64_t()> now_ms;
    std::function<std::optional<std::vector<std::string>>()> list_processes;
    std::function<platform::LineStatus()> line_status;
    std::shared_ptr<platform::PowerRequests> requests;
    std::shared_ptr<platform::ScreenControl> screens;
    // The path of the session file; nothing when the folder is unknown.
    std::function<std::optional<std::filesystem::path>()> session_path = [] { return std::nullopt; };
    std::function<void(const std::string& owner)> emit_changed = [](const std::string&) {};
    // The tray icon's tooltip; nothing happens when there is no icon.
    std::function<tl::expected<void, std::string>(const std::string& tooltip)> set_tooltip
        = [](const std::string&) { return tl::expected<void, std::string> {}; };
    std::function<void(const alerts::AlertItem&)> show_alert = [](const alerts::AlertItem&) {};
    std::function<void(std::string_view id, std::string_view reason)> dismiss_alert = [](std::string_view, std::string_view) {};
    // Starts a thread; false when it could not be started.
    std::function<bool(std::function<void()>)> spawn;
    // Replaces watcher_wait's sleeping (tests drive the watchers with it).
    std::function<bool(uint64_t seen, uint64_t seconds)> wait;
};

// The keep-awake holds, by owner; each table behind its own lock, taken in
// the order worker, holds, screens, options.
class KeepAwake : public std::enable_shared_from_this<KeepAwake> {
public:
    explicit KeepAwake(std::chrono::steady_clock::time_point now);

    // The in-process defaults, or what the shell wires in.
    void set_env(KeepAwakeEnv env);
    std::shared_ptr<const KeepAwakeEnv> env() const;
    // Milliseconds since creation on the monotonic clock.
    uint64_t now() const;

    std::chrono::steady_clock::time_point started;

    mutable std::mutex worker_lock;
    WorkerSlot worker;
    std::shared_ptr<std::atomic<uint64_t>> worker_gen = std::make_shared<std::atomic<uint64_t>>(0);
    // Wakes a retired worker so it drops its request at once.
    std::shared_ptr<std::condition_variable> worker_signal = std::make_shared<std::condition_variable>();
    std::shared_ptr<std::mutex> worker_signal_lock = std::make_shared<std::mutex>();

    mutable std::mutex holds_lock;
    HoldTable holds;
    mutable std::mutex screens_lock;
    ScreensTable screens_idle;
    mutable std::mutex options_lock;
    OptionsTable options;

    mutable std::mutex watch_lock;
    uint64_t watch_gen = 0;
    std::condition_variable watch_signal;

    // Publications of the session owner run one at a time: each reads the
    // hold and writes its file (and the tray indicator) before the next reads.
    std::mutex session_lock;

    std::atomic<bool> on_battery { false };
    // The last power request found no way to stay awake.
    std::atomic<bool> unavailable { false };
    std::atomic<bool> indicator_shown { false };
    std::atomic<bool> warning_shown { false };
    std::atomic<bool> boot_taken { false };

private:
    mutable std::mutex m_env_lock;
    std::shared_ptr<const KeepAwakeEnv> m_env;
};

// Rules of plain values.
tl::expected<std::string, std::string> validate_owner(std::string_view owner);
std::string normalize_process_name(std::string_view name);
bool process_name_matches(std::string_view running, std::string_view wanted);
bool hold_is_live(const std::optional<uint64_t>& deadline, uint64_t now);
uint64_t hold_deadline(uint64_t now, std::optional<uint64_t> seconds);
HoldTable effective_holds(const HoldTable& holds, const OptionsTable& options, bool on_battery);
bool holds_need_display(const HoldTable& holds, const ScreensTable& screens, uint64_t now);
std::optional<uint64_t> threshold_of(const HoldTable& effective, const ScreensTable& screens, uint64_t now);

// What apply_holds does with the worker for the pruned tables.
struct ApplyPlan {
    enum class Action { Nothing, Stop, Start } action = Action::Nothing;
    WorkerSlot next;
    // The worker's run time: nothing for a hold until released.
    std::optional<uint64_t> seconds;
    std::string log_line;
};
ApplyPlan plan_apply(const WorkerSlot& slot, const HoldTable& holds, const ScreensTable& screens, const OptionsTable& options,
    bool on_battery, uint64_t now);

// The hold operations.
tl::expected<void, std::string> set_hold(KeepAwake& state, const std::string& owner, std::optional<uint64_t> seconds,
    std::optional<uint64_t> screens_idle_min, std::optional<HoldOpts> opts);
void release_hold(KeepAwake& state, const std::string& owner);
tl::expected<void, std::string> apply_holds(KeepAwake& state);
void publish_keep_awake(KeepAwake& state, const std::string& owner);
struct HoldLookup {
    std::optional<KeepAwakeStatus> status;
    std::optional<HoldOpts> stored;
};
HoldLookup hold_status(const KeepAwake& state, const std::string& owner);
bool keep_awake_hold_count(const KeepAwake& state);
std::optional<uint64_t> screens_threshold(const KeepAwake& state);
bool watcher_wait(KeepAwake& state, uint64_t seen, uint64_t seconds);

// The command bodies.
tl::expected<void, std::string> keep_awake_on(KeepAwake& state, std::string_view owner, std::optional<uint64_t> seconds,
    std::optional<uint64_t> screens_idle_min, std::optional<HoldOpts> opts);
tl::expected<void, std::string> keep_awake_off(KeepAwake& state, std::string_view owner);
tl::expected<std::optional<KeepAwakeStatus>, std::string> keep_awake_status(const KeepAwake& state, std::string_view owner);
tl::expected<void, std::string> keep_awake_screens_off_now(KeepAwake& state, bool lock);

// The watchers.
struct WatchedConditions {
    bool needs_power_watch = false;
    std::vector<std::pair<std::string, std::string>> processes;
};
WatchedConditions watched_conditions(const HoldTable& holds, const OptionsTable& options, uint64_t now);
std::vector<std::string> owners_of_window(const HoldTable& holds, std::string_view label);
std::vector<std::pair<std::string, std::string>> ended_process_holds(
    const std::vector<std::pair<std::string, std::string>>& processes, const std::vector<std::string>& running);
void start_keep_awake_watchers(KeepAwake& state);
void rearm_after_close(KeepAwake& state, std::string_view label);
// One check of the condition watcher: the owners it changed (released or
// paused or resumed), nothing when there is nothing left to watch.
std::optional<std::vector<std::string>> check_conditions(KeepAwake& state);
void rearm_on_condition_change(KeepAwake& state, uint64_t generation);
void screens_off_watch(KeepAwake& state, uint64_t generation);
alerts::AlertItem screens_warning(uint64_t now_ms);

} // namespace power

namespace base {
template<> struct ArgType<power::HoldOpts> {
    static tl::expected<power::HoldOpts, std::string> read(const Json& value) { return power::read_hold_opts(value); }
};
} // namespace base
