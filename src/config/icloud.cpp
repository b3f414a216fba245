/*
 * Keeps the local side of the iCloud backup: the sync switch, the first-sync mark, the choice of
 * files that take part, and the threads for pulls, status, downloads and the push at exit. No
 * backup content is copied here: backup and restore runs that get past their checks end in the
 * macOS-only message, and a pull pass answers a default report. Settings are read from the
 * configuration folder on each call, while two atomics show whether a pull loop runs and what to
 * display. Work that could stall runs on the application's backup threads, and callers wait for a
 * limited time. Those threads must be stopped before the application's clock is destroyed.
 */
#include "config/icloud.h"

#include "base/build_flags.h"
#include "base/try.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "host/app.h"
#include "host/clock.h"
#include "host/log.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <fmt/format.h>
#include <list>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace config {

// Claimed with an exchange in pull_retry_loop_in, so that two retry loops can't run at the same
// time.
std::atomic<bool> PULL_RETRY_RUNNING { false };
// Holds a PullSyncState as a plain byte, the form pull_sync_state_name takes.
std::atomic<uint8_t> PULL_SYNC_STATE { static_cast<uint8_t>(PullSyncState::Idle) };

namespace {

namespace fs = std::filesystem;
using host::Json;

constexpr std::string_view ICLOUD_TARGET = "desktop_lib::icloud";
constexpr std::string_view MAC_ONLY = "El backup en iCloud es solo para macOS.";
constexpr std::string_view STATE_FILE = "icloud-state.json";
constexpr std::string_view DEVICE_FILE = "device.json";
constexpr std::string_view APP_CONFIG_FILE = "app.config.json";

constexpr auto STATUS_WAIT = std::chrono::seconds(2);
constexpr auto DOWNLOAD_WAIT = std::chrono::seconds(3);
constexpr auto EXIT_PUSH_WAIT = std::chrono::seconds(2);
constexpr auto PULL_INTERVAL = std::chrono::seconds(3);
// Setting the exit flag wakes no sleeper, so this slice bounds how long a waiting loop takes to
// notice it.
constexpr auto SLEEP_SLICE = std::chrono::milliseconds(100);
// The test is "greater than", so retrying stops from 120,000 ms on. If passes took no time and
// waits exactly 3 s, the 41st pass, at 120,000 ms, would be the last.
constexpr uint64_t PULL_GIVE_UP_AFTER_MS = 119'999;

// Around every read-modify-write of "icloud-state.json"; plain readers skip it.
std::mutex ICLOUD_STATE_LOCK;
// Held while a backup, restore, conflict or pull pass composes its answer.
// Never held together with ICLOUD_STATE_LOCK.
std::mutex BACKUP_LOCK;

// The threads need the configuration folder only, so they carry it resolved
// instead of the application handle.
using ConfigFolder = tl::expected<fs::path, std::string>;

// A state or settings file as its readers see it.
struct JsonFile {
    // Absent and Unusable are kept apart because migrate_device_settings_in may create a missing
    // file but must not replace a damaged one.
    enum class Kind {
        Absent, // missing, or empty / white space only
        Unusable, // present but unreadable or not JSON
        Parsed,
    };
    Kind kind = Kind::Absent;
    Json value;
};

JsonFile read_json_file(const fs::path& path)
{
    std::error_code ignored;
    // The link itself is examined, so a dangling link counts as present and is not mistaken for a
    // missing file.
    if (!fs::exists(fs::symlink_status(path, ignored)))
        return {};
    auto bytes = platform::read_file_bytes(path);
    if (!bytes)
        return { JsonFile::Kind::Unusable, nullptr };
    if (is_json_blank(*bytes))
        return {};
    auto value = parse_json_value(*bytes);
    if (!value)
        return { JsonFile::Kind::Unusable, nullptr };
    return { JsonFile::Kind::Parsed, std::move(*value) };
}

// Answers an object in every case, an empty one on failure, so callers can set members without
// checking the type.
Json read_state_in(const ConfigFolder& folder)
{
    if (!folder)
        return Json::object();
    auto file = read_json_file(*folder / STATE_FILE);
    if (file.kind != JsonFile::Kind::Parsed || !file.value.is_object())
        return Json::object();
    return std::move(file.value);
}

bool first_sync_done(const Json& state)
{
    auto done = json_member(state, "firstSyncDone");
    // Just a JSON true counts; 1 or "true" reads as not done, which keeps pushes closed.
    return done && done->is_boolean() && done->get<bool>();
}

// The switch sits at data.icloudAutoSync in the device file. A missing folder, file or member, or
// another type, reads as off.
bool auto_sync_enabled_in(const ConfigFolder& folder)
{
    if (!folder)
        return false;
    auto file = read_json_file(*folder / DEVICE_FILE);
    if (file.kind != JsonFile::Kind::Parsed)
        return false;
    auto data = json_member(file.value, "data");
    auto on = data ? json_member(*data, "icloudAutoSync") : nullptr;
    return on && on->is_boolean() && on->get<bool>();
}

// A push runs only with the switch on and after the first sync.
bool push_allowed_in(const ConfigFolder& folder)
{
    return auto_sync_enabled_in(folder) && first_sync_done(read_state_in(folder));
}

bool create_folder(const fs::path& folder)
{
    return !platform::create_private_folders(folder);
}

void write_state_in(const fs::path& folder, const Json& state)
{
    // Silent by contract: the previous file stays when the write fails.
    (void)platform::write_file_atomic(folder / STATE_FILE, state_file_text(state));
}

void mark_first_sync_done_in(const ConfigFolder& folder, uint64_t now_ms)
{
    // Held from the read to the write; otherwise a flag set by set_adopt_remote_in in between
    // would be overwritten with the older content.
    std::lock_guard guard(ICLOUD_STATE_LOCK);
    if (!folder || !create_folder(*folder))
        return;
    auto state = read_state_in(folder);
    state["firstSyncDone"] = true;
    state["atMs"] = now_ms;
    // A pending request to adopt the remote backup ends with the completed sync. Other members of
    // the state are kept.
    state.erase("adoptRemote");
    write_state_in(*folder, state);
}

void set_adopt_remote_in(const ConfigFolder& folder)
{
    {
        // The inner block releases the lock before the log call, so logging doesn't hold up other
        // state writers.
        std::lock_guard guard(ICLOUD_STATE_LOCK);
        if (folder && create_folder(*folder)) {
            auto state = read_state_in(folder);
            state["adoptRemote"] = true;
            write_state_in(*folder, state);
        }
    }
    host::log_info(ICLOUD_TARGET, "icloud: la próxima pasada de pull ADOPTA el backup de iCloud (pedido del usuario)");
}

// Copies the sync switch from the shared settings file to the device file. With true in the former
// and no device file, the result is {"data":{"icloudAutoSync":true}}. The source file is left as
// it is.
void migrate_device_settings_in(const ConfigFolder& folder)
{
    if (!folder)
        return;
    auto device_path = *folder / DEVICE_FILE;
    auto device = read_json_file(device_path);
    if (device.kind == JsonFile::Kind::Parsed) {
        auto data = json_member(device.value, "data");
        // Any value already there wins, even one that is not a boolean, so repeated calls don't
        // undo a later choice.
        if (data && data->is_object() && data->contains("icloudAutoSync"))
            return;
    }

    auto app_config = read_json_file(*folder / APP_CONFIG_FILE);
    if (app_config.kind != JsonFile::Kind::Parsed)
        return;
    auto app_data = json_member(app_config.value, "data");
    auto switch_value = app_data ? json_member(*app_data, "icloudAutoSync") : nullptr;
    if (!switch_value || !switch_value->is_boolean())
        return;
    bool auto_sync = switch_value->get<bool>();

    // Read again so that members written since the first read are kept in the text written below.
    device = read_json_file(device_path);
    // A device file that is there but unreadable or not JSON is left for the
    // store's quarantine: replacing it would lose what it holds.
    if (device.kind == JsonFile::Kind::Unusable)
        return;
    Json value = device.kind == JsonFile::Kind::Parsed ? std::move(device.value) : Json { { "data", Json::object() } };
    if (value.is_null())
        value = Json::object();
    // Any other shape is no store file; it is left as it is rather than replaced.
    if (!value.is_object())
        return;
    // Indexing adds a null member when "data" is missing, and the next step turns that null into
    // an object.
    auto& data = value["data"];
    if (data.is_null())
        data = Json::object();
    if (!data.is_object())
        return;
    data["icloudAutoSync"] = auto_sync;

    auto text = state_file_text(value);
    if (!create_folder(*folder))
        return;
    (void)platform::write_file_atomic(device_path, text);
}

tl::expected<uint64_t, std::string> backup_run_in(const ConfigFolder& folder, bool merge)
{
    TRY(folder);
    std::error_code failure;
    auto status = fs::status(*folder, failure);
    if (failure || !fs::exists(status))
        return tl::unexpected(std::string("Todavía no hay config para respaldar."));
    // A merge that isn't allowed is no error: it reports 0 files. The missing-folder check comes
    // first, so that case gives an error even for a merge.
    if (merge && !push_allowed_in(folder))
        return 0;
    std::lock_guard guard(BACKUP_LOCK);
    return tl::unexpected(std::string(MAC_ONLY));
}

BackupThreads& backup_threads(host::App& app)
{
    return app.state().require<BackupThreads>("BackupThreads");
}

// One message from a worker to a caller that waits a bounded time; whatever
// arrives after the caller gave up is dropped with the channel.
template<class T> struct Channel {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<T> message;
    // Tells a worker that ended without a message from one still at work, so the caller need not
    // wait out the limit.
    bool sender_gone = false;
};

// Runs the worker on a backup thread and waits at most the given time for its first message.
// Nothing comes back if the thread can't start, the worker ends silently or time runs out. The
// limit binds the caller and not the worker, which runs on; the shared channel therefore lives
// until both sides have let go of it.
template<class T>
std::optional<T> await_worker(BackupThreads& threads, std::function<void(std::function<void(T)>)> worker, std::chrono::milliseconds limit)
{
    auto channel = std::make_shared<Channel<T>>();
    bool started = threads.start([worker = std::move(worker), channel](std::stop_token) {
        worker([channel](T message) {
            std::lock_guard guard(channel->lock);
            // The first message stands; later ones are dropped.
            if (!channel->message)
                channel->message = std::move(message);
            channel->changed.notify_all();
        });
        std::lock_guard guard(channel->lock);
        channel->sender_gone = true;
        channel->changed.notify_all();
    });
    if (!started)
        return std::nullopt;
    std::unique_lock guard(channel->lock);
    // The condition is tested before sleeping, so a message sent before the wait began isn't
    // missed.
    channel->changed.wait_for(guard, limit, [&] { return channel->message.has_value() || channel->sender_gone; });
    return std::move(channel->message);
}

// Sleeps one pull interval in short slices; false when the loop must end
// instead (stop asked, exit sealed).
bool wait_pull_interval(const host::Clock& clock, const std::stop_token& stop)
{
    std::mutex lock;
    // The "_any" variant is needed because its waits accept a stop token, which ends a slice early
    // when a stop is asked for. The local mutex serves just to satisfy the wait call.
    std::condition_variable_any never_notified;
    std::unique_lock guard(lock);
    // Measured on the monotonic clock, so changing the system time neither stretches nor cuts the
    // interval.
    auto deadline = clock.monotonic() + PULL_INTERVAL;
    while (true) {
        if (stop.stop_requested() || base::EXIT_SEALED.load())
            return false;
        auto now = clock.monotonic();
        if (now >= deadline)
            return true;
        // The last slice shrinks to what is left: 40 ms before the deadline it sleeps 40 ms, not
        // 100.
        auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, SLEEP_SLICE);
        never_notified.wait_for(guard, stop, slice, [] { return false; });
    }
}

void pull_retry_loop_in(const ConfigFolder& folder, const host::Clock& clock, const std::stop_token& stop)
{
    // Checked again on the thread, because the switch may have been turned off since the loop was
    // requested.
    if (!auto_sync_enabled_in(folder))
        return;
    if (PULL_RETRY_RUNNING.exchange(true))
        return;
    // Clears the flag on every way out, exceptions included. It is declared after the exchange so
    // that a refused second call doesn't clear the flag of the running loop.
    struct ClearRunning {
        ~ClearRunning() { PULL_RETRY_RUNNING.store(false); }
    } clear_running;
    run_pull_retries(icloud_pull_once, clock, [&] { return wait_pull_interval(clock, stop); });
}

} // namespace

SyncStatus fixed_sync_status()
{
    SyncStatus status;
    status.verified = true;
    return status;
}

// The answer when no worker reported in time; verified stays false because nothing was checked.
SyncStatus timed_out_sync_status()
{
    SyncStatus status;
    status.timed_out = true;
    status.verified = false;
    return status;
}

// Takes the raw byte, so a value outside the enum is possible and reads as "idle".
std::string_view pull_sync_state_name(uint8_t state)
{
    switch (static_cast<PullSyncState>(state)) {
    case PullSyncState::Syncing:
        return "syncing";
    case PullSyncState::Done:
        return "done";
    case PullSyncState::Idle:
        break;
    }
    return "idle";
}

bool icloud_auto_sync_enabled(host::App& app)
{
    return auto_sync_enabled_in(config_dir(app));
}

bool icloud_push_allowed_check(host::App& app)
{
    return push_allowed_in(config_dir(app));
}

void icloud_mark_first_sync_done(host::App& app)
{
    mark_first_sync_done_in(config_dir(app), app.clock().now_ms());
}

void icloud_set_adopt_remote(host::App& app)
{
    set_adopt_remote_in(config_dir(app));
}

void migrate_device_settings(host::App& app)
{
    migrate_device_settings_in(config_dir(app));
}

// Decides by name alone, case-sensitively, whether a file takes part in the sync.
bool is_syncable_file(std::string_view file_name)
{
    static constexpr std::string_view EXTENSION = ".json";
    // Matched as whole names. The device and state files hold the switch and the first-sync mark
    // that permit pushes; synced, they would carry that permission to another computer.
    static constexpr std::array<std::string_view, 10> NEVER_SYNCED = {
        "legal.json",
        "device.json",
        "floats.json",
        "manifest.json",
        "icloud-state.json",
        "catalog-cache.json",
        "note.stickies.json",
        "notif.history.json",
        "actions.history.json",
        "telemetry-outbox.json",
    };
    if (!file_name.ends_with(EXTENSION))
        return false;
    if (std::find(NEVER_SYNCED.begin(), NEVER_SYNCED.end(), file_name) != NEVER_SYNCED.end())
        return false;
    if (file_name.ends_with(".cache.json") || file_name.ends_with(".view.json"))
        return false;
    // File-sync services leave numbered duplicates behind: "tasks 2.json".
    auto stem = file_name.substr(0, file_name.size() - EXTENSION.size());
    auto blank = stem.rfind(' ');
    // The last blank counts, and one or two digits must follow it: "tasks 2.json" is refused,
    // "tasks 2024.json" is synced. A name starting with its one blank has no stem to be a
    // duplicate of.
    if (blank != std::string_view::npos && blank != 0) {
        auto number = stem.substr(blank + 1);
        bool digits = !number.empty() && number.size() <= 2
            && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits)
            return false;
    }
    return true;
}

std::string state_file_text(const host::Json& value)
{
    // nlohmann::json keeps its members in a std::map: ascending byte order.
    nlohmann::json sorted(value);
    // Indents by two spaces and keeps non-ASCII text readable. Invalid UTF-8 is replaced instead
    // of making dump throw, so a bad string can't stop the write.
    return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

tl::expected<uint64_t, std::string> icloud_backup_run(host::App& app, bool merge)
{
    return backup_run_in(config_dir(app), merge);
}

tl::expected<uint64_t, std::string> icloud_restore_run(host::App& app, bool force)
{
    (void)app;
    (void)force;
    std::lock_guard guard(BACKUP_LOCK);
    return tl::unexpected(std::string(MAC_ONLY));
}

// Checks run from name to file choice to folder, and the first failure is the answer: "device" is
// a valid name but stops at the sync check.
tl::expected<void, std::string> icloud_resolve_conflict_run(host::App& app, std::string_view name, std::string_view keep)
{
    (void)keep;
    auto file_name = TRY(encode_store_file_name(name));
    if (!is_syncable_file(file_name))
        return tl::unexpected(file_name + " no participa del sync.");
    std::lock_guard guard(BACKUP_LOCK);
    TRY(config_dir(app));
    return tl::unexpected(std::string(MAC_ONLY));
}

std::vector<SyncConflict> icloud_list_conflicts(host::App& app)
{
    (void)app;
    return {};
}

// Waits for a running backup or restore to release the lock. The mutex isn't recursive, so a
// caller must not already hold it.
SyncReport icloud_pull_once()
{
    std::lock_guard guard(BACKUP_LOCK);
    return SyncReport {};
}

SyncStatus status_with_timeout(BackupThreads& threads, StatusWorker worker, std::chrono::milliseconds limit)
{
    return await_worker<SyncStatus>(threads, std::move(worker), limit).value_or(timed_out_sync_status());
}

std::pair<uint64_t, uint64_t> download_with_timeout(BackupThreads& threads, DownloadWorker worker, std::chrono::milliseconds limit)
{
    // The fallback pair equals a real answer of nothing, so callers can't tell a timeout from an
    // empty download.
    return await_worker<std::pair<uint64_t, uint64_t>>(threads, std::move(worker), limit).value_or(std::pair<uint64_t, uint64_t>(0, 0));
}

SyncStatus icloud_status_with_timeout(host::App& app)
{
    return status_with_timeout(
        backup_threads(app), [](auto send) { send(fixed_sync_status()); }, STATUS_WAIT);
}

std::pair<uint64_t, uint64_t> icloud_download_with_timeout(host::App& app)
{
    return download_with_timeout(
        backup_threads(app),
        [](auto send) {
            send({ 0, 0 });
        },
        DOWNLOAD_WAIT);
}

bool icloud_spawn_pull_retry(host::App& app)
{
    auto folder = config_dir(app);
    // With the switch off there is nothing to start; this counts as success and leaves the shown
    // state alone.
    if (!auto_sync_enabled_in(folder))
        return true;
    // Set before the thread starts, because a quick thread may store Done before start returns,
    // and a later store here would hide that. The old value is kept in case the start fails.
    auto previous = PULL_SYNC_STATE.exchange(static_cast<uint8_t>(PullSyncState::Syncing));
    // The application's backup threads are joined before its clock goes, so
    // the clock can be lent.
    const host::Clock* clock = &app.clock();
    bool started = backup_threads(app).start([folder, clock](std::stop_token stop) {
        pull_retry_loop_in(folder, *clock, stop);
        // Done means that the loop has ended, also after giving up or being stopped; it doesn't
        // promise that nothing is pending.
        PULL_SYNC_STATE.store(static_cast<uint8_t>(PullSyncState::Done));
    });
    if (!started)
        PULL_SYNC_STATE.store(previous);
    return started;
}

// Runs at least one pass and answers how many were made. It ends when nothing is pending, a newer
// schema is reported, time is up or the wait says to stop.
uint64_t run_pull_retries(
    const std::function<SyncReport()>& pass, const host::Clock& clock, const std::function<bool()>& wait_between_passes)
{
    uint64_t start_ms = clock.now_ms();
    uint64_t passes = 0;
    while (true) {
        auto report = pass();
        ++passes;
        if (report.pending == 0 || report.newer_schema)
            break;
        uint64_t now_ms = clock.now_ms();
        // The wall clock may be set back. From 5,000 to 4,000 the unsigned difference would wrap
        // to a huge number and end the retries, so it counts as 0.
        uint64_t elapsed_ms = now_ms > start_ms ? now_ms - start_ms : 0;
        if (elapsed_ms > PULL_GIVE_UP_AFTER_MS) {
            host::log_info(ICLOUD_TARGET,
                fmt::format(
                    "icloud pull: dejo de reintentar, iCloud todavía debe {} archivo(s) (sigue en el próximo arranque)", report.pending));
            break;
        }
        if (!wait_between_passes())
            break;
    }
    return passes;
}

void icloud_exit_push(host::App& app)
{
    auto folder = config_dir(app);
    // Tested here to avoid starting a thread for nothing; backup_run_in tests it again on the
    // worker.
    if (!push_allowed_in(folder))
        return;
    (void)await_worker<bool>(
        backup_threads(app),
        [folder](auto send) {
            (void)backup_run_in(folder, true);
            send(true);
        },
        EXIT_PUSH_WAIT);
}

// The pull loop borrows the application's clock through a bare pointer, so this has to finish
// while the clock still exists.
void stop_icloud_threads(host::App& app)
{
    backup_threads(app).stop_all();
}

} // namespace config
