#include "../commands/recorded_call.h"
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "config/profiles.h"
#include "platform/opener.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace cmd {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;
using Request = platform::RecordingOpener::Request;

constexpr const char* CONFIG_COMMANDS_IDENTIFIER = "com.example.config-commands";

class ConfigCommandAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.context = test_support::context_of(CONFIG_COMMANDS_IDENTIFIER);
        options.monitors = std::nullopt;
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built.has_value()) << (built ? "" : built.error());
        app = std::move(*built);
        previous_opener = platform::set_opener(opener);
        // Before any announcement the default profile's stores are in the configuration folder.
        config::ANNOUNCED_PROFILE.clear();
    }
    void TearDown() override
    {
        platform::set_opener(previous_opener);
        app->cleanup();
    }

    // Runs one command of the program's table and waits for its answer.
    Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message)) << command;
        return recorded.wait();
    }

    shell_test::TempFolder folders;
    shell_test::ScopedEnv roaming { "APPDATA", (folders.path() / "roaming").string() };
    shell_test::ScopedEnv home { "HOME", (folders.path() / "home").string() };
    fs::path config_folder = folders.path() / "roaming" / CONFIG_COMMANDS_IDENTIFIER / "config";
    std::shared_ptr<platform::RecordingOpener> opener = std::make_shared<platform::RecordingOpener>();
    std::shared_ptr<platform::Opener> previous_opener;
    std::unique_ptr<host::App> app;
};

TEST_F(ConfigCommandAnswers, arguments_are_read_in_order_before_any_work)
{
    struct Case {
        std::string command;
        Json payload;
        Answer answer;
    };
    const std::vector<Case> cases = {
        { "rename_config_file", { { "newName", "b" } }, failed(missing_key("oldName", "rename_config_file")) },
        { "rename_config_file", { { "oldName", "a" }, { "newName", 5 } },
            failed(invalid_args("newName", "rename_config_file", "invalid type: integer `5`, expected a string")) },
        { "delete_config_file", Json::object(), failed(missing_key("name", "delete_config_file")) },
        { "reveal_config_dir", { { "which", nullptr } },
            failed(invalid_args("which", "reveal_config_dir", "invalid type: null, expected a string")) },
        { "open_path", { { "path", true } }, failed(invalid_args("path", "open_path", "invalid type: boolean `true`, expected a string")) },
        { "save_csv", { { "name", "x" } }, failed(missing_key("contents", "save_csv")) },
        { "save_download", { { "name", "x" }, { "contents", "y" } }, failed(missing_key("ext", "save_download")) },
        { "open_target", Json::object(), failed(missing_key("path", "open_target")) },
        { "read_text_file", { { "path", 1.5 } },
            failed(invalid_args("path", "read_text_file", "invalid type: floating point `1.5`, expected a string")) },
        { "store_quarantine_if_corrupt", Json::object(), failed(missing_key("path", "store_quarantine_if_corrupt")) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command + " " + test.payload.dump());
        EXPECT_EQ(call(test.command, test.payload), test.answer);
    }
    EXPECT_TRUE(opener->requests().empty());
    EXPECT_FALSE(fs::exists(folders.path() / "home" / "Downloads"));
}

TEST_F(ConfigCommandAnswers, each_command_answers_its_work)
{
    fs::create_directories(config_folder);
    shell_test::write_file(config_folder / "tasks.json", "{\"data\":");
    shell_test::write_file(config_folder / "notes.a.json", "{\"data\":{}}");
    std::string notes = (folders.path() / "home" / "notas.txt").string();
    fs::create_directories(folders.path() / "home");
    shell_test::write_file(notes, "hola");
    std::string downloads = (folders.path() / "home" / "Downloads").string();
    struct Case {
        std::string command;
        Json payload;
        Answer answer;
    };
    const std::vector<Case> cases = {
        { "reveal_config_dir", { { "which", "icloud" } }, failed("El backup en iCloud es solo para macOS.") },
        { "reveal_config_dir", { { "which", "local" } }, ok(nullptr) },
        { "open_path", { { "path", "~/notas.txt" } }, ok(nullptr) },
        { "open_path", { { "path", "  " } }, failed("Ruta vacía.") },
        { "open_target", { { "path", "~" } }, ok(nullptr) },
        { "read_text_file", { { "path", "~/notas.txt" } }, ok("hola") },
        { "save_csv", { { "name", "  " }, { "contents", "a,b" } }, ok(downloads + "/nota.csv") },
        { "save_csv", { { "name", "  " }, { "contents", "a,b" } }, ok(downloads + "/nota (1).csv") },
        { "save_download", { { "name", "r" }, { "ext", ".TXT" }, { "contents", "" } }, ok(downloads + "/r.txt") },
        // Cut at the NUL the name would reach the damaged file: refused where the argument is read.
        { "store_quarantine_if_corrupt", { { "path", std::string("config/tasks.json\0.x", 20) } },
            failed(invalid_args("path", "store_quarantine_if_corrupt",
                "invalid value: string \"config/tasks.json\\0.x\", expected a string without NUL characters")) },
        { "store_quarantine_if_corrupt", { { "path", "config/tasks.json" } }, ok(true) },
        { "store_quarantine_if_corrupt", { { "path", "config/notes.a.json" } }, ok(false) },
        { "store_quarantine_if_corrupt", { { "path", "../x.json" } }, failed("ruta de store inválida") },
        { "rename_config_file", { { "oldName", "notes.a" }, { "newName", "notes.a.trash" } }, ok(nullptr) },
        { "rename_config_file", { { "oldName", "notes.a.trash" }, { "newName", "../notes" } },
            failed("Nombre de config inválido: ../notes") },
        { "delete_config_file", { { "name", "notes.a.trash" } }, ok(nullptr) },
        { "delete_config_file", { { "name", "a/b" } }, failed("Nombre de config inválido: a/b") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command + " " + test.payload.dump());
        EXPECT_EQ(call(test.command, test.payload), test.answer);
    }
    std::string home_folder = (folders.path() / "home").string();
    EXPECT_EQ(opener->requests(),
        (std::vector<Request> { { "reveal-folder", config_folder.string() }, { "reveal-item", notes }, { "open", home_folder } }));
    EXPECT_FALSE(fs::exists(config_folder / "notes.a.json"));
    EXPECT_FALSE(fs::exists(config_folder / "notes.a.trash.json"));
}

TEST_F(ConfigCommandAnswers, reveal_config_dir_needs_the_folder_to_exist)
{
    EXPECT_EQ(call("reveal_config_dir", { { "which", "local" } }), failed("La carpeta todavía no existe."));
    EXPECT_TRUE(opener->requests().empty());
}

} // namespace
} // namespace cmd
