#include "../shell/test_folders.h"
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(DesktopEntry, exec_arguments_are_quoted_and_escaped)
{
    struct Case {
        const char* argument;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "/opt/trovane/trovane", R"("/opt/trovane/trovane")" },
        { "/home/u/My Apps/trovane", R"("/home/u/My Apps/trovane")" },
        { "/a$b`c\"d", R"("/a\\$b\\`c\\"d")" },
        { "/a\\b", R"("/a\\\\b")" },
        { "/100%/t", R"("/100%%/t")" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.argument);
        EXPECT_EQ(platform::desktop_exec_argument(test.argument), test.expected);
    }
}

TEST(DesktopEntry, scheme_handler_names_the_program_and_the_scheme)
{
    auto entry = platform::scheme_handler_entry("Quorvantel Trovane", "/opt/t/trovane", "qv-trovane");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_NE(entry->find("\nExec=/opt/t/trovane %u\n"), std::string::npos) << *entry;
    EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/qv-trovane;\n"), std::string::npos) << *entry;
    EXPECT_TRUE(entry->starts_with("[Desktop Entry]\n"));
    auto spaced = platform::scheme_handler_entry("T", "/opt/My Apps/trovane", "qv-trovane");
    ASSERT_TRUE(spaced) << spaced.error();
    EXPECT_NE(spaced->find("\nExec=\"/opt/My Apps/trovane\" %u\n"), std::string::npos) << *spaced;
    // A line break in the path would let it write keys of its own.
    EXPECT_FALSE(platform::scheme_handler_entry("T", "/opt/t\nMimeType=text/html;", "qv-trovane"));
}

TEST(DesktopEntry, installs_under_the_data_home_only_when_changed)
{
    shell_test::TempFolder data;
    shell_test::ScopedEnv home("XDG_DATA_HOME", data.path().string());
    auto file = data.path() / "applications" / "com.q.t.desktop";

    auto first = platform::install_scheme_handler("com.q.t", "T", "/opt/t/trovane", "qv-trovane");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(*first);
    auto content = shell_test::read_file(file);
    EXPECT_NE(content.find("x-scheme-handler/qv-trovane"), std::string::npos);

    auto same = platform::install_scheme_handler("com.q.t", "T", "/opt/t/trovane", "qv-trovane");
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);

    auto moved = platform::install_scheme_handler("com.q.t", "T", "/usr/bin/trovane", "qv-trovane");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_NE(shell_test::read_file(file).find("/usr/bin/trovane"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(AutostartEntry, disabled_when_the_user_turned_it_off)
{
    struct Case {
        const char* name;
        const char* text;
        bool disabled;
    };
    const std::vector<Case> cases = {
        { "plain entry", "[Desktop Entry]\nType=Application\nExec=t --autostart\n", false },
        { "hidden", "[Desktop Entry]\nHidden=true\n", true },
        { "hidden false", "[Desktop Entry]\nHidden=false\n", false },
        { "gnome switch off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", true },
        { "gnome switch on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", false },
        { "blanks and CRLF", "[Desktop Entry]\r\nHidden = true\r\n", true },
        { "another group", "[Desktop Entry]\nName=T\n[Desktop Action x]\nHidden=true\n", false },
        { "a comment", "[Desktop Entry]\n# Hidden=true\n", false },
        { "localized key", "[Desktop Entry]\nHidden[es]=true\n", false },
        { "turned off, then on again", "[Desktop Entry]\nHidden=true\nHidden=false\n", true },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(platform::autostart_entry_disabled(test.text), test.disabled);
    }
}

TEST(DesktopEntryValues, reads_the_main_group_only_and_keeps_a_repeated_keys_first_value)
{
    auto values = platform::desktop_entry_values("# Name=Comment\n[Desktop Entry]\r\nName = Uno\nExec=uno %u\nName=Dos\nbroken line\n"
                                                 "[Desktop Action nueva]\nName=Tres\nIcon=tres\n");
    using Values = std::map<std::string, std::string, std::less<>>;
    EXPECT_EQ(values, (Values { { "Exec", "uno %u" }, { "Name", "Uno" } }));
}

TEST(AutostartEntry, reads_the_entry_in_the_config_home)
{
    shell_test::TempFolder config;
    shell_test::ScopedEnv home("XDG_CONFIG_HOME", config.path().string());
    EXPECT_FALSE(platform::autostart_disabled_by_os("Quorvantel Trovane")) << "no entry";
    std::filesystem::create_directories(config.path() / "autostart");
    shell_test::write_file(config.path() / "autostart" / "Quorvantel Trovane.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_TRUE(platform::autostart_disabled_by_os("Quorvantel Trovane"));
}
