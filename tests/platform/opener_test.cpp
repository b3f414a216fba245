#include "../shell/test_folders.h"
#include "platform/opener.h"

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;

// A desktop with nothing installed: no applications, no associations.
struct BareDesktop {
    TempFolder root { "trovane-opener-" };
    ScopedEnv data_dirs { "XDG_DATA_DIRS", (root.path() / "system").string() };
    ScopedEnv data_home { "XDG_DATA_HOME", (root.path() / "data").string() };
    ScopedEnv config_dirs { "XDG_CONFIG_DIRS", (root.path() / "system").string() };
    ScopedEnv config_home { "XDG_CONFIG_HOME", (root.path() / "config").string() };
    ScopedEnv desktop { "XDG_CURRENT_DESKTOP", std::nullopt };
    ScopedEnv browser { "BROWSER", std::nullopt };
    ScopedEnv bus { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root.path() / "no-bus").string() };

    std::filesystem::path bin() const { return root.path() / "bin"; }
    // A helper of that name on PATH: a shell script with this body.
    void helper(const std::string& name, const std::string& body) const
    {
        std::filesystem::create_directories(bin());
        write_file(bin() / name, "#!/bin/sh\n" + body + "\n");
        ASSERT_EQ(::chmod((bin() / name).c_str(), 0755), 0);
    }
};

std::string program_path(const char* name)
{
    gchar* found = g_find_program_in_path(name);
    std::string path = found ? found : "";
    g_free(found);
    return path;
}

// Where no application handles the target, the desktop's own gio says so,
// and that is the opener's answer.
TEST(SystemOpener, no_handler_is_an_error_with_gios_text)
{
    std::string gio = program_path("gio");
    if (gio.empty())
        GTEST_SKIP() << "gio missing (run scripts/bootstrap)";
    BareDesktop desktop;
    std::filesystem::create_directories(desktop.bin());
    std::filesystem::create_symlink(gio, desktop.bin() / "gio");
    ScopedEnv path("PATH", desktop.bin().string());
    auto opener = platform::make_system_opener();
    for (const std::string& target : { std::string("https://example.org/privacy"), desktop.root.path().string() }) {
        SCOPED_TRACE(target);
        auto opened = opener->open(target);
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().find("gio:"), std::string::npos) << opened.error();
    }
    // Revealing falls back on opening the folder, with the same outcome.
    EXPECT_FALSE(opener->reveal(desktop.root.path(), platform::RevealKind::Folder));
}

// The verdict of the helpers, scripted: an opener that ends well has opened;
// one that fails gives its last line, else its status; none on PATH at all
// is the failure to start xdg-open.
TEST(SystemOpener, the_helpers_verdict_is_the_answer)
{
    struct Case {
        const char* name;
        std::string gio;
        std::string xdg_open;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        { "gio opens", "exit 0", "", std::nullopt },
        { "gio fails with its text", "echo 'gio: https://example.org/privacy: Operation not supported' >&2\necho ' ' >&2\nexit 2", "",
            "gio: https://example.org/privacy: Operation not supported" },
        { "gio fails silently", "exit 4", "", "gio ended with status 4" },
        { "xdg-open opens when gio is missing", "", "exit 0", std::nullopt },
        { "xdg-open fails when gio is missing", "", "echo 'noise' >&2\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3",
            "xdg-open: no method available for opening 'https://example.org/privacy'" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        BareDesktop desktop;
        std::filesystem::create_directories(desktop.bin());
        if (!test.gio.empty())
            desktop.helper("gio", test.gio);
        if (!test.xdg_open.empty())
            desktop.helper("xdg-open", test.xdg_open);
        // The scripts name their shell by its path: nothing else on PATH.
        ScopedEnv path("PATH", desktop.bin().string());
        auto opened = platform::make_system_opener()->open("https://example.org/privacy");
        if (test.error) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), *test.error);
        } else {
            EXPECT_TRUE(opened) << opened.error();
        }
    }
    BareDesktop desktop;
    std::filesystem::create_directories(desktop.bin());
    ScopedEnv path("PATH", desktop.bin().string());
    auto opened = platform::make_system_opener()->open("https://example.org/privacy");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("xdg-open"), std::string::npos) << opened.error();
}

// The application the helper started keeps the helper's error output: it
// goes on writing there after the verdict, unharmed.
TEST(SystemOpener, the_started_application_outlives_the_verdict)
{
    BareDesktop desktop;
    auto go = desktop.root.path() / "go";
    auto done = desktop.root.path() / "done";
    desktop.helper("gio",
        fmt::format("( while [ ! -e '{}' ]; do /bin/sleep 0.01; done\n"
                    "  echo 'application: a late warning' >&2 && echo written > '{}' ) &\n"
                    "exit 0",
            go.string(), done.string()));
    ScopedEnv path("PATH", desktop.bin().string());
    ASSERT_TRUE(platform::make_system_opener()->open("https://example.org/privacy"));
    write_file(go, "");
    for (int round = 0; round < 20'000 && !std::filesystem::exists(done); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(std::filesystem::exists(done));
}

} // namespace
