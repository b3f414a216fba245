/*
 * Checks that commands refuse a path argument holding a NUL character, with an error naming the
 * argument and showing the NUL as \0. A table gives a payload per command and the test sends them
 * one by one through the command table of a test app, with a recording opener in place of the real
 * one. A scan of the command sources then yields the names of commands that read path-like keys,
 * and the test fails for a name the table doesn't cover. A new command of that kind therefore
 * needs a new case.
 */
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "platform/opener.h"
#include "recorded_call.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace cmd {
namespace {

namespace fs = std::filesystem;

using testing::failed;
using testing::invalid_args;
using testing::RecordedCall;

// `shown` is the already escaped form, with a backslash and a zero in place of the NUL: a, NUL, b
// is passed as the four characters a\0b.
std::string nul_detail(std::string_view shown)
{
    return "invalid value: string \"" + std::string(shown) + "\", expected a string without NUL characters";
}

// The program commands whose wrapper reads a key that names a file or a
// folder, found in the wrappers' source: `>("path")` and the like between
// one `table.add` and the next.
std::set<std::string> commands_reading_paths()
{
    // A set, since one command may read several of the keys and is still reported once.
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(fs::path(TROVANE_SOURCE_DIR) / "src/commands")) {
        if (entry.path().extension() != ".cpp")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        // Pairs of offset and command name. The two openings are searched one after the other, so
        // the list is out of source order until it is sorted by offset; without the sort, a body's
        // end could lie before its start.
        std::vector<std::pair<size_t, std::string>> starts;
        for (std::string_view opening : { "table.add(\"", "table.add_later(\"" }) {
            for (size_t at = source.find(opening); at != std::string::npos; at = source.find(opening, at + 1)) {
                // The name runs from just after the opening to the next quote. With
                // table.add("file_info" at offset 100, the opening is 11 characters long, so the
                // name starts at 111 and is 9 characters long.
                size_t name = at + opening.size();
                starts.emplace_back(at, source.substr(name, source.find('"', name) - name));
            }
        }
        std::sort(starts.begin(), starts.end());
        for (size_t index = 0; index < starts.size(); ++index) {
            // A body reaches to the next registration, or to the end of the source for the last
            // one. Helper code placed between two registrations is thus counted towards the
            // command before it.
            size_t end = index + 1 < starts.size() ? starts[index + 1].first : source.size();
            std::string_view body = std::string_view(source).substr(starts[index].first, end - starts[index].first);
            // The leading > matches the end of a template argument list, so a key merely mentioned
            // in a string is not counted. Commands that take a file name under the key "name" are
            // not found by this scan; their cases in the table are kept by hand.
            for (std::string_view key : { ">(\"path\")", ">(\"root\")", ">(\"roots\")", ">(\"filename\")" }) {
                if (body.find(key) != std::string_view::npos)
                    found.insert(starts[index].second);
            }
        }
    }
    return found;
}

class PathArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app();
        ASSERT_TRUE(app);
        // The opener is shared beyond this fixture, so the one it replaces is kept and put back in
        // TearDown.
        previous_opener = platform::set_opener(opener);
    }
    void TearDown() override
    {
        platform::set_opener(previous_opener);
        app->cleanup();
    }

    testing::Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message)) << command;
        return recorded.wait();
    }

    shell_test::TempFolder folder { "trovane-path-args-" };
    std::unique_ptr<host::App> app;
    std::shared_ptr<platform::RecordingOpener> opener = std::make_shared<platform::RecordingOpener>();
    std::shared_ptr<platform::Opener> previous_opener;
};

// The system calls would end a path at its NUL and act on another file than
// the checks saw ("evil.sh" for "evil.sh\0.pdf"): every command that takes
// a path refuses it where the argument is read, before its body runs.
TEST_F(PathArguments, a_nul_inside_a_path_is_refused_by_every_command_that_takes_one)
{
    {
        // The inner scope closes the stream, so the script is on disk before its permissions
        // change and before a command could see it.
        std::ofstream script(folder.path() / "evil.sh");
        script << "#!/bin/sh\n";
    }
    fs::permissions(folder.path() / "evil.sh", fs::perms::owner_all);
    // The NUL is added as a one-character string, because a literal such as "\0.pdf" would be
    // taken as a C string and end at once. Cut at the NUL, the path names the executable script
    // made above, so a command that let it through would find a real file.
    const std::string evil = (folder.path() / "evil.sh").string() + std::string(1, '\0') + ".pdf";
    const std::string shown = (folder.path() / "evil.sh").string() + "\\0.pdf";
    // Cut at the NUL, this is the temporary folder itself; read whole, it ends in a step up to a
    // parent.
    const std::string dir = folder.path().string() + std::string(1, '\0') + "/..";
    const std::string dir_shown = folder.path().string() + "\\0/..";
    // The explicit length of 3 keeps the NUL and the b; without it the string would be just "a".
    const std::string name = std::string("a\0b", 3);

    struct Case {
        std::string command;
        Json args;
        std::string key;
        std::string shown;
    };
    // `key` is the top-level argument the error must name. A bad path nested inside `app` is
    // therefore reported under "app", and media_open_with has two cases, one for its own path and
    // one for the app's. In git_scan only the second root is bad, which shows that the list is
    // checked beyond its first element.
    const std::vector<Case> cases = {
        { "open_document", { { "path", evil } }, "path", shown },
        { "file_info", { { "path", evil } }, "path", shown },
        { "file_hashes", { { "path", evil } }, "path", shown },
        { "file_text_stats", { { "path", evil } }, "path", shown },
        { "list_folder", { { "path", dir } }, "path", dir_shown },
        { "media_allow_file", { { "path", evil } }, "path", shown },
        { "media_players", { { "path", evil } }, "path", shown },
        { "media_open_with", { { "app", { { "name", "vlc" } } }, { "path", evil } }, "path", shown },
        { "media_open_with", { { "app", { { "name", "vlc" }, { "path", evil } } }, { "path", "/x" } }, "app", shown },
        { "inspect_app", { { "path", evil } }, "path", shown },
        { "launch_app", { { "app", { { "name", "x" }, { "path", evil } } } }, "app", shown },
        { "app_status", { { "app", { { "name", "x" }, { "path", evil } } } }, "app", shown },
        { "read_ics_file", { { "path", evil } }, "path", shown },
        { "open_dropped_ics", { { "path", evil } }, "path", shown },
        { "open_ics_in_os_calendar", { { "path", evil } }, "path", shown },
        { "plugin_install_dir", { { "path", dir } }, "path", dir_shown },
        { "dir_usage_start", { { "root", dir } }, "root", dir_shown },
        { "dir_usage_children", { { "scanId", "s" }, { "path", dir } }, "path", dir_shown },
        { "dir_usage_rescan", { { "scanId", "s" }, { "path", dir } }, "path", dir_shown },
        { "dir_usage_volume", { { "path", dir } }, "path", dir_shown },
        { "git_scan", { { "roots", Json::array({ "/tmp", dir }) }, { "fetch", false } }, "roots", dir_shown },
        { "open_path", { { "path", evil } }, "path", shown },
        { "open_target", { { "path", evil } }, "path", shown },
        { "read_text_file", { { "path", evil } }, "path", shown },
        { "store_quarantine_if_corrupt", { { "path", evil } }, "path", shown },
        { "mcp_client_config_read", { { "path", evil } }, "path", shown },
        { "mcp_client_config_write", { { "path", evil }, { "token", "t" } }, "path", shown },
        { "lan_send_file", { { "name", "n" }, { "host", "127.0.0.1" }, { "path", evil } }, "path", shown },
        { "lan_send", { { "kind", "text" }, { "name", "n" }, { "host", "127.0.0.1" }, { "filename", evil }, { "payload", "" } }, "filename",
            shown },
        { "lan_save_image", { { "filename", evil }, { "dataUrl", "data:," } }, "filename", shown },
        { "rail_menu_pick", { { "id", 1 }, { "path", Json::array({ name }) } }, "path", "a\\0b" },
        { "save_download", { { "name", name }, { "ext", "json" }, { "contents", "" } }, "name", "a\\0b" },
        { "delete_config_file", { { "name", name } }, "name", "a\\0b" },
    };
    std::set<std::string> covered;
    for (const auto& test : cases) {
        // The replace handler keeps dump from throwing if a path holds bytes that are not UTF-8.
        SCOPED_TRACE(test.command + " " + test.key + " " + test.args.dump(-1, ' ', false, Json::error_handler_t::replace));
        // A misspelt or removed command name stops the test here instead of passing as a refusal.
        ASSERT_TRUE(program_commands().find(test.command));
        EXPECT_EQ(call(test.command, test.args), failed(invalid_args(test.key, test.command, nul_detail(test.shown))));
        covered.insert(test.command);
    }
    // Several of these commands could hand a path to the opener; an empty record shows that none
    // of the calls above got that far.
    EXPECT_TRUE(opener->requests().empty());
    for (const auto& command : commands_reading_paths())
        EXPECT_TRUE(covered.contains(command)) << command << " reads a path and has no case here";
}

} // namespace
} // namespace cmd
