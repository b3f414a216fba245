#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "commands/grants.h"
#include "config/folders.h"
#include "config/secrets.h"
#include "recorded_call.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

class RemoteCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app({});
        ASSERT_TRUE(app);
        auto store = secrets;
        app->state().get<config::CredentialLayer>()->use_opener(
            [store]() -> tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> { return store; });
    }
    void TearDown() override { app->cleanup(); }

    Answer call(std::string name, Json payload)
    {
        RecordedCall recorded(name, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message));
        return recorded.wait();
    }

    shell_test::TempFolder root { "trovane-remote-commands-" };
    shell_test::ScopedEnv appdata { "APPDATA", (root.path() / "roaming").string() };
    std::shared_ptr<platform::MemoryCredentialStore> secrets = std::make_shared<platform::MemoryCredentialStore>();
    std::unique_ptr<host::App> app;
};

TEST_F(RemoteCommands, arguments_are_checked_before_any_work)
{
    struct Case {
        std::string command;
        Json payload;
        Answer answer;
    };
    const Case cases[] = {
        { "remote_devices", Json { { "scanMs", -1 } },
            failed(invalid_args("scanMs", "remote_devices", "invalid value: integer `-1`, expected u64")) },
        { "remote_devices", Json { { "scanMs", 2.5 } },
            failed(invalid_args("scanMs", "remote_devices", "invalid type: floating point `2.5`, expected u64")) },
        { "remote_devices", Json { { "scanMs", "0" } },
            failed(invalid_args("scanMs", "remote_devices", "invalid type: string \"0\", expected u64")) },
        { "remote_devices", Json { { "scanMs", 0 } }, ok(Json::array()) },
        { "remote_send", Json { { "id", "nope" }, { "command", "Up" } }, failed("Comando desconocido: «Up».") },
        { "remote_send", Json { { "id", "nope" }, { "command", "up" } }, failed("Esa tele no está emparejada.") },
        { "remote_status", Json { { "id", "nope" } }, failed("Esa tele no está emparejada.") },
        { "remote_pair_cancel", Json { { "pairingId", "0000000000000000" } }, ok(nullptr) },
        { "remote_pair_cancel", Json::object(), failed(missing_key("pairingId", "remote_pair_cancel")) },
        { "remote_pair_finish", Json { { "pairingId", "x" }, { "pin", "1234" } },
            failed("Ese emparejamiento ya no está en curso: empezá de nuevo.") },
        { "remote_pair_start", Json { { "target", "Sala" } }, failed("No encuentro esa tele en la red: volvé a buscar.") },
        { "remote_forget", Json { { "id", 3 } },
            failed(invalid_args("id", "remote_forget", "invalid type: integer `3`, expected a string")) },
        { "remote_forget", Json { { "id", "nope" } }, ok(nullptr) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.payload.dump());
        EXPECT_EQ(call(c.command, c.payload), c.answer);
    }
}

// The TVs are driven only from the windows that host widgets and plugins.
TEST(RemoteCommandGrants, only_windows_that_host_plugins_may_drive_tvs)
{
    for (auto label : { "main", "settings", "catalog", "widget-remote", "detached-remote", "private-remote" })
        EXPECT_TRUE(command_granted("remote_send", label)) << label;
    for (auto label : { "alert", "float-1", "sticky-note-1", "overlay-remote", "rail-menu", "crash", "elsewhere" }) {
        for (auto command : { "remote_send", "remote_pair_start", "remote_forget", "remote_devices" })
            EXPECT_FALSE(command_granted(command, label)) << label << " " << command;
    }
}

TEST_F(RemoteCommands, the_data_reset_takes_the_tv_credentials_with_the_file)
{
    auto folder = *config::app_dir(*app);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "remote-devices.json") << R"([{"id":"5C:8D","name":"Sala","model":null,"address":"10.0.0.5:49153"}])";
    ASSERT_TRUE(secrets->write({ config::credential_service_name(), "remote.appletv.5C8D" }, "{}"));
    ASSERT_TRUE(secrets->write({ "other.service", "remote.appletv.5C8D" }, "{}"));
    EXPECT_EQ(call("reset_all_data", Json::object()), ok(nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder / "remote-devices.json"));
    auto left = secrets->contents();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first.first, "other.service");
}

} // namespace
} // namespace cmd
