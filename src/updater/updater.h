#pragma once

#include "host/json.h"
#include "platform/dialogs.h"
#include "updater/update_check.h"
#include "updater/update_install.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace host {
class App;
class Clock;
} // namespace host

namespace updater {

// InstallState: 0 idle, 1 the tray's check runs, 2 an install holds the lock.
inline constexpr uint8_t INSTALL_IDLE = 0;
inline constexpr uint8_t INSTALL_TRAY_CHECK = 1;
inline constexpr uint8_t INSTALL_RUNNING = 2;

enum class RequestKind : uint8_t { Install = 0, UpToDate = 1, Failed = 2 };

struct InstallRequest {
    RequestKind kind = RequestKind::Failed;
    std::string version;
};

enum class CheckEnd : uint8_t { Failed, UpToDate, Offered };

enum class Plan : uint8_t { Download = 1, UpToDate = 2, Fail = 3, TimeOut = 4 };

inline constexpr uint64_t INSTALL_LOCK_TIMEOUT_MS = 600'000;
inline constexpr uint64_t LOCK_POLL_MS = 250;
inline constexpr uint64_t REQUIRED_NAG_MS = 86'400'000;
inline constexpr uint64_t SOFT_NAG_MS = 259'200'000;
inline constexpr uint64_t AUTO_APPLY_PERIOD_MS = 900'000;
inline constexpr uint64_t IDLE_THRESHOLD_SECS = 180;
inline constexpr uint64_t RECHECK_MIN_MS = 1'000;
inline constexpr uint64_t RECHECK_MAX_MS = 86'400'000;
inline constexpr uint64_t WAIT_SLICE_MS = 60'000;
// The re-check delays after the 1st, 2nd and 3rd consecutive failed check;
// after more, and after an up-to-date answer, six hours.
inline constexpr uint64_t FAILURE_DELAYS_MS[] = { 30'000, 120'000, 600'000 };
inline constexpr uint64_t LONG_DELAY_MS = 21'600'000;
inline constexpr std::string_view ANOTHER_INSTALL_TEXT = "another update is still being installed";
inline constexpr std::string_view DOWNLOADS_PAGE = "https://github.com/quorvantel/trovane/releases/latest";

// What the safe-moment probe sees.
struct SafeMoment {
    bool idleKnown = false;
    uint64_t idleSecs = 0;
    uint64_t openWindows = 0;
    uint64_t unreadAlerts = 0;
    uint64_t idleThresholdSecs = IDLE_THRESHOLD_SECS;
    bool installing = false;
    bool presenting = false;
    bool popoverVisible = false;
    bool timerOrChime = false;
    bool alarmRinging = false;
    bool keepAwake = false;
};

// The first reason the moment is not safe, in the order they are weighed;
// nothing when it is safe.
std::optional<std::string_view> unsafe_reason(const SafeMoment& moment);

// A decimal unsigned 64-bit number with an optional leading "+".
std::optional<uint64_t> parse_override(std::string_view text);

// Where the updater reaches the rest of the program; each has a default
// over the real program, and tests put their own in place.
struct UpdaterHooks {
    // The back end's update check.
    std::function<CheckOutcome(host::App&)> check;
    // Download, signature check, unpack, swap and relaunch; answers only on
    // failure. The callback is told once the download is in.
    std::function<std::string(host::App&, const OfferedUpdate&, const std::function<void()>& downloaded)> download_and_install;
    // Its steps: the streamed download, the largest package, the relaunch.
    DownloadFile download_file;
    uint64_t package_cap = PACKAGE_SIZE_CAP;
    Relaunch relaunch;
    // The two-button question; true for the accepting one.
    std::function<bool(
        host::App&, const std::string& message, const std::string& accept, const std::string& decline, platform::MessageKind)>
        ask;
    // The one-button message.
    std::function<void(host::App&, const std::string& message, platform::MessageKind)> tell;
    std::function<void(host::App&, const std::string& url)> open_url;
    std::function<void(host::App&)> rebuild_tray_menu;
    std::function<SafeMoment(host::App&)> probe;
    std::function<std::optional<uint64_t>()> idle_ms;
    std::function<std::optional<std::string>(const char* name)> environment;
};

// The updater's process-wide state and its timer threads.
class UpdaterState {
public:
    UpdaterState();
    ~UpdaterState();
    UpdaterState(const UpdaterState&) = delete;
    UpdaterState& operator=(const UpdaterState&) = delete;

    std::atomic<uint8_t> install_state { INSTALL_IDLE };
    std::atomic<bool> required { false };
    std::atomic<bool> auto_enabled { true };
    std::atomic<bool> frontend_install { false };
    std::atomic<uint64_t> nag_generation { 0 };
    std::atomic<uint64_t> auto_apply_generation { 0 };
    std::atomic<uint64_t> recheck_generation { 0 };
    UpdaterHooks hooks;

    std::optional<std::string> pending() const;
    // Answers whether the offer changed.
    bool set_pending(std::optional<std::string> version);

    // The window whose page took the lock for its own download.
    std::string frontend_label() const;
    void set_frontend_label(std::string label);

    // The offers a page's check produced, by window and id.
    uint32_t keep_offer(const std::string& label, OfferedUpdate update);
    std::optional<OfferedUpdate> offer(const std::string& label, uint32_t rid) const;
    void forget_offers(const std::string& label);

    // Starts a timer thread; `body` gets the stop token.
    void start_thread(std::function<void(std::stop_token)> body);
    // Sleeps until `deadline_ms` on the clock in slices of at most a minute;
    // ends early (false) when `retired` turns true or the state goes away.
    bool sleep_until(const host::Clock& clock, uint64_t deadline_ms, std::stop_token stop, const std::function<bool()>& retired);
    // Wakes every sleeping thread so that retired ones end now.
    void wake_all();
    // An offline machine fails every check alike: a failure that moves the
    // back-off to a new delay logs its errors, the others only at debug
    // level, until a check does not fail.
    bool failure_is_news();
    // Counts a check that ended at `now_ms` and answers the delay of the next
    // one: none while an update is offered.
    std::optional<uint64_t> check_ended(CheckEnd end, uint64_t now_ms);
    // The schedule a page takes up: failed checks in a row, and the time
    // left of their back-off (0 when a check is due).
    uint64_t consecutive_failures();
    uint64_t backoff_left_ms(uint64_t now_ms);

    // Timer threads still running.
    size_t live_threads() const { return m_live.load(); }
    // Waits, at most `limit`, until no more than `count` timer threads run.
    bool wait_for_live_threads(size_t count, std::chrono::milliseconds limit);

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_pending;
    std::string m_frontend_label;
    std::map<std::string, std::map<uint32_t, OfferedUpdate>> m_offers;
    uint32_t m_next_rid = 1;
    std::mutex m_failures_lock;
    uint64_t m_failures = 0;
    uint64_t m_backoff_until_ms = 0;
    std::mutex m_threads_lock;
    std::condition_variable_any m_wake;
    std::vector<std::jthread> m_threads;
    std::atomic<size_t> m_live { 0 };
    std::condition_variable m_ended;
};

UpdaterState& updater_state(host::App& app);

// Getters the tray menu reads.
std::optional<std::string> pending_update_version(host::App& app);
std::optional<std::string> staged_update_version(host::App& app);
bool update_required(host::App& app);
uint8_t install_state(host::App& app);

// The install lock: blocks up to `timeout_ms`, polling every 250 ms.
Plan wait_install_lock(host::App& app, const InstallRequest& request, uint64_t timeout_ms);

// Offers and reminders.
uint64_t nag_interval_ms(host::App& app, bool required);
void set_pending_update(host::App& app, std::optional<std::string> version, bool required, uint64_t first_seen_ms, uint64_t last_nag_ms);
void show_update_nag(host::App& app, bool required);
// Listener of "alert-action" events that the back end raised; a page's
// emit of that event never reaches it.
void update_banner_action(host::App& app, const host::Json& payload);
// Registers that listener with the alert windows' own command.
void listen_to_banner_actions(host::App& app);

// Automatic apply of mandatory updates.
void read_auto_update_setting(host::App& app, std::optional<bool> disabled);
void set_auto_update_enabled(host::App& app, bool on);
void arm_auto_apply(host::App& app, bool offer_exists, bool required);
SafeMoment safe_moment_probe(host::App& app);
void start_update_install(host::App& app);

// Re-check and endpoint locality.
void schedule_update_recheck(host::App& app, uint64_t delay_ms);
// After every check, whoever made it: the next re-check by the back-off.
void schedule_after_check(host::App& app, const CheckOutcome& outcome);
// What a page takes up: {"failures", "dueInMs"}.
host::Json update_check_schedule(host::App& app);
bool updater_endpoint_is_local(host::App& app);

// Dialogs.
std::string product_version_title(host::App& app);
bool ask_update_dialog(
    host::App& app, const std::string& message, const std::string& accept, const std::string& decline, platform::MessageKind kind);
void open_releases_page(host::App& app, std::string error_text);

// Check and install roads.
CheckOutcome check_for_update(host::App& app);
// Where the check's lines go: the updater's log target, repeated failures
// of one re-check step at debug level.
CheckLog check_log(host::App& app);
void install_update_plan(host::App& app, const CheckOutcome& outcome);
void update_install_task(host::App& app);
// "download" or "busy"; the lock, when taken, belongs to `label`'s page.
std::string update_begin_install(host::App& app, const std::string& label, const std::string& version);
void update_end_install(host::App& app);
// The window's page went away: a lock its page held is given back.
void release_window_install(host::App& app, const std::string& label);
bool update_install_native(host::App& app, const std::string& label, std::optional<uint32_t> offered_rid);

// Tray path.
void update_from_tray(host::App& app);
void tray_update_task(host::App& app);
void tray_update_message(host::App& app, const std::string& message, platform::MessageKind kind);

// The self-update service of the pages: "plugin:updater|check" and
// "plugin:updater|download_and_install", answered from the runtime.
void page_check(host::App& app, const std::string& label, std::function<void(host::JsonResult)> answer);
void page_download_and_install(host::App& app, const std::string& label, uint32_t rid, std::function<void(host::JsonResult)> answer);

} // namespace updater
