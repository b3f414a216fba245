/*
 * Checks how a program becomes the desktop's handler for a link scheme, first as text and then for
 * real. The first test passes the contents of a mimeapps.list through a function that returns the
 * edited contents, so no disk is involved. The second registers a small shell script inside a
 * temporary folder, launches xdg-open with a link and waits for the script to record the argument
 * it got. There the order matters: the XDG folders are redirected before the registration, and the
 * registration precedes the launch.
 */
#include "../shell/test_folders.h"
#include "platform/desktop_entry.h"

#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;

// The expected texts in the table below spell out both values literally, so a change to either
// constant needs the same change there.
constexpr const char* MIME = "x-scheme-handler/qv-trovane";
constexpr const char* DESKTOP_ID = "com.q.t.desktop";

TEST(MimeAppsDefault, the_default_is_set_and_every_other_line_kept)
{
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // An existing key is rewritten where it stands, so text/html and image/png keep their places
    // around it. A key given twice, a.desktop and b.desktop, collapses into one line. A new key
    // goes after the last entry of its group, before the blank line. The same key under [Added
    // Associations] is left alone, and qv-trovane-dev shows that keys are compared whole, not by
    // prefix.
    const std::vector<Case> cases = {
        { "empty file", "", "[Default Applications]\nx-scheme-handler/qv-trovane=com.q.t.desktop;\n" },
        { "another handler replaced",
            "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/qv-trovane=old.desktop;\nimage/png=eog.desktop;\n",
            "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/qv-trovane=com.q.t.desktop;\nimage/png=eog.desktop;\n" },
        { "added at the end of its group, before the next one",
            "[Default Applications]\ntext/html=firefox.desktop;\n\n[Added Associations]\nx-scheme-handler/qv-trovane=other.desktop;\n",
            "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/qv-trovane=com.q.t.desktop;\n\n[Added "
            "Associations]\nx-scheme-handler/qv-trovane=other.desktop;\n" },
        { "group missing", "[Added Associations]\ntext/plain=gedit.desktop;\n",
            "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\nx-scheme-handler/qv-trovane=com.q.t.desktop;\n" },
        { "repeated key and blanks around it",
            "# mine\n[Default Applications]\nx-scheme-handler/qv-trovane = a.desktop;\nx-scheme-handler/qv-trovane=b.desktop;\n",
            "# mine\n[Default Applications]\nx-scheme-handler/qv-trovane=com.q.t.desktop;\n" },
        { "no final line break", "[Default Applications]\ntext/html=firefox.desktop;",
            "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/qv-trovane=com.q.t.desktop;\n" },
        { "another scheme's key is not ours", "[Default Applications]\nx-scheme-handler/qv-trovane-dev=dev.desktop;\n",
            "[Default Applications]\nx-scheme-handler/qv-trovane-dev=dev.desktop;\nx-scheme-handler/qv-trovane=com.q.t.desktop;\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(platform::mimeapps_with_default(test.before, MIME, DESKTOP_ID), test.after);
        // Setting it twice changes nothing more.
        EXPECT_EQ(platform::mimeapps_with_default(test.after, MIME, DESKTOP_ID), test.after);
    }
}

// The desktop's own opener routes a link of the scheme to the program
// registered for it, with the link as its argument.
TEST(SchemeHandler, xdg_open_hands_a_link_to_the_registered_program)
{
    gchar* opener_path = g_find_program_in_path("xdg-open");
    bool have_opener = opener_path != nullptr;
    // Only its presence matters, so the string is freed here, before the skip returns from the
    // test.
    g_free(opener_path);
    if (!have_opener)
        GTEST_SKIP() << "xdg-open missing (run scripts/bootstrap)";
    TempFolder root("trovane-scheme-");
    for (const char* folder : { "home", "config", "data", "system" })
        std::filesystem::create_directories(root.path() / folder);
    ScopedEnv config("XDG_CONFIG_HOME", (root.path() / "config").string());
    ScopedEnv data("XDG_DATA_HOME", (root.path() / "data").string());

    // The program records its argument, all at once, and leaves.
    auto program = root.path() / "trovane";
    auto record = root.path() / "record";
    // Written under another name and then renamed in the same folder, so the wait below cannot
    // find a half-written record. The link goes through '%s' because its own %20 would be taken
    // for a format directive, and no line break is added, so the record can be compared with the
    // link exactly.
    write_file(program,
        "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + ".tmp\" && mv \"" + record.string() + ".tmp\" \"" + record.string()
            + "\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // A mimeapps.list of the user's that must survive.
    write_file(root.path() / "config" / "mimeapps.list", "[Default Applications]\ntext/html=browser.desktop;\n");

    auto registered = platform::register_scheme_handler("com.q.t", "Trovane", program, "qv-trovane");
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_TRUE(*registered);
    EXPECT_NE(read_file(root.path() / "config" / "mimeapps.list").find("text/html=browser.desktop;"), std::string::npos);
    // The same registration again succeeds but yields false: true is for a call that had something
    // to change.
    auto again = platform::register_scheme_handler("com.q.t", "Trovane", program, "qv-trovane");
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);

    // No desktop environment and no browser to fall back on: only the
    // registration can route the link. DISPLAY only tells xdg-open that a
    // graphical session may open links.
    const std::string link = "qv-trovane://metrics/add?name=a%20b&claim=1";
    // This list replaces the child's whole environment. XDG_DATA_DIRS and XDG_CONFIG_DIRS point to
    // an empty folder, which keeps the machine's own applications and associations out.
    std::vector<std::string> environment = {
        "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + (root.path() / "home").string(),
        "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
        "XDG_DATA_HOME=" + (root.path() / "data").string(),
        "XDG_DATA_DIRS=" + (root.path() / "system").string(),
        "XDG_CONFIG_DIRS=" + (root.path() / "system").string(),
        "DISPLAY=:99",
        "BROWSER=false",
    };
    std::vector<char*> envp;
    // The pointers lead into the strings of environment, which must stay unchanged until the spawn
    // has returned.
    for (auto& each : environment)
        envp.push_back(each.data());
    envp.push_back(nullptr);
    std::string opener = "xdg-open";
    std::string argument = link;
    char* argv[] = { opener.data(), argument.data(), nullptr };
    gint status = 0;
    GError* error = nullptr;
    // Success here means only that xdg-open was started and waited for; how it ended is in status,
    // checked next.
    ASSERT_TRUE(
        g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr, nullptr, nullptr, &status, &error))
        << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "xdg-open ended with status " << status;

    // The opener may start the program in the background: wait for its record.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(record)) << "the link never reached the program";
    EXPECT_EQ(read_file(record), link);
}

} // namespace
