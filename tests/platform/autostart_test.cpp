#include "../shell/test_folders.h"
#include "platform/autostart.h"
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;

TEST(AutostartEntry, exec_is_the_program_and_its_arguments)
{
    struct Case {
        const char* executable;
        std::vector<std::string> arguments;
        const char* exec;
    };
    const std::vector<Case> cases = {
        { "/opt/trovane/trovane", { "--autostart" }, "Exec=/opt/trovane/trovane --autostart\n" },
        { "/home/u/My Apps/trovane", { "--autostart" }, "Exec=\"/home/u/My Apps/trovane\" --autostart\n" },
        { "/opt/100%/trovane", {}, "Exec=/opt/100%%/trovane\n" },
        { "/opt/t", { "a b", "" }, "Exec=/opt/t \"a b\" \"\"\n" },
        { "/opt/$HOME/t", { "--autostart" }, "Exec=\"/opt/\\\\$HOME/t\" --autostart\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.executable);
        auto entry = platform::autostart_entry("Quorvantel Trovane", test.executable, test.arguments);
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_TRUE(entry->starts_with("[Desktop Entry]\nType=Application\nName=Quorvantel Trovane\n")) << *entry;
        EXPECT_NE(entry->find("\n" + std::string(test.exec)), std::string::npos) << *entry;
        EXPECT_FALSE(platform::autostart_entry_disabled(*entry));
    }
    // A line break would start keys of its own.
    EXPECT_FALSE(platform::autostart_entry("T", "/opt/t\nHidden=true", {}));
    EXPECT_FALSE(platform::autostart_entry("T", "/opt/t", { "--x\nHidden=true" }));
    EXPECT_FALSE(platform::autostart_entry("T\nHidden=true", "/opt/t", {}));
}

TEST(AutostartEntry, enable_disable_and_the_state_read_back)
{
    TempFolder config;
    ScopedEnv home("XDG_CONFIG_HOME", config.path().string());
    const std::string name = "Quorvantel Trovane";
    auto file = config.path() / "autostart" / "Quorvantel Trovane.desktop";

    EXPECT_FALSE(platform::autostart_enabled(name));
    EXPECT_TRUE(platform::disable_autostart(name)) << "no entry is no error";

    ASSERT_TRUE(platform::enable_autostart(name, "/opt/t/trovane", { "--autostart" }));
    EXPECT_TRUE(platform::autostart_enabled(name));
    EXPECT_NE(read_file(file).find("\nExec=/opt/t/trovane --autostart\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    // Turned off in the desktop's settings: not enabled, and enabling again
    // writes a fresh entry.
    write_file(file, read_file(file) + "Hidden=true\n");
    EXPECT_FALSE(platform::autostart_enabled(name));
    EXPECT_TRUE(platform::autostart_disabled_by_os(name));
    ASSERT_TRUE(platform::enable_autostart(name, "/usr/bin/trovane", { "--autostart" }));
    EXPECT_TRUE(platform::autostart_enabled(name));
    EXPECT_EQ(read_file(file).find("Hidden"), std::string::npos);
    EXPECT_NE(read_file(file).find("\nExec=/usr/bin/trovane --autostart\n"), std::string::npos);

    ASSERT_TRUE(platform::disable_autostart(name));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(platform::autostart_enabled(name));
}

} // namespace
