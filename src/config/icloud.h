#pragma once

#include "base/stoppable_threads.h"
#include "config/records.h"
#include "host/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace host {
class App;
class Clock;
} // namespace host

namespace config {

// Cloud backup. The transfer itself is not part of this build: every pass
// that would copy files answers "El backup en iCloud es solo para macOS." or a
// fixed empty result, while the automatic-sync switch, "icloud-state.json",
// the locks and the worker threads behave as everywhere else.

struct SyncStatus {
    bool exists = false;
    uint64_t files = 0;
    std::optional<uint64_t> modified_ms;
    std::optional<uint32_t> schema_version;
    std::optional<std::string> app_version;
    bool newer_schema = false;
    bool timed_out = false;
    uint64_t pending = 0;
    bool verified = false;
    bool first_sync_done = false;
    uint64_t conflicts = 0;

    bool operator==(const SyncStatus&) const = default;

    static constexpr base::Fields fields {
        "SyncStatus",
        base::field("exists", &SyncStatus::exists),
        base::field("files", &SyncStatus::files),
        base::field("modifiedMs", &SyncStatus::modified_ms),
        base::field("schemaVersion", &SyncStatus::schema_version),
        base::field("appVersion", &SyncStatus::app_version),
        base::field("newerSchema", &SyncStatus::newer_schema),
        base::field("timedOut", &SyncStatus::timed_out),
        base::field("pending", &SyncStatus::pending),
        base::field("verified", &SyncStatus::verified),
        base::field("firstSyncDone", &SyncStatus::first_sync_done),
        base::field("conflicts", &SyncStatus::conflicts),
    };
};

struct SyncReport {
    uint64_t copied = 0;
    uint64_t deleted = 0;
    uint64_t pending = 0;
    uint64_t total = 0;
    uint64_t ghosts = 0;
    bool newer_schema = false;

    bool operator==(const SyncReport&) const = default;

    static constexpr base::Fields fields {
        "SyncReport",
        base::field("copied", &SyncReport::copied),
        base::field("deleted", &SyncReport::deleted),
        base::field("pending", &SyncReport::pending),
        base::field("total", &SyncReport::total),
        base::field("ghosts", &SyncReport::ghosts),
        base::field("newerSchema", &SyncReport::newer_schema),
    };
};

// What the status worker of this build sends, and what a caller answers
// when no status arrived in time.
SyncStatus fixed_sync_status();
SyncStatus timed_out_sync_status();

enum class PullSyncState : uint8_t { Idle = 0, Syncing = 1, Done = 2 };

// Set while a pull-retry loop runs, so that at most one does.
extern std::atomic<bool> PULL_RETRY_RUNNING;
// A PullSyncState byte: syncing when a pull-retry thread starts, done when it ends.
extern std::atomic<uint8_t> PULL_SYNC_STATE;

// "syncing", "done" or "idle".
std::string_view pull_sync_state_name(uint8_t state);

// Settings and state. Every reader answers false when the configuration
// folder, the file or its JSON is missing; nothing is cached.
bool icloud_auto_sync_enabled(host::App& app);
bool icloud_push_allowed_check(host::App& app);
// Silent: a failed write leaves the previous file in place.
void icloud_mark_first_sync_done(host::App& app);
void icloud_set_adopt_remote(host::App& app);
// Once at start-up: copies "icloudAutoSync" from "app.config.json" into
// "device.json" unless the device file already holds one. Silent.
void migrate_device_settings(host::App& app);

// Which configuration files take part in a backup (exact bytes, case counts).
bool is_syncable_file(std::string_view file_name);

// Pretty-printed with two blanks, members of every object in ascending byte
// order of their names, no final line feed.
std::string state_file_text(const host::Json& value);

// The commands' passes.
tl::expected<uint64_t, std::string> icloud_backup_run(host::App& app, bool merge);
tl::expected<uint64_t, std::string> icloud_restore_run(host::App& app, bool force);
tl::expected<void, std::string> icloud_resolve_conflict_run(host::App& app, std::string_view name, std::string_view keep);
std::vector<SyncConflict> icloud_list_conflicts(host::App& app);
SyncReport icloud_pull_once();

// The bounded queries: each starts a worker thread and waits at most 2 s
// (status) or 3 s (download); a late answer is dropped.
SyncStatus icloud_status_with_timeout(host::App& app);
std::pair<uint64_t, uint64_t> icloud_download_with_timeout(host::App& app);

// Every backup thread of an application lives here, so its end (or a test)
// can stop and join whatever is still running.
using BackupThreads = base::StoppableThreads;

// The waiting rule behind them, with the worker given: the worker gets a
// sender for one message and runs on one of `threads`; nothing sent within
// `limit`, a worker that ends without sending, or a thread that cannot
// start gives the fallback.
using StatusWorker = std::function<void(std::function<void(SyncStatus)> send)>;
using DownloadWorker = std::function<void(std::function<void(std::pair<uint64_t, uint64_t>)> send)>;
SyncStatus status_with_timeout(BackupThreads& threads, StatusWorker worker, std::chrono::milliseconds limit);
std::pair<uint64_t, uint64_t> download_with_timeout(BackupThreads& threads, DownloadWorker worker, std::chrono::milliseconds limit);

// Starts a pull-retry thread when the switch is on (PULL_SYNC_STATE goes to
// syncing first) and returns without waiting. Also the start-up pull. False
// when the thread could not be started.
bool icloud_spawn_pull_retry(host::App& app);

// The retry rule with its parts given: runs `pass` until nothing is pending
// or a newer schema shows, giving up (with a log line) once more than
// 119,999 ms went by since the first pass; `wait_between_passes` sleeps 3 s
// and answers false when the loop must end early (exit sealed, stop asked).
// Answers the number of passes run.
uint64_t run_pull_retries(
    const std::function<SyncReport()>& pass, const host::Clock& clock, const std::function<bool()>& wait_between_passes);

// At the end of the event loop: with the switch on and the first sync done,
// the last push runs on a worker and the exit waits for it at most 2 s.
void icloud_exit_push(host::App& app);

// Asks every backup thread of the application to stop and waits for it.
// The end of the event loop does this too, and so does the end of the
// application's state.
void stop_icloud_threads(host::App& app);

} // namespace config
