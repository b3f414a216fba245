/*
 * Checks, mostly through tables of input and exact result, how typed paths, store names and
 * instance keys become paths, file names and window labels. Home and application folders are
 * looked up in environment variables, which ScopedEnv sets for one case or one block. Names and
 * keys depend on their own text, and a bad one is refused instead of repaired. Where a function
 * reports errors, the tests compare the error text exactly.
 */
#include "../shell/test_folders.h"
#include "config/folders.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using shell_test::ScopedEnv;

using Outcome = tl::expected<std::string, std::string>;

// Builds the error side of an Outcome, so a table row can expect a refusal; a bare string in a row
// means success.
Outcome failed(std::string text)
{
    return tl::unexpected(std::move(text));
}

TEST(ConfigFolders, expand_home_replaces_a_leading_marker_only)
{
    // The two variables differ so that a result shows which one was used: even "%USERPROFILE%"
    // gives "/home/ana", because HOME comes first.
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv profile("USERPROFILE", "/profile/ana");
    struct Case {
        const char* typed;
        Outcome expected;
    };
    // The marker is replaced as plain text, with no separator required after it, so "~x" gives
    // "/home/anax". Letter case in "%UserProfile%" does not matter, but the closing percent sign
    // does. Surrounding blanks are trimmed, including the wide space U+3000, and text without a
    // leading marker is otherwise returned unchanged.
    const std::vector<Case> cases = {
        { "~", "/home/ana" },
        { "  ~/docs \t", "/home/ana/docs" },
        { "~\\docs", "/home/ana\\docs" },
        { "~x", "/home/anax" },
        { "%UserProfile%x", "/home/anax" },
        { "%USERPROFILE%/Desktop", "/home/ana/Desktop" },
        { "", "" },
        { " \u3000 ", "" },
        { "/srv/~data", "/srv/~data" },
        { "relative/path", "relative/path" },
        { "$HOME/x", "$HOME/x" },
        // The 13th and 14th bytes form one character: no marker.
        { "C:\\datos\\abc\u00e9", "C:\\datos\\abc\u00e9" },
        { "%userprofile", "%userprofile" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.typed);
        EXPECT_EQ(config::expand_home(test.typed), test.expected);
    }
}

TEST(ConfigFolders, home_comes_from_home_then_userprofile)
{
    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> profile;
        Outcome tilde;
    };
    // A HOME value that is not valid UTF-8 or not absolute is passed over, not reported; the error
    // appears when neither variable gives a usable folder.
    const std::vector<Case> cases = {
        { "home wins", "/home/a", "/profile/b", "/home/a" },
        { "profile next", std::nullopt, "/profile/b", "/profile/b" },
        { "invalid text skipped", "/home/\xff", "/profile/b", "/profile/b" },
        // A relative home would lead into the working folder.
        { "relative skipped", "home/a", "/profile/b", "/profile/b" },
        { "relative both", "home/a", "profile/b", failed("No se pudo resolver el home (~).") },
        { "none", std::nullopt, std::nullopt, failed("No se pudo resolver el home (~).") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedEnv home("HOME", test.home);
        ScopedEnv profile("USERPROFILE", test.profile);
        EXPECT_EQ(config::expand_home("~"), test.tilde);
        // Without a marker the home folder is never looked up.
        EXPECT_EQ(config::expand_home(" /datos "), Outcome("/datos"));
    }
}

TEST(ConfigFolders, store_names_become_json_files_or_are_refused)
{
    const std::string letters_121(121, 'a');
    // This name breaks two rules, length and character. Its expected text shows that length is
    // checked first, just as blanks_121 shows that the blank check comes before length.
    const std::string refused_121 = std::string(120, 'a') + "/";
    const std::string blanks_121(121, ' ');
    // The longest name accepted; the limit of 120 does not count the added ".json".
    const std::string longest(120, 'a');
    struct Case {
        std::string name;
        Outcome expected;
    };
    // Reserved device names are matched without regard to case on the part before the first dot:
    // "con.data" and "Nul.data" are refused, while "data.con" and "CONSOLE" pass. Blanks are not
    // trimmed, so " tasks" is refused, and the message repeats the name as given.
    const std::vector<Case> cases = {
        { "tasks", "tasks.json" },
        { "app.config", "app.config.json" },
        { "notes.Mi%20lista", "notes.Mi%20lista.json" },
        { "a-._~!*'()%", "a-._~!*'()%.json" },
        { "COM0", "COM0.json" },
        { "CONSOLE", "CONSOLE.json" },
        { "data.con", "data.con.json" },
        { longest, longest + ".json" },
        { " tasks", failed("Nombre de config inválido:  tasks") },
        { "a/b", failed("Nombre de config inválido: a/b") },
        { "a\\b", failed("Nombre de config inválido: a\\b") },
        { "C:x", failed("Nombre de config inválido: C:x") },
        { ".", failed("Nombre de config inválido: .") },
        { "..", failed("Nombre de config inválido: ..") },
        { "...", failed("Nombre de config inválido: ...") },
        { "a\u00f1o", failed("Nombre de config inválido: a\u00f1o") },
        { "con", failed("Nombre de config inválido: con") },
        { "Nul.data", failed("Nombre de config inválido: Nul.data") },
        { "com1.settings", failed("Nombre de config inválido: com1.settings") },
        { "LPT9", failed("Nombre de config inválido: LPT9") },
        { "con.data", failed("Nombre de config inválido: con.data") },
        { "", failed("Nombre vacío.") },
        { "   ", failed("Nombre vacío.") },
        { blanks_121, failed("Nombre vacío.") },
        { letters_121, failed("Nombre demasiado largo.") },
        { refused_121, failed("Nombre demasiado largo.") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(config::encode_store_file_name(test.name), test.expected);
    }
}

TEST(ConfigFolders, config_file_path_stays_inside_its_folder)
{
    EXPECT_EQ(config::config_file_path("/data/config", "tasks").value(), std::filesystem::path("/data/config/tasks.json"));
    // A trailing slash on the folder makes no difference to the result.
    EXPECT_EQ(config::config_file_path("/data/config/", "tasks").value(), std::filesystem::path("/data/config/tasks.json"));
    EXPECT_EQ(config::config_file_path("/data/config", "../x").error(), "Nombre de config inválido: ../x");
    EXPECT_EQ(config::config_file_path("/data/config", "").error(), "Nombre vacío.");
}

TEST(ConfigFolders, instance_keys_become_window_labels)
{
    struct Case {
        const char* key;
        std::optional<std::string> label;
    };
    // A key needs text on both sides of a dot. Letters, digits and hyphens stay; other accepted
    // characters become an underscore and two hex digits, so "%20" turns into "_2520". The
    // underscore itself becomes "_5F", which keeps it apart from the start of an escape.
    const std::vector<Case> cases = {
        { "notes.Lista%20A", "winst-notes_2ELista_2520A" },
        { "a.b.c", "winst-a_2Eb_2Ec" },
        { "w-1.x_y", "winst-w-1_2Ex_5Fy" },
        { "a.!~*'()", "winst-a_2E_21_7E_2A_27_28_29" },
        { ".a", std::nullopt },
        { "a.", std::nullopt },
        { "a", std::nullopt },
        { "a.\u00e9", std::nullopt },
        { "a.b/c", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key);
        EXPECT_EQ(config::encode_instance_key(test.key), test.label);
    }
}

TEST(ConfigFolders, config_folder_is_inside_the_roaming_application_folder)
{
    {
        // The block ends this variable's scope before the failure case below sets its own.
        ScopedEnv app_data("APPDATA", "/roam");
        EXPECT_EQ(config::app_dir("com.quorvantel.trovane").value(), std::filesystem::path("/roam/com.quorvantel.trovane"));
        EXPECT_EQ(config::config_dir("com.quorvantel.trovane").value(), std::filesystem::path("/roam/com.quorvantel.trovane/config"));
    }
    // With all three variables gone the folder cannot be found, and config_dir reports it.
    ScopedEnv app_data("APPDATA", std::nullopt);
    ScopedEnv config_home("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(config::config_dir("id").error(), "unknown path: the AppData folder could not be found");
}

} // namespace
