#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "host/log.h"
#include "updater/relaunch.h"

#include <gtest/gtest.h>

namespace {

using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;

constexpr const char* RELAUNCH_IDENTIFIER = "com.example.relaunch";
constexpr uint64_t NOW_MS = 1'772'892'309'123;

// A headless application whose roaming folder lies under `roaming`, with a
// settings window open besides the popover.
std::unique_ptr<host::App> app_with_windows()
{
    test_support::TestAppOptions options;
    options.context = test_support::context_of(RELAUNCH_IDENTIFIER);
    options.clock = std::make_shared<host::ManualClock>(NOW_MS);
    auto app = test_support::test_app(std::move(options));
    if (!app)
        return nullptr;
    host::WindowOptions settings;
    settings.label = "settings";
    EXPECT_TRUE(app->create_window(settings).has_value());
    return app;
}

// Runs the relaunch with a restart that only records what it saw, and
// answers the log lines it wrote.
struct Relaunch {
    int restarts = 0;
    bool marker_before_restart = false;
    std::string log;
};

Relaunch relaunch(const std::filesystem::path& roaming, updater::QuietStart quiet)
{
    TempFolder logs;
    ScopedEnv variable("APPDATA", roaming.string());
    auto app = app_with_windows();
    Relaunch seen;
    if (!app)
        return seen;
    bool sealed = base::EXIT_SEALED.exchange(false);
    auto marker = roaming / RELAUNCH_IDENTIFIER / "config" / updater::QUIET_MARKER_FILE;
    host::start_logging({ host::LogLevel::Info, 500'000, false, logs.path(), "trovane" });
    updater::relaunch_after_update(*app, quiet, [&](host::App&) {
        ++seen.restarts;
        seen.marker_before_restart = std::filesystem::exists(marker);
    });
    host::stop_logging();
    base::EXIT_SEALED = sealed;
    seen.log = read_file(logs.path() / "trovane.log");
    return seen;
}

TEST(RelaunchAfterUpdate, quiet_relaunch_leaves_the_marker_with_now_before_restarting)
{
    TempFolder roaming;
    auto seen = relaunch(roaming.path(), updater::QuietStart::Yes);

    EXPECT_EQ(seen.restarts, 1);
    EXPECT_TRUE(seen.marker_before_restart);
    EXPECT_EQ(read_file(roaming.path() / RELAUNCH_IDENTIFIER / "config" / ".quiet-next-start"), std::to_string(NOW_MS));
    EXPECT_NE(seen.log.find("teardown: bajando 1 ventana(s) secundaria(s) [settings x1]"), std::string::npos) << seen.log;
}

TEST(RelaunchAfterUpdate, plain_relaunch_writes_no_marker)
{
    TempFolder roaming;
    auto seen = relaunch(roaming.path(), updater::QuietStart::No);

    EXPECT_EQ(seen.restarts, 1);
    EXPECT_FALSE(std::filesystem::exists(roaming.path() / RELAUNCH_IDENTIFIER));
    EXPECT_NE(seen.log.find("teardown: bajando 1 ventana(s) secundaria(s) [settings x1]"), std::string::npos) << seen.log;
}

TEST(RelaunchAfterUpdate, marker_failure_is_logged_and_the_restart_still_happens)
{
    TempFolder temp;
    // The roaming folder is a plain file, so the configuration folder cannot be made.
    shell_test::write_file(temp.path() / "roaming", "");
    auto seen = relaunch(temp.path() / "roaming", updater::QuietStart::Yes);

    EXPECT_EQ(seen.restarts, 1);
    EXPECT_NE(seen.log.find("[WARN][desktop_lib::updater] updater: no pude dejar el marcador de arranque silencioso: "), std::string::npos)
        << seen.log;
}

} // namespace
