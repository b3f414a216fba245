/*
 * Tests the iCloud sync commands and their helpers against an application whose configuration
 * folder is temporary. Two files steer the behaviour: device.json holds the switch under "data",
 * and icloud-state.json records whether the first sync is done; a push needs both. Commands run
 * through the program's own dispatch table, while helpers such as the retry loop are called
 * directly with manual clocks. Pull work runs on background threads, so tests call
 * stop_icloud_threads before reading what those threads leave behind. The pull state and the
 * running flag are shared by the whole process and have to be put back between tests.
 */
#include "../commands/recorded_call.h"
#include "../shell/test_folders.h"
#include "../support/kill_loop.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "config/icloud.h"
#include "host/clock.h"
#include "platform/files.h"

#include <future>
#include <gtest/gtest.h>

namespace config {
namespace {

namespace fs = std::filesystem;
using cmd::Json;
using cmd::testing::Answer;
using cmd::testing::failed;
using cmd::testing::ok;
using cmd::testing::RecordedCall;
using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::write_file;

// A fixed start for the manual clocks, which makes the "atMs" that icloud_mark_synced writes an
// exact value to compare.
constexpr uint64_t NOW_MS = 1'700'000'123'456;
constexpr std::string_view MAC_ONLY = "El backup en iCloud es solo para macOS.";
constexpr std::string_view NO_CONFIG = "Todavía no hay config para respaldar.";

// These texts are compact on purpose of comparison: state_file_text indents its output, so a file
// rewritten through it no longer equals them, even with the same members.
const std::string SWITCH_ON = R"({"data":{"icloudAutoSync":true}})";
const std::string SWITCH_OFF = R"({"data":{"icloudAutoSync":false}})";
const std::string SYNCED = R"({"firstSyncDone":true})";

// An application whose configuration folder lives in a fresh temporary folder,
// on a memory file system where there is one, so the kill loop's rounds do not
// wait on a busy disk's flushes.
class IcloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This atomic outlives a single test, and the case that asks for the sync state at start
        // expects "idle".
        PULL_SYNC_STATE.store(static_cast<uint8_t>(PullSyncState::Idle));
        test_support::TestAppOptions options;
        options.context = test_support::context_of("com.quorvantel.trovane");
        options.clock = std::make_shared<host::ManualClock>(NOW_MS);
        options.runtime_threads = 2;
        // The folder variables are members and already set here, so the application is built with
        // them in place.
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built.has_value()) << built.error();
        app = std::move(*built);
    }

    void TearDown() override
    {
        // Threads stop first: a pull still running could store its own state after the reset
        // below, and the application it was given is destroyed once the test ends.
        stop_icloud_threads(*app);
        PULL_SYNC_STATE.store(static_cast<uint8_t>(PullSyncState::Idle));
    }

    // Spelled out here instead of asked from the code under test. It has to match the APPDATA
    // value below and the identifier given to context_of in SetUp.
    fs::path config() const { return folder.path() / "roaming" / "com.quorvantel.trovane" / "config"; }

    // Creates the folder as a side effect, so cases that need the folder to be missing must not
    // call this.
    void put(std::string_view name, const std::string& text)
    {
        fs::create_directories(config());
        write_file(config() / name, text);
    }

    // An absent file gives nothing, which keeps it apart from an empty one.
    std::optional<std::string> file(std::string_view name) const
    {
        if (!fs::exists(config() / name))
            return std::nullopt;
        return read_file(config() / name);
    }

    // Sends the command through dispatch, so checks on the payload are part of what is tested,
    // then blocks until the answer arrives. The recorded call is local, so the wait also keeps it
    // alive until it has been answered.
    Answer run(const std::string& command, Json payload = Json::object())
    {
        RecordedCall call(command, std::move(payload), app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), call.message));
        return call.wait();
    }

    // The order of these members matters: the variables take their paths from folder, and app
    // comes last so that it is destroyed first, while the folder and the variables are still
    // there.
    test_support::KillLoopFolder folder;
    ScopedEnv appdata { "APPDATA", (folder.path() / "roaming").string() };
    ScopedEnv local_appdata { "LOCALAPPDATA", (folder.path() / "local").string() };
    std::unique_ptr<host::App> app;
};

TEST(IsSyncableFile, follows_names_exclusions_and_numbered_duplicates)
{
    struct Case {
        std::string_view name;
        bool syncable;
    };
    // Exclusions compare letter case, so "Device.json" takes part and "device.json" does not. A
    // numbered duplicate is a nonempty name, a space and one or two digits: "tasks 2" and "tasks
    // 12" are left out, while "tasks 123", "tasks 2a" and " 1", which has nothing before the
    // space, take part.
    const Case cases[] = {
        { "tasks.json", true },
        { "notes.data.json", true },
        { "Device.json", true },
        { ".json", true },
        { "device.json", false },
        { "legal.json", false },
        { "icloud-state.json", false },
        { "telemetry-outbox.json", false },
        { "note.stickies.json", false },
        { "tasks.JSON", false },
        { "tasks.json.bak", false },
        { "json", false },
        { "x.cache.json", false },
        { "board.view.json", false },
        { "tasks 2.json", false },
        { "tasks 12.json", false },
        { "tasks 123.json", true },
        { " 1.json", true },
        { "tasks .json", true },
        { "tasks 2a.json", true },
        { "my tasks 3.json", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(is_syncable_file(test.name), test.syncable);
    }
}

TEST(StateFileText, sorts_members_by_bytes_at_every_level_without_final_line_feed)
{
    // The order is by byte value, so capitals come before small letters and "é", whose first byte
    // is C3, comes after "z". Array elements keep their order, empty containers stay on one line
    // and letters beyond ASCII are written unescaped.
    Json value = Json::parse(R"({"b":1,"a":{"é":null,"z":[{"y":true,"x":"ñ"}],"Z":{}},"B":[]})");
    EXPECT_EQ(state_file_text(value),
        "{\n"
        "  \"B\": [],\n"
        "  \"a\": {\n"
        "    \"Z\": {},\n"
        "    \"z\": [\n"
        "      {\n"
        "        \"x\": \"ñ\",\n"
        "        \"y\": true\n"
        "      }\n"
        "    ],\n"
        "    \"é\": null\n"
        "  },\n"
        "  \"b\": 1\n"
        "}");
}

TEST_F(IcloudTest, auto_sync_switch_is_only_a_true_boolean_under_data)
{
    struct Case {
        std::string_view label;
        std::optional<std::string> device;
        bool on;
    };
    // Anything that cannot be read as the boolean true at that place counts as off, with no error
    // for the caller. White space around the value is accepted, but a second value after it makes
    // the whole file invalid.
    const Case cases[] = {
        { "no device file", std::nullopt, false },
        { "switch on", SWITCH_ON, true },
        { "switch off", SWITCH_OFF, false },
        { "switch null", R"({"data":{"icloudAutoSync":null}})", false },
        { "switch as text", R"({"data":{"icloudAutoSync":"true"}})", false },
        { "data not an object", R"({"data":[true]})", false },
        { "switch at the top level", R"({"icloudAutoSync":true})", false },
        { "not JSON", "{\"data\":", false },
        { "two values", SWITCH_ON + " {}", false },
        { "white space around", "\r\n " + SWITCH_ON + "\t\n", true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::error_code ignored;
        // Clears what the previous case wrote, so that a case without a device file really has
        // none. The error code form does not throw if the removal fails.
        fs::remove(config() / "device.json", ignored);
        if (test.device)
            put("device.json", *test.device);
        EXPECT_EQ(icloud_auto_sync_enabled(*app), test.on);
    }
}

TEST_F(IcloudTest, push_is_allowed_only_with_switch_on_and_first_sync_true)
{
    struct Case {
        std::string_view label;
        std::string device;
        std::optional<std::string> state;
        bool allowed;
    };
    // A missing, broken or oddly shaped state file closes the gate, exactly like a first sync that
    // is false. The text "true" is not enough.
    const Case cases[] = {
        { "on and synced", SWITCH_ON, SYNCED, true },
        { "off and synced", SWITCH_OFF, SYNCED, false },
        { "on, no state file", SWITCH_ON, std::nullopt, false },
        { "on, first sync as text", SWITCH_ON, R"({"firstSyncDone":"true"})", false },
        { "on, first sync false", SWITCH_ON, R"({"firstSyncDone":false})", false },
        { "on, state not an object", SWITCH_ON, "[true]", false },
        { "on, state not JSON", SWITCH_ON, "{firstSyncDone:true}", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::error_code ignored;
        // The state file alone needs removing, because each case writes its own device.json over
        // the last one.
        fs::remove(config() / "icloud-state.json", ignored);
        put("device.json", test.device);
        if (test.state)
            put("icloud-state.json", *test.state);
        // The function and the command must agree, since they answer the same question.
        EXPECT_EQ(icloud_push_allowed_check(*app), test.allowed);
        EXPECT_EQ(run("icloud_push_allowed"), ok(test.allowed));
    }
}

TEST_F(IcloudTest, migration_moves_the_switch_into_the_device_file_once)
{
    struct Case {
        std::string_view label;
        std::optional<std::string> device;
        std::optional<std::string> app_config;
        // Nothing: the device file is as before (or still absent).
        std::optional<std::string> device_after;
    };
    // The switch is copied when app.config.json holds it as a boolean and device.json has no such
    // member; a null there counts as present. A missing or blank device file, or one whose "data"
    // is null, is treated as empty and filled in. In the second case false joins "activeProfile"
    // and "version" stays, but "hotkey" is not carried over. A device file that is broken or of
    // another shape is not touched.
    const Case cases[] = {
        { "no device file", std::nullopt, R"({"data":{"icloudAutoSync":true}})", "{\n  \"data\": {\n    \"icloudAutoSync\": true\n  }\n}" },
        { "device keeps its other members, sorted", R"({"version":1,"data":{"activeProfile":"p-abc123"}})",
            R"({"data":{"icloudAutoSync":false,"hotkey":"Alt+Space"}})",
            "{\n  \"data\": {\n    \"activeProfile\": \"p-abc123\",\n    \"icloudAutoSync\": false\n  },\n  \"version\": 1\n}" },
        { "device data null", R"({"data":null})", R"({"data":{"icloudAutoSync":true}})",
            "{\n  \"data\": {\n    \"icloudAutoSync\": true\n  }\n}" },
        { "blank device file", " \n", R"({"data":{"icloudAutoSync":false}})", "{\n  \"data\": {\n    \"icloudAutoSync\": false\n  }\n}" },
        { "device already holds the switch", SWITCH_OFF, R"({"data":{"icloudAutoSync":true}})", std::nullopt },
        { "device holds a null switch", R"({"data":{"icloudAutoSync":null}})", R"({"data":{"icloudAutoSync":true}})", std::nullopt },
        { "app config switch as text", std::nullopt, R"({"data":{"icloudAutoSync":"true"}})", std::nullopt },
        { "no app config", R"({"data":{}})", std::nullopt, std::nullopt },
        { "app config not JSON", std::nullopt, R"({"data":{"icloudAutoSync":true})", std::nullopt },
        { "device not JSON is left for quarantine", R"({"data":{"activeProfile":)", R"({"data":{"icloudAutoSync":true}})", std::nullopt },
        { "device of another shape is left alone", R"([1,2])", R"({"data":{"icloudAutoSync":true}})", std::nullopt },
        { "device data of another shape is left alone", R"({"data":"x"})", R"({"data":{"icloudAutoSync":true}})", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::error_code ignored;
        // Both files go, so neither the switch nor its source carries over from the previous case.
        fs::remove_all(config(), ignored);
        if (test.device)
            put("device.json", *test.device);
        if (test.app_config)
            put("app.config.json", *test.app_config);

        migrate_device_settings(*app);

        // Compared as optionals, so when nothing is expected this also proves that no device file
        // was created.
        EXPECT_EQ(file("device.json"), test.device_after ? test.device_after : test.device);
        // The source keeps its switch and its exact bytes: migration copies the value and does not
        // take it out.
        EXPECT_EQ(file("app.config.json"), test.app_config);
        EXPECT_FALSE(fs::exists(config() / "device.json.tmp"));
        if (test.device_after) {
            // The first run left a switch in the device file, which is what makes the second run
            // leave it alone.
            migrate_device_settings(*app);
            EXPECT_EQ(file("device.json"), test.device_after) << "a second start changes nothing";
        }
    }
}

TEST_F(IcloudTest, mark_synced_and_adopt_remote_rewrite_only_their_members)
{
    struct Case {
        std::string_view label;
        std::optional<std::string> state_before;
        std::string command;
        std::string state_after;
    };
    const std::string at = std::to_string(NOW_MS);
    // Marking sets "firstSyncDone" and "atMs" and drops "adoptRemote"; adopting sets "adoptRemote"
    // and leaves an earlier time such as 7 as it was. Other members survive but come out sorted,
    // nested ones too. A state that is missing, broken or not an object is replaced by a new
    // object.
    const Case cases[] = {
        { "mark drops the adoption, keeps others", R"({"zeta":{"b":2,"a":1},"adoptRemote":true})", "icloud_mark_synced",
            "{\n  \"atMs\": " + at + ",\n  \"firstSyncDone\": true,\n  \"zeta\": {\n    \"a\": 1,\n    \"b\": 2\n  }\n}" },
        { "mark replaces an earlier value", R"({"firstSyncDone":"no","atMs":5})", "icloud_mark_synced",
            "{\n  \"atMs\": " + at + ",\n  \"firstSyncDone\": true\n}" },
        { "mark without a state file", std::nullopt, "icloud_mark_synced", "{\n  \"atMs\": " + at + ",\n  \"firstSyncDone\": true\n}" },
        { "mark over a state that is no object", "[1]", "icloud_mark_synced", "{\n  \"atMs\": " + at + ",\n  \"firstSyncDone\": true\n}" },
        { "adopt keeps the first sync", R"({"firstSyncDone":true,"atMs":7})", "icloud_adopt_remote",
            "{\n  \"adoptRemote\": true,\n  \"atMs\": 7,\n  \"firstSyncDone\": true\n}" },
        { "adopt over unparsable state", "{", "icloud_adopt_remote", "{\n  \"adoptRemote\": true\n}" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::error_code ignored;
        fs::remove_all(config(), ignored);
        if (test.state_before)
            put("icloud-state.json", *test.state_before);
        EXPECT_EQ(run(test.command), ok(nullptr));
        EXPECT_EQ(file("icloud-state.json"), test.state_after);
        // A completed write leaves no temporary file beside the state file.
        EXPECT_FALSE(fs::exists(config() / "icloud-state.json.tmp"));
    }
}

TEST_F(IcloudTest, state_commands_answer_null_when_the_folder_cannot_be_written)
{
    // A plain file where the configuration folder should be.
    fs::create_directories(config().parent_path());
    write_file(config(), "not a folder");
    // The failed write is not reported: the answer is the same null as after a success, so callers
    // cannot learn from it whether the state was stored.
    EXPECT_EQ(run("icloud_mark_synced"), ok(nullptr));
    EXPECT_EQ(run("icloud_adopt_remote"), ok(nullptr));
    EXPECT_EQ(read_file(config()), "not a folder");
}

// Which files exist before a command runs.
enum class Files { Nothing, FolderOnly, SwitchOff, SwitchOn, SwitchOnSynced };

TEST_F(IcloudTest, backup_commands_answer_as_this_build_has_no_transfer)
{
    struct Case {
        std::string_view label;
        Files setup;
        std::string command;
        Json payload;
        Answer answer;
    };
    // The "firstSyncDone" here is false even for the case that has a synced state file, because
    // this status is a constant answer and not read from the folder.
    Json fixed_status
        = Json::parse(R"({"exists":false,"files":0,"modifiedMs":null,"schemaVersion":null,"appVersion":null,)"
                      R"("newerSchema":false,"timedOut":false,"pending":0,"verified":true,"firstSyncDone":false,"conflicts":0})");
    Json zero_report = Json::parse(R"({"copied":0,"deleted":0,"pending":0,"total":0,"ghosts":0,"newerSchema":false})");
    // The expected answers fix the order of the checks. For a backup, arguments come first, then
    // the folder, then, for a merge, the push gate, which answers 0 when closed, and last the
    // refusal for this platform. So a merge without a folder reports the missing configuration,
    // although its switch is off too. For a conflict, the name is checked before the platform, and
    // the folder need not exist.
    const Case cases[] = {
        { "backup without a folder", Files::Nothing, "icloud_backup", { { "merge", false } }, failed(std::string(NO_CONFIG)) },
        { "merge without a folder", Files::Nothing, "icloud_backup", { { "merge", true } }, failed(std::string(NO_CONFIG)) },
        { "backup with a folder", Files::FolderOnly, "icloud_backup", { { "merge", false } }, failed(std::string(MAC_ONLY)) },
        { "merge with the switch off", Files::SwitchOff, "icloud_backup", { { "merge", true } }, ok(0) },
        { "merge before the first sync", Files::SwitchOn, "icloud_backup", { { "merge", true } }, ok(0) },
        { "merge after the first sync", Files::SwitchOnSynced, "icloud_backup", { { "merge", true } }, failed(std::string(MAC_ONLY)) },
        { "backup without merge", Files::Nothing, "icloud_backup", Json::object(),
            failed("invalid args `merge` for command `icloud_backup`: command icloud_backup missing required key merge") },
        { "backup with merge as text", Files::FolderOnly, "icloud_backup", { { "merge", "yes" } },
            failed("invalid args `merge` for command `icloud_backup`: invalid type: string \"yes\", expected a boolean") },
        { "restore before any configuration", Files::Nothing, "icloud_restore", { { "force", true } }, failed(std::string(MAC_ONLY)) },
        { "restore without force", Files::SwitchOnSynced, "icloud_restore", Json::object(),
            failed("invalid args `force` for command `icloud_restore`: command icloud_restore missing required key force") },
        { "resolve an excluded file", Files::FolderOnly, "icloud_resolve_conflict", { { "name", "device" }, { "keep", "local" } },
            failed("device.json no participa del sync.") },
        { "resolve a cache", Files::FolderOnly, "icloud_resolve_conflict", { { "name", "x.cache" }, { "keep", "remote" } },
            failed("x.cache.json no participa del sync.") },
        { "resolve an empty name", Files::FolderOnly, "icloud_resolve_conflict", { { "name", "" }, { "keep", "local" } },
            failed("Nombre vacío.") },
        { "resolve a store", Files::Nothing, "icloud_resolve_conflict", { { "name", "tasks" }, { "keep", "local" } },
            failed(std::string(MAC_ONLY)) },
        { "resolve without keep", Files::FolderOnly, "icloud_resolve_conflict", { { "name", "tasks" } },
            failed(
                "invalid args `keep` for command `icloud_resolve_conflict`: command icloud_resolve_conflict missing required key keep") },
        { "resolve with a numeric name", Files::FolderOnly, "icloud_resolve_conflict", { { "name", 3 }, { "keep", "local" } },
            failed("invalid args `name` for command `icloud_resolve_conflict`: invalid type: integer `3`, expected a string") },
        { "download", Files::SwitchOnSynced, "icloud_download", Json::object(), ok(Json::array({ 0, 0 })) },
        { "pull now", Files::SwitchOnSynced, "icloud_pull_now", Json::object(), ok(zero_report) },
        { "conflicts", Files::SwitchOnSynced, "icloud_conflicts", Json::object(), ok(Json::array()) },
        { "status ignores the first sync", Files::SwitchOnSynced, "icloud_status", Json::object(), ok(fixed_status) },
        { "status without configuration", Files::Nothing, "icloud_status", Json::object(), ok(fixed_status) },
        { "sync state at start", Files::SwitchOff, "icloud_sync_state", Json::object(), ok("idle") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::error_code ignored;
        fs::remove_all(config(), ignored);
        // This matters for FolderOnly: an empty folder is enough to get past the check for missing
        // configuration.
        if (test.setup != Files::Nothing)
            fs::create_directories(config());
        if (test.setup == Files::SwitchOff)
            put("device.json", SWITCH_OFF);
        // The synced setup needs both files, since the gate reads the switch from one and the
        // first sync from the other.
        if (test.setup == Files::SwitchOn || test.setup == Files::SwitchOnSynced)
            put("device.json", SWITCH_ON);
        if (test.setup == Files::SwitchOnSynced)
            put("icloud-state.json", SYNCED);
        EXPECT_EQ(run(test.command, test.payload), test.answer);
    }
}

TEST_F(IcloudTest, backup_passes_carry_the_folder_error_when_no_folder_resolves)
{
    // The application was built while APPDATA was set, so the errors below show that the folder is
    // looked up again when a command runs. The other two variables go as well, because the lookup
    // could fall back on them.
    ScopedEnv no_appdata("APPDATA", std::nullopt);
    ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    auto folder_error = "unknown path: the AppData folder could not be found";
    EXPECT_EQ(run("icloud_backup", { { "merge", false } }), failed(folder_error));
    EXPECT_EQ(run("icloud_resolve_conflict", { { "name", "tasks" }, { "keep", "local" } }), failed(folder_error));
    // Restore is refused for the platform before any folder is needed, so the lookup error does
    // not show here.
    EXPECT_EQ(run("icloud_restore", { { "force", false } }), failed(std::string(MAC_ONLY)));
    EXPECT_EQ(run("icloud_conflicts"), ok(Json::array()));
    // A folder that cannot be resolved closes the push gate instead of raising an error.
    EXPECT_EQ(run("icloud_push_allowed"), ok(false));
    EXPECT_EQ(run("icloud_mark_synced"), ok(nullptr));
}

TEST_F(IcloudTest, resume_pull_with_switch_off_leaves_sync_state_idle)
{
    put("device.json", SWITCH_OFF);
    EXPECT_EQ(run("icloud_resume_pull"), ok(nullptr));
    // Without this, "idle" could be read before a wrongly started thread had changed it.
    stop_icloud_threads(*app);
    EXPECT_EQ(run("icloud_sync_state"), ok("idle"));
}

TEST_F(IcloudTest, resume_pull_with_switch_on_ends_done_after_one_pass)
{
    put("device.json", SWITCH_ON);
    EXPECT_EQ(run("icloud_resume_pull"), ok(nullptr));
    // The pull runs in the background, so reading the state earlier could catch it halfway. This
    // build's pull reports nothing pending, which ends the loop after its first pass.
    stop_icloud_threads(*app);
    EXPECT_EQ(run("icloud_sync_state"), ok("done"));
    // The loop must clear its flag on the way out, or a later pull would give way to a loop that
    // has ended.
    EXPECT_FALSE(PULL_RETRY_RUNNING.load());
}

TEST_F(IcloudTest, second_pull_thread_returns_at_once_and_still_reports_done)
{
    put("device.json", SWITCH_ON);
    // Another loop is running.
    PULL_RETRY_RUNNING.store(true);
    // Called directly, not through the resume command, with the flag already taken, so the new
    // thread has to give way.
    icloud_spawn_pull_retry(*app);
    stop_icloud_threads(*app);
    EXPECT_EQ(pull_sync_state_name(PULL_SYNC_STATE.load()), "done");
    EXPECT_TRUE(PULL_RETRY_RUNNING.load()) << "the running loop's flag is not cleared by the one that gave way";
    // TearDown resets the pull state but not this flag, so it is cleared by hand for the tests
    // that follow.
    PULL_RETRY_RUNNING.store(false);
}

TEST(PullRetries, retries_every_pass_until_nothing_pending_or_two_minutes)
{
    struct Case {
        std::string_view label;
        std::vector<SyncReport> reports; // the last one repeats
        bool wait_allowed;
        uint64_t passes;
    };
    SyncReport nothing_pending;
    // The third member is the number of files pending and the last one is the newer schema flag.
    // In newer_schema both are set, which shows that the flag ends the loop even with files left.
    SyncReport three_pending { 0, 0, 3, 3, 0, false };
    SyncReport newer_schema { 0, 0, 5, 5, 0, true };
    const Case cases[] = {
        { "nothing pending at once", { nothing_pending }, true, 1 },
        { "pending then done", { three_pending, three_pending, nothing_pending }, true, 3 },
        { "newer schema stops with files pending", { newer_schema }, true, 1 },
        // Passes at 0, 3 s, …, 120 s: the one at 120 s is the last.
        { "always pending gives up after 120 s", { three_pending }, true, 41 },
        { "exit sealed during the wait", { three_pending }, false, 1 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        host::ManualClock clock(NOW_MS);
        size_t next = 0;
        // Reports are handed out in turn and the index stops at the last one: with two pending
        // reports and a final empty one, the passes see 0, 1, 2 and the loop ends at three.
        auto pass = [&] { return test.reports[std::min(next++, test.reports.size() - 1)]; };
        // Moves the manual clock forward instead of sleeping, so two minutes of retries take no
        // real time. Returning false tells the loop to stop waiting and make no further pass.
        auto wait = [&] {
            clock.advance(std::chrono::seconds(3));
            return test.wait_allowed;
        };
        EXPECT_EQ(run_pull_retries(pass, clock, wait), test.passes);
    }
}

TEST(PullRetries, clock_going_back_counts_as_no_time_elapsed)
{
    host::ManualClock clock(NOW_MS);
    // The count reaches zero in the 60th pass, which reports nothing pending and ends the loop.
    uint64_t passes_left = 60;
    auto pass = [&] { return SyncReport { 0, 0, --passes_left == 0 ? 0u : 1u, 1, 0, false }; };
    auto wait = [&] {
        // The clock falls one second behind at each wait. Taken as an unsigned difference, the
        // elapsed time would wrap to a huge number and end the loop early, while counting it as
        // zero lets the loop reach pass 60.
        clock.set(clock.now_ms() - 1000);
        return true;
    };
    EXPECT_EQ(run_pull_retries(pass, clock, wait), 60u);
}

TEST(BoundedWorkers, a_missing_or_late_answer_becomes_the_fallback)
{
    BackupThreads threads;
    SyncStatus sent = fixed_sync_status();
    // Seven files set this status apart from the fixed one, so the comparison shows that the
    // worker's own answer came through.
    sent.files = 7;
    EXPECT_EQ(status_with_timeout(
                  threads, [&](auto send) { send(sent); }, std::chrono::seconds(2)),
        sent);
    EXPECT_EQ(status_with_timeout(
                  threads, [](auto) {}, std::chrono::seconds(2)),
        timed_out_sync_status())
        << "worker ended without sending";
    // For a download the fallback is a pair of zeros, which looks the same as a download that had
    // nothing to do.
    EXPECT_EQ(download_with_timeout(
                  threads, [](auto) {}, std::chrono::seconds(3)),
        (std::pair<uint64_t, uint64_t>(0, 0)));
    EXPECT_EQ(download_with_timeout(
                  threads,
                  [](auto send) {
                      send({ 4, 1 });
                  },
                  std::chrono::seconds(3)),
        (std::pair<uint64_t, uint64_t>(4, 1)));

    // Holds the worker until the checks are over, so its answer is late however the threads are
    // scheduled and no sleep is needed.
    std::promise<void> release;
    // A shared future can be copied, which lets the worker's function hold its own handle; a plain
    // future can only be moved.
    auto released = release.get_future().share();
    auto late = status_with_timeout(
        threads,
        [&, released](auto send) {
            released.wait();
            send(sent);
        },
        std::chrono::milliseconds(1));
    EXPECT_EQ(late, timed_out_sync_status());
    EXPECT_TRUE(late.timed_out);
    // A status that timed out is not verified, unlike the fixed status, which says "verified" is
    // true.
    EXPECT_FALSE(late.verified);
    // The late answer goes nowhere.
    release.set_value();
    // The worker reads sent by reference, and threads was declared before sent and so is destroyed
    // after it; stopping here ends the worker while sent still exists. It has to follow the
    // release, because the worker waits for that without a time limit.
    threads.stop_all();
}

TEST_F(IcloudTest, exit_push_changes_no_file)
{
    for (const auto& device : { SWITCH_ON, SWITCH_OFF }) {
        SCOPED_TRACE(device);
        put("device.json", device);
        put("icloud-state.json", SYNCED);
        // Both conditions for a push hold in the first round, so the files stay unchanged there
        // even with the gate open, not just because the switch is off.
        icloud_exit_push(*app);
        stop_icloud_threads(*app);
        EXPECT_EQ(file("device.json"), device);
        EXPECT_EQ(file("icloud-state.json"), SYNCED);
        // Exactly the two files written above may be there, so a leftover temporary file would
        // also fail the test.
        EXPECT_EQ(std::distance(fs::directory_iterator(config()), fs::directory_iterator()), 2);
    }
}

TEST_F(IcloudTest, migration_write_survives_a_kill_at_any_moment)
{
    // Each round puts back a device file without the switch, then migrates it.
    auto device_without_switch = [](uint64_t iteration) {
        // The number in "activeProfile" lets the check tell which round a file came from, and the
        // 8192 bytes of notes give a cut file many places to show it.
        return Json { { "data", { { "activeProfile", "p-" + std::to_string(iteration) }, { "notes", std::string(8192, 'n') } } } };
    };
    // The file that migration should leave for the same round, written by the same state_file_text
    // so that the bytes can be compared.
    auto migrated = [&](uint64_t iteration) {
        auto value = device_without_switch(iteration);
        value["data"]["icloudAutoSync"] = true;
        return state_file_text(value);
    };
    // Written once for the whole loop: migration does not change this file, so the switch is there
    // to copy in later rounds too.
    put("app.config.json", R"({"data":{"icloudAutoSync":true}})");
    // Gives the check a complete file to read even if the first kill comes before the first write.
    put("device.json", state_file_text(device_without_switch(0)));
    auto device = config() / "device.json";
    auto sound = test_support::survives_kill_loop(
        [&](uint64_t iteration) {
            (void)platform::write_file_atomic(device, state_file_text(device_without_switch(iteration)));
            // Works on a file that has just lost its switch. Otherwise migration would find the
            // switch after the first round and write nothing.
            migrate_device_settings(*app);
        },
        [&]() -> std::optional<std::string> {
            auto text = read_file(device);
            // With exceptions turned off, a cut file gives a discarded value that the next line
            // can test.
            auto value = Json::parse(text, nullptr, false);
            // These members must be known to exist before the round number is taken from them
            // below.
            if (value.is_discarded() || !value.contains("data") || !value["data"].contains("activeProfile"))
                return "device.json is cut or empty: " + text.substr(0, 80);
            // Skips the "p-" in front, so "p-17" gives round 17.
            auto iteration = std::stoull(value["data"]["activeProfile"].get<std::string>().substr(2));
            // The file is judged by the round it names, not by the last one started: a kill before
            // round 5 has written may leave the migrated file of round 4, which is sound. A
            // mixture of old and new text matches neither form.
            if (text != state_file_text(device_without_switch(iteration)) && text != migrated(iteration))
                return "device.json is neither the old nor the new file";
            return std::nullopt;
        },
        { 100, std::chrono::microseconds(3000) });
    EXPECT_TRUE(sound);
}

} // namespace
} // namespace config
