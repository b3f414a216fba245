#include "../shell/test_folders.h"
#include "platform/folders.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using shell_test::ScopedEnv;

namespace {

struct FolderEnvironment {
    std::optional<std::string> app_data;
    std::optional<std::string> local_app_data;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
};

struct AppDirCase {
    const char* name;
    FolderEnvironment environment;
    std::optional<std::string> roaming;
    std::optional<std::string> local;
};

// The home folder of this user's entry in the password database.
std::string password_home()
{
    passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// "@" at the start of an expected path stands for password_home().
std::optional<std::string> expected_path(const std::optional<std::string>& pattern)
{
    if (!pattern || !pattern->starts_with('@'))
        return pattern;
    return password_home() + pattern->substr(1);
}

TEST(PlatformFolders, app_dirs_follow_windows_variables_then_xdg_then_home)
{
    ASSERT_TRUE(std::filesystem::path(password_home()).is_absolute()) << password_home();
    const std::vector<AppDirCase> cases = {
        { "windows variables win", { "/w/roam", "/w/local", "/x/config", "/x/data", "/home/u" }, "/w/roam/id", "/w/local/id" },
        { "xdg variables next", { {}, {}, "/x/config", "/x/data", "/home/u" }, "/x/config/id", "/x/data/id" },
        { "home defaults last", { {}, {}, {}, {}, "/home/u" }, "/home/u/.config/id", "/home/u/.local/share/id" },
        { "empty counts as unset", { "", "", "", "", "/home/u" }, "/home/u/.config/id", "/home/u/.local/share/id" },
        { "relative xdg ignored", { {}, {}, "rel/config", "rel/data", "/home/u" }, "/home/u/.config/id", "/home/u/.local/share/id" },
        // Relative folders would lead into the working folder: the home then
        // comes from the password database.
        { "nothing resolves", { {}, {}, {}, {}, {} }, std::nullopt, std::nullopt },
        { "relative home ignored", { {}, {}, {}, {}, "rel-home" }, "@/.config/id", "@/.local/share/id" },
        { "relative home not UTF-8 ignored", { {}, {}, {}, {}, "h\xff\xfe" }, "@/.config/id", "@/.local/share/id" },
        { "dot home ignored", { {}, {}, {}, {}, "." }, "@/.config/id", "@/.local/share/id" },
        { "relative windows variables ignored", { "w/roam", "w/local", {}, {}, "/home/u" }, "/home/u/.config/id",
            "/home/u/.local/share/id" },
        { "absolute home not UTF-8 kept", { {}, {}, {}, {}, "/home/\xff" }, "/home/\xff/.config/id", "/home/\xff/.local/share/id" },
        { "only windows variables", { "/w/roam", "/w/local", {}, {}, {} }, "/w/roam/id", "/w/local/id" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedEnv app_data("APPDATA", test.environment.app_data);
        ScopedEnv local_app_data("LOCALAPPDATA", test.environment.local_app_data);
        ScopedEnv config("XDG_CONFIG_HOME", test.environment.xdg_config_home);
        ScopedEnv data("XDG_DATA_HOME", test.environment.xdg_data_home);
        ScopedEnv home("HOME", test.environment.home);

        auto roaming = platform::roaming_app_dir("id");
        auto local = platform::local_app_dir("id");
        EXPECT_EQ(roaming ? std::optional<std::string>(roaming->string()) : std::nullopt, expected_path(test.roaming));
        EXPECT_EQ(local ? std::optional<std::string>(local->string()) : std::nullopt, expected_path(test.local));
    }
}

TEST(PlatformFolders, user_dirs_file_names_the_download_folder)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        { "home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n", "/home/u/Descargas" },
        { "absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl" },
        { "home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/u" },
        { "escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"\n", "/home/u/a\"b" },
        { "comments and other keys", "# XDG_DOWNLOAD_DIR=\"/no\"\nXDG_MUSIC_DIR=\"$HOME/M\"\n  XDG_DOWNLOAD_DIR = \"$HOME/D\"",
            "/home/u/D" },
        { "last line wins", "XDG_DOWNLOAD_DIR=\"/one\"\nXDG_DOWNLOAD_DIR=\"/two\"\n", "/two" },
        { "relative rejected", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt },
        { "unquoted rejected", "XDG_DOWNLOAD_DIR=$HOME/D\n", std::nullopt },
        { "unterminated rejected", "XDG_DOWNLOAD_DIR=\"$HOME/D\n", std::nullopt },
        { "similar key ignored", "XDG_DOWNLOAD_DIRS=\"/x\"\n", std::nullopt },
        { "empty file", "", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto found = platform::download_dir_from_user_dirs(test.text, "/home/u");
        EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, test.expected);
    }
}

TEST(PlatformFolders, downloads_dir_reads_user_dirs_file_else_defaults)
{
    shell_test::TempFolder home;
    ScopedEnv home_variable("HOME", home.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);

    EXPECT_EQ(platform::downloads_dir(), home.path() / "Downloads");

    std::filesystem::create_directories(home.path() / ".config");
    shell_test::write_file(home.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Bajadas\"\n");
    EXPECT_EQ(platform::downloads_dir(), home.path() / "Bajadas");
    EXPECT_EQ(platform::home_dir(), home.path());
}

TEST(PlatformFolders, a_home_variable_that_is_not_absolute_gives_the_password_database_s)
{
    shell_test::TempFolder config;
    ScopedEnv config_home("XDG_CONFIG_HOME", config.path().string());
    for (const char* value : { "rel", ".", "rel/../x", "h\xff\xfe" }) {
        SCOPED_TRACE(value);
        ScopedEnv home("HOME", value);
        EXPECT_EQ(platform::home_dir(), std::filesystem::path(password_home()));
        EXPECT_EQ(platform::downloads_dir(), std::filesystem::path(password_home()) / "Downloads");
    }
}

TEST(PlatformFolders, nothing_without_home)
{
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(platform::home_dir(), std::nullopt);
    EXPECT_EQ(platform::downloads_dir(), std::nullopt);
}

} // namespace
