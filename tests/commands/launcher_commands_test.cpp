/*
 * Sends launch_app through the command table with a variety of paths and compares both the answer
 * and what reached the launchers. The fixture builds a test app, then swaps the app's launchers
 * for lambdas that append a line to `started`, so no process starts and a refusal shows up as an
 * empty list. The applications folders are laid out under a temporary root that the XDG variables
 * point to. A case table pairs a path with its expected answer and expected launches, and one loop
 * runs it.
 */
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "desktop/apps.h"
#include "recorded_call.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace cmd {
namespace {

namespace fs = std::filesystem;
using testing::failed;
using testing::ok;
using testing::RecordedCall;

// launch_app with the launchers replaced by ones that note what they were
// asked to start.
class LaunchApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
        launches = app->state().get<desktop::AppLaunches>();
        ASSERT_TRUE(launches);
        // Both lambdas report success, so a failed answer in a case comes from the command's own
        // checks and not from a launcher. They hold `this` and write to `started` under `lock`,
        // because the command may run on another thread than the test.
        launches->set_launchers({
            [this](const std::string& entry) -> tl::expected<void, std::string> {
                std::lock_guard guard(lock);
                started.push_back("entry " + entry);
                return {};
            },
            [this](const std::string& program, const std::string& folder) -> tl::expected<void, std::string> {
                std::lock_guard guard(lock);
                started.push_back("program " + program + " in " + folder);
                return {};
            },
        });
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so the app can be null
        // here.
        if (app)
            app->cleanup();
    }

    testing::Answer call(const std::string& command, Json args)
    {
        RecordedCall recorded(command, std::move(args), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message));
        return recorded.wait();
    }

    testing::Answer launch(const fs::path& path)
    {
        return call("launch_app", Json { { "app", { { "name", "Tool" }, { "path", path.string() } } } });
    }

    static fs::path write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    }

    // Must stay ahead of the two variables below: members are initialised in declaration order and
    // both values are built from this path. They are also in place before SetUp makes the app.
    shell_test::TempFolder root { "trovane-launch-app-" };
    shell_test::ScopedEnv data_home { "XDG_DATA_HOME", (root.path() / "user").string() };
    shell_test::ScopedEnv data_dirs { "XDG_DATA_DIRS", (root.path() / "system").string() };
    std::unique_ptr<host::App> app;
    std::shared_ptr<desktop::AppLaunches> launches;
    std::mutex lock;
    std::vector<std::string> started;
};

TEST_F(LaunchApp, entries_run_only_from_the_applications_folders_or_a_pick_and_only_as_applications)
{
    const std::string application = "[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true\n";
    fs::path downloads = root.path() / "Downloads";
    // Gives the climbing case a real target: from user/applications, two steps up reach the root,
    // and Downloads/climb.desktop lies there. The refusal then rests on where the file is, not on
    // it being absent.
    write(downloads / "climb.desktop", application);
    fs::path picked = write(downloads / "picked.desktop", application);
    // Same folder and same text as the refused Downloads/tool.desktop; the recorded pick is the
    // only difference between the two cases.
    launches->record_picked(picked.string());
    fs::path program = write(root.path() / "bin" / "tool", "#!/bin/sh\n");
    // A file written through ofstream has no execute bit, and this case needs one to count as a
    // program.
    fs::permissions(program, fs::perms::owner_all);
    const std::string outside = "No se pudo abrir «Tool»: el .desktop no está en una carpeta de aplicaciones";
    const std::string not_application = "No se pudo abrir «Tool»: el .desktop no es una aplicación";

    struct Case {
        const char* name;
        fs::path path;
        testing::Answer answer;
        std::vector<std::string> started;
    };
    // The write calls run while the table is being built, so the files of all cases exist before
    // the first launch. The first case also creates user/applications, which the climbing path has
    // to pass through.
    const Case cases[] = {
        { "the user's applications folder", write(root.path() / "user/applications/tool.desktop", application), ok(nullptr),
            { "entry " + (root.path() / "user/applications/tool.desktop").string() } },
        { "a sub-folder of the system's", write(root.path() / "system/applications/vendor/tool.desktop", application), ok(nullptr),
            { "entry " + (root.path() / "system/applications/vendor/tool.desktop").string() } },
        { "Downloads", write(downloads / "tool.desktop", application), failed(outside), {} },
        { "climbing out of the folder", root.path() / "user/applications/../../Downloads/climb.desktop", failed(outside), {} },
        { "picked in a dialog", picked, ok(nullptr), { "entry " + picked.string() } },
        { "Hidden", write(root.path() / "user/applications/hidden.desktop", application + "Hidden=true\n"), failed(not_application), {} },
        { "a link entry",
            write(root.path() / "user/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Tool\nURL=file:///bin/sh\n"),
            failed(not_application), {} },
        { "a plain executable", program, ok(nullptr), { "program " + program.string() + " in " + program.parent_path().string() } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        {
            // Emptied per case, so a launch from an earlier case can't satisfy or spoil the
            // comparison below.
            std::lock_guard guard(lock);
            started.clear();
        }
        EXPECT_EQ(launch(test.path), test.answer);
        {
            std::lock_guard guard(lock);
            EXPECT_EQ(started, test.started);
        }
        // What is no application to launch is described as none.
        if (test.answer == failed(not_application))
            EXPECT_EQ(call("inspect_app", { { "path", test.path.string() } }), failed("No es un programa (un ejecutable o un .desktop)"));
    }
}

} // namespace
} // namespace cmd
