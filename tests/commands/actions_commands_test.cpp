#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "config/folders.h"
#include "desktop/actions_settings.h"
#include "recorded_call.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::RecordedCall;

class ActionsCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
        auto folder = config::config_dir(*app);
        ASSERT_TRUE(folder) << folder.error();
        config = *folder;
        std::filesystem::create_directories(config);
    }
    void TearDown() override { app->cleanup(); }

    Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message)) << command;
        return recorded.wait();
    }
    void allow_scripts(bool on)
    {
        std::ofstream(config / "actions.json") << Json { { "data", { { "version", 1 }, { "allowScripts", on } } } }.dump();
    }

    shell_test::TempFolder root { "trovane-actions-commands-" };
    shell_test::ScopedEnv appdata { "APPDATA", (root.path() / "roaming").string() };
    std::filesystem::path config;
    std::unique_ptr<host::App> app;
};

// The page's switch is not what decides: the back end reads the saved one.
TEST_F(ActionsCommands, run_command_runs_only_while_the_user_allows_scripts)
{
    Json request { { "req", { { "program", "/bin/echo" }, { "args", { "hi" } } } } };
    EXPECT_EQ(call("run_command", request), failed(std::string(desktop::SCRIPTS_OFF_TEXT))) << "no store file";
    allow_scripts(false);
    EXPECT_EQ(call("run_command", request), failed(std::string(desktop::SCRIPTS_OFF_TEXT)));
    allow_scripts(true);
    auto ran = call("run_command", request);
    ASSERT_TRUE(ran.ok) << ran.value.dump();
    EXPECT_EQ(ran.value, (Json { { "ok", true }, { "code", 0 }, { "stdout", "hi\n" }, { "stderr", "" }, { "timed_out", false } }));
    auto timed = call("run_command", Json { { "req", { { "program", "/bin/sleep" }, { "args", { "5" } }, { "timeout_ms", 100 } } } });
    EXPECT_EQ(timed.value["timed_out"], true);
    EXPECT_EQ(timed.value["code"], nullptr);
}

TEST_F(ActionsCommands, companion_and_app_arguments_are_checked_first)
{
    EXPECT_EQ(call("run_companion_action", Json { { "bundleId", "com.quorvantel.Glimpsel" }, { "action", "ocr" } }),
        failed("«com.quorvantel.Glimpsel» no es una app companion conocida"));
    EXPECT_EQ(call("run_companion_action", Json { { "bundleId", "com.quorvantel.glimpsel" }, { "action", "OCR" } }),
        failed("«Quorvantel Glimpsel» no tiene la acción «OCR»"));
    EXPECT_EQ(call("app_status", Json { { "app", { { "name", "Foo" }, { "path", (root.path() / "gone").string() } } } }).value,
        (Json { { "installed", false }, { "icon", nullptr } }));
    auto text = call("app_status", Json { { "app", "Foo" } });
    EXPECT_FALSE(text.ok) << "an AppRef given as text is an argument error";
    EXPECT_TRUE(text.value.get<std::string>().starts_with("invalid args `app` for command `app_status`")) << text.value.dump();
}

// The media widget offers a player only when media_open_with can start it.
TEST_F(ActionsCommands, app_status_answers_the_media_players_media_open_with_starts)
{
    auto data = root.path() / "data";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(root.path() / "bin");
    shell_test::ScopedEnv home { "XDG_DATA_HOME", data.string() };
    shell_test::ScopedEnv dirs { "XDG_DATA_DIRS", (root.path() / "none").string() };
    shell_test::ScopedEnv path { "PATH", (root.path() / "bin").string() };
    auto installed = [&](Json app) { return call("app_status", Json { { "app", std::move(app) } }).value; };
    Json vlc { { "name", "VLC" }, { "bundleId", "org.videolan.vlc" }, { "path", nullptr } };
    EXPECT_EQ(installed(vlc), (Json { { "installed", false }, { "icon", nullptr } }));

    std::ofstream(root.path() / "bin/vlc") << "#!/bin/sh\n";
    std::filesystem::permissions(root.path() / "bin/vlc", std::filesystem::perms::owner_all);
    std::ofstream(data / "applications/vlc.desktop")
        << "[Desktop Entry]\nType=Application\nName=VLC media player\nMimeType=video/x-matroska;\nExec=vlc --started-from-file %U\n";
    EXPECT_EQ(installed(vlc)["installed"], true);
    EXPECT_EQ(installed(Json { { "name", "VLC" }, { "bundleId", nullptr }, { "path", nullptr } })["installed"], true);
    EXPECT_EQ(installed(Json { { "name", "VLC" }, { "bundleId", "org.example.other" }, { "path", nullptr } })["installed"], false);
    EXPECT_EQ(installed(Json { { "name", "VLC" }, { "path", (root.path() / "gone").string() } })["installed"], false)
        << "a path from the page is never a player";
    EXPECT_EQ(installed(Json { { "name", "QuickTime Player" }, { "bundleId", "com.apple.QuickTimePlayerX" } })["installed"], false);
}

} // namespace
} // namespace cmd
