#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "recorded_call.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

class ScannerCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
    }
    void TearDown() override { app->cleanup(); }

    Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message)) << command;
        return recorded.wait();
    }

    std::unique_ptr<host::App> app;
};

// The keys are read before any body runs, with the command interface's texts.
TEST_F(ScannerCommands, arguments_of_the_wrong_shape_are_refused_before_the_body_runs)
{
    struct Case {
        std::string command;
        Json payload;
        std::string error;
    };
    const Case cases[] = {
        { "dir_usage_start", Json { { "root", 5 } },
            invalid_args("root", "dir_usage_start", "invalid type: integer `5`, expected a string") },
        { "dir_usage_start", Json::parse(R"({"root":"/","opts":{"maxDepth":4294967296}})"),
            invalid_args("opts", "dir_usage_start", "invalid value: integer `4294967296`, expected u32") },
        { "dir_usage_start", Json::parse(R"({"root":"/","opts":[1,false,false,[],null,5]})"),
            invalid_args("opts", "dir_usage_start", "invalid length 6, expected struct ScanOpts with 5 elements") },
        { "dir_usage_children", Json::object(), missing_key("scanId", "dir_usage_children") },
        { "dir_usage_children", Json::parse(R"({"scanId":"s","top":-1})"),
            invalid_args("top", "dir_usage_children", "invalid value: integer `-1`, expected u32") },
        { "dir_usage_children", Json::parse(R"({"scanId":"s","top":1.5})"),
            invalid_args("top", "dir_usage_children", "invalid type: floating point `1.5`, expected u32") },
        { "dir_usage_rescan", Json { { "scanId", "s" } }, missing_key("path", "dir_usage_rescan") },
        { "git_scan", Json { { "roots", "x" }, { "fetch", false } },
            invalid_args("roots", "git_scan", "invalid type: string \"x\", expected a sequence") },
        { "git_scan", Json { { "roots", Json::array() } }, missing_key("fetch", "git_scan") },
        { "dir_usage_volume", Json::object(), missing_key("path", "dir_usage_volume") },
    };
    for (const auto& [command, payload, error] : cases) {
        SCOPED_TRACE(command + " " + payload.dump());
        EXPECT_EQ(call(command, payload), failed(error));
    }
}

TEST_F(ScannerCommands, answers_without_a_held_scan)
{
    EXPECT_EQ(call("dir_usage_status", Json { { "scanId", nullptr } }), ok(nullptr));
    EXPECT_EQ(call("dir_usage_cancel", Json { { "scanId", "scan-1-2" } }), ok(nullptr));
    EXPECT_EQ(call("dir_usage_children", Json { { "scanId", "scan-1-2" } }), failed("ese scan ya no está en memoria"));
    EXPECT_EQ(call("dir_usage_rescan", Json { { "scanId", "scan-1-2" }, { "path", "/" } }), failed("ese scan ya no está en memoria"));
    EXPECT_EQ(call("git_scan", Json { { "roots", Json::array() }, { "fetch", false } }), ok(Json::array()));
    EXPECT_TRUE(call("dir_usage_volumes", Json::object()).value.is_array());
}

// Both volume commands read the system monitor's disk list: the machine's
// roots point at a fixture whose disks carry labels.
TEST_F(ScannerCommands, volumes_come_from_the_system_monitors_disk_list)
{
    std::string root = std::string(TROVANE_SOURCE_DIR) + "/tests/fixtures/sysmon/desktop";
    shell_test::ScopedEnv proc("TROVANE_PROC_ROOT", root + "/proc");
    shell_test::ScopedEnv sys("TROVANE_SYS_ROOT", root + "/sys");
    shell_test::ScopedEnv dev("TROVANE_DEV_ROOT", root + "/dev");
    // Space comes from this machine's own mount points: those the fixture
    // names and this machine lacks are left out, "/" never is.
    const std::set<std::string> fixture_mounts { "/", "/boot/efi", "/media/USB Stick", "/home", "/.snapshots" };

    auto volumes = call("dir_usage_volumes", Json::object());
    ASSERT_TRUE(volumes.value.is_array()) << volumes.value.dump();
    std::optional<Json> top;
    for (const auto& volume : volumes.value) {
        EXPECT_TRUE(fixture_mounts.contains(volume["mount"].get<std::string>())) << volume.dump();
        EXPECT_EQ(volume["usedBytes"].get<uint64_t>(), volume["totalBytes"].get<uint64_t>() - volume["freeBytes"].get<uint64_t>());
        if (volume["mount"] == "/")
            top = volume;
    }
    ASSERT_TRUE(top) << volumes.value.dump();
    EXPECT_EQ((*top)["name"], "Debian (/)");

    auto volume = call("dir_usage_volume", Json { { "path", "/" } });
    EXPECT_EQ(volume.value["mount"], "/") << volume.value.dump();
    EXPECT_EQ(volume.value["name"], "Debian");

    // A path on a file system that is no disk of the list lies on no volume,
    // not on the disk that holds its mount point; a folder of a disk mounted
    // again elsewhere stays on that disk.
    struct Case {
        std::string path;
        std::optional<std::string> mount;
    };
    for (const auto& [path, mount] : std::vector<Case> { { "/tmp/x", std::nullopt }, { "/mnt/share/doc.txt", std::nullopt },
             { "/proc/1", std::nullopt }, { "/snap/core/1/bin", std::nullopt }, { "/srv/data/x", "/" }, { "/mnt/shared", "/" } }) {
        SCOPED_TRACE(path);
        auto answer = call("dir_usage_volume", Json { { "path", path } });
        if (mount)
            EXPECT_EQ(answer.value["mount"], *mount) << answer.value.dump();
        else
            EXPECT_EQ(answer, failed("no encontré el volumen de «" + path + "»"));
    }
}

} // namespace
} // namespace cmd
