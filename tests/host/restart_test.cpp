// A restart re-executes the program under its own name with the arguments it
// was started with. The parent case starts this test binary as a child
// that restarts itself once through the application and records what the
// restarted process sees.
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "host/app.h"

#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using shell_test::read_file;
using shell_test::TempFolder;
using shell_test::write_file;

constexpr const char* PROBE_VARIABLE = "TROVANE_RESTART_PROBE";

// This process's arguments, exactly as it was started.
std::vector<std::string> own_argv()
{
    std::string text = read_file("/proc/self/cmdline");
    std::vector<std::string> argv;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            argv.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return argv;
}

std::string trimmed_line(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The child's side; skips unless the case below started it.
TEST(RestartProbe, restarts_once_then_records_what_it_sees)
{
    const char* folder = std::getenv(PROBE_VARIABLE);
    if (!folder)
        GTEST_SKIP() << "started only by Restart.keeps_the_program_name_and_the_arguments";
    std::filesystem::path marker = std::filesystem::path(folder) / "restarted";
    if (!std::filesystem::exists(marker)) {
        write_file(marker, "");
        test_support::TestAppOptions options;
        options.args = own_argv();
        auto app = test_support::test_app(std::move(options));
        ASSERT_TRUE(app);
        app->restart_now();
    }
    std::ostringstream record;
    record << trimmed_line(read_file("/proc/self/comm")) << "\n";
    for (auto& argument : own_argv())
        record << argument << "\n";
    write_file(std::filesystem::path(folder) / "record", record.str());
}

TEST(Restart, keeps_the_program_name_and_the_arguments)
{
    TempFolder folder("trovane-restart-");
    auto executable = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> argv = { "trovane-probe", "--gtest_filter=RestartProbe.*", "--autostart" };
    // The file to execute first, then the child's argv.
    std::string file = executable.string();
    std::vector<char*> pointers = { file.data() };
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    gchar** environment = g_environ_setenv(g_get_environ(), PROBE_VARIABLE, folder.path().c_str(), TRUE);
    gint status = 0;
    GError* error = nullptr;
    // The real path, with another argv[0]: the child's name must come from the file.
    bool spawned = g_spawn_sync(nullptr, pointers.data(), environment, static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO), nullptr,
        nullptr, nullptr, nullptr, &status, &error);
    g_strfreev(environment);
    ASSERT_TRUE(spawned) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "the probe ended with status " << status;
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "restarted")) << "the probe never ran";
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "record")) << "the restarted probe never recorded";

    // The kernel names a process after the file it executes, cut to 15 bytes.
    std::string name = executable.filename().string().substr(0, 15);
    std::string expected = name + "\n" + argv[0] + "\n" + argv[1] + "\n" + argv[2] + "\n";
    EXPECT_EQ(read_file(folder.path() / "record"), expected);
}

} // namespace
