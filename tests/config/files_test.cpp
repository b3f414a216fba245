/*
 * Runs the config functions that open, reveal, save and read files against real files in a
 * temporary home folder. The fixture points HOME at that folder, so a typed "~" and the downloads
 * folder resolve inside it, and a nested ScopedEnv changes that for the rest of a test. Requests
 * to the desktop go to a recording opener whose list the tests compare. Failures come back as text
 * in the returned value and are compared word for word.
 */
#include "../shell/test_folders.h"
#include "config/files.h"
#include "platform/opener.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;
using Request = platform::RecordingOpener::Request;

// Member order matters: home is built first because home_variable and downloads take their paths
// from it. Destruction runs in reverse, so the variables are put back while the folder object
// still exists.
class FilesInHome : public ::testing::Test {
protected:
    TempFolder home;
    ScopedEnv home_variable { "HOME", home.path().string() };
    ScopedEnv profile_variable { "USERPROFILE", std::nullopt };
    platform::RecordingOpener opener;
    fs::path downloads = home.path() / "Downloads";
};

TEST_F(FilesInHome, open_and_reveal_hand_existing_paths_to_the_desktop)
{
    fs::create_directories(home.path() / "docs");
    write_file(home.path() / "docs" / "a.txt", "x");
    std::string root = home.path().string();
    struct Case {
        const char* name;
        std::string typed;
        std::optional<Request> revealed; // nothing: refused
        std::string error;
    };
    const std::vector<Case> cases = {
        { "folder", " ~/docs ", Request { "reveal-folder", root + "/docs" }, "" },
        { "file", root + "/docs/a.txt", Request { "reveal-item", root + "/docs/a.txt" }, "" },
        { "blank", " \t ", std::nullopt, "Ruta vacía." },
        { "missing", "~/nada", std::nullopt, "No existe la ruta: " + root + "/nada" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh recorder per case keeps the list to this case's two calls.
        platform::RecordingOpener recorder;
        auto revealed = config::reveal_in_explorer(recorder, test.typed);
        auto opened = config::open_with_os(recorder, test.typed);
        // A refused path must give the same text from both functions and leave no request, so the
        // path is checked before the opener is asked.
        if (!test.revealed) {
            EXPECT_EQ(revealed.error(), test.error);
            EXPECT_EQ(opened.error(), test.error);
            EXPECT_TRUE(recorder.requests().empty());
            continue;
        }
        EXPECT_TRUE(revealed);
        EXPECT_TRUE(opened);
        // The order follows the calls above: reveal, then open. Both carry the expanded path: "
        // ~/docs " is trimmed and becomes root + "/docs".
        EXPECT_EQ(recorder.requests(), (std::vector<Request> { *test.revealed, Request { "open", test.revealed->target } }));
    }
}

TEST_F(FilesInHome, opener_failure_is_the_error_and_home_failure_passes_up)
{
    opener.fail_with("Failed to execute child process “gio”");
    // The home folder itself serves as a path that exists, so both calls get as far as the opener.
    EXPECT_EQ(config::open_with_os(opener, home.path().string()).error(), "Failed to execute child process “gio”");
    EXPECT_EQ(config::reveal_in_explorer(opener, home.path().string()).error(), "Failed to execute child process “gio”");

    // USERPROFILE is already unset, so "~" has no source left. The opener is still set to fail,
    // and the different text shows that the path is expanded first.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(config::open_with_os(opener, "~/x").error(), "No se pudo resolver el home (~).");
}

TEST_F(FilesInHome, saves_take_safe_free_names_in_downloads)
{
    struct Case {
        const char* name;
        const char* extension;
        std::string file_name;
    };
    // Rows build on each other, because saved files stay in the same folder: the repeated first
    // row takes the plain name, then (1), then (2), and the blank name gets "nota (1)" because the
    // empty one took "nota". Reordering rows changes the expected names. Dots in a name are
    // replaced like slashes, so the six characters of "../../" become six underscores.
    const std::vector<Case> cases = {
        { "Informe: Q1/2024", ".CSV", "Informe_ Q1_2024.csv" },
        { "Informe: Q1/2024", ".CSV", "Informe_ Q1_2024 (1).csv" },
        { "Informe: Q1/2024", ".CSV", "Informe_ Q1_2024 (2).csv" },
        { "", "csv", "nota.csv" },
        { "   ", "csv", "nota (1).csv" },
        { "", "...", "nota.txt" },
        { "A\u00f1o 2024", "\u00c9XT", "A\u00f1o 2024.\u00e9xt" },
        { "datos.csv", "csv", "datos_csv.csv" },
        { "../../escape", "txt", "______escape.txt" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file_name);
        auto saved = config::save_to_downloads(test.name, test.extension, "a;b\r\n1;2");
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, (downloads / test.file_name).string());
        EXPECT_EQ(read_file(*saved), "a;b\r\n1;2");
    }
}

TEST_F(FilesInHome, save_never_follows_a_link_out_of_downloads)
{
    TempFolder elsewhere;
    fs::create_directories(downloads);
    // The link's target does not exist, so a check that follows links would take "nota.csv" for
    // free and write into the other folder. The link must count as a taken name, as must the
    // folder called "nota (1).csv", which leaves (2).
    fs::create_symlink(elsewhere.path() / "stolen.csv", downloads / "nota.csv");
    fs::create_directory(downloads / "nota (1).csv");

    auto saved = config::save_csv("", "secret");

    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (downloads / "nota (2).csv").string());
    EXPECT_FALSE(fs::exists(elsewhere.path() / "stolen.csv"));
}

TEST_F(FilesInHome, save_creates_downloads_and_needs_a_home)
{
    TempFolder base;
    // Neither "new" nor "home" below it exists yet, so the save has to create the whole chain of
    // folders.
    ScopedEnv deeper("HOME", (base.path() / "new" / "home").string());
    auto saved = config::save_csv("t", "x");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(base.path() / "new" / "home" / "Downloads" / "t.csv"), "x");

    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(config::save_csv("t", "x").error(), "No se pudo resolver el home.");
}

TEST_F(FilesInHome, saves_go_to_the_desktops_downloads_folder)
{
    TempFolder config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    // "$HOME" in the entry stands for the fixture's home, so the save lands in "Descargas" there
    // instead of "Downloads".
    write_file(config.path() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    auto saved = config::save_csv("t", "x");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(home.path() / "Descargas" / "t.csv"), "x");
}

TEST_F(FilesInHome, read_text_file_answers_small_utf8_files_unchanged)
{
    // The limit is inclusive: exactly this many bytes are read, one more is refused.
    const std::string limit(config::TEXT_FILE_LIMIT, 'a');
    write_file(home.path() / "notas.txt", "\xEF\xBB\xBFhola\r\n");
    write_file(home.path() / "limit.txt", limit);
    write_file(home.path() / "over.txt", limit + "b");
    // In UTF-8 the byte E9 opens a three-byte sequence, so a text ending there is invalid.
    write_file(home.path() / "latin1.txt", "caf\xe9");
    fs::create_directory(home.path() / "folder");
    std::string root = home.path().string();
    struct Case {
        const char* name;
        std::string typed;
        tl::expected<std::string, std::string> expected;
    };
    const std::vector<Case> cases = {
        { "home relative, mark kept", "~/notas.txt", "\xEF\xBB\xBFhola\r\n" },
        { "exactly the limit", root + "/limit.txt", limit },
        { "one byte over", root + "/over.txt", tl::unexpected(std::string("El archivo es demasiado grande (>8 MB).")) },
        { "latin-1", root + "/latin1.txt", tl::unexpected(std::string("El archivo no es texto UTF-8.")) },
        { "folder", root + "/folder", tl::unexpected(std::string("No es un archivo común.")) },
        { "missing", "~/nada.txt", tl::unexpected("No existe el archivo: " + root + "/nada.txt") },
        { "blank", "  ", tl::unexpected(std::string("Ruta vacía.")) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = config::read_text_file_limited(test.typed);
        // This must stop the test on a mismatch, since the branches below read the value or the
        // error of both sides.
        ASSERT_EQ(read.has_value(), test.expected.has_value()) << (read ? "" : read.error());
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole limit-sized text.
        if (read)
            EXPECT_TRUE(*read == *test.expected);
        else
            EXPECT_EQ(read.error(), test.expected.error());
    }
}

} // namespace
