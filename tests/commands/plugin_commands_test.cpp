#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "../widgets/plugin_packages.h"
#include "base/build_flags.h"
#include "commands/command.h"
#include "platform/digests.h"
#include "recorded_call.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace cmd {
namespace {

namespace fs = std::filesystem;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

class PluginCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::IS_DEV_BUILD.store(true);
        app = test_support::test_app({ .context = test_support::context_of("com.quorvantel.trovane.dev") });
        ASSERT_TRUE(app);
    }
    void TearDown() override
    {
        if (app)
            app->cleanup();
        base::IS_DEV_BUILD.store(false);
    }

    testing::Answer call(const std::string& command, Json payload)
    {
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message)) << command;
        return recorded.wait();
    }

    shell_test::TempFolder root { "trovane-plugin-commands-" };
    shell_test::ScopedEnv appdata { "APPDATA", (root.path() / "roaming").string() };
    shell_test::ScopedEnv shipped { "TROVANE_BUNDLED_PLUGINS_DIR", (root.path() / "shipped").string() };
    std::unique_ptr<host::App> app;
};

TEST_F(PluginCommands, run_off_the_loop_where_they_touch_packages)
{
    const auto& table = program_commands();
    for (const char* name : { "bundled_plugins_list", "plugins_list" })
        EXPECT_EQ(table.find(name)->mode, RunMode::Sync) << name;
    for (const char* name : { "plugin_install_bundled", "plugin_install_dir", "plugin_uninstall" })
        EXPECT_EQ(table.find(name)->mode, RunMode::Blocking) << name;
}

TEST_F(PluginCommands, arguments_and_ids_are_refused_with_their_texts)
{
    struct Case {
        std::string command;
        Json payload;
        std::string error;
    };
    const Case cases[] = {
        { "plugin_install_bundled", Json::object(), missing_key("id", "plugin_install_bundled") },
        { "plugin_install_bundled", Json { { "id", 5 } },
            invalid_args("id", "plugin_install_bundled", "invalid type: integer `5`, expected a string") },
        { "plugin_install_dir", Json::object(), missing_key("path", "plugin_install_dir") },
        { "plugin_uninstall", Json { { "id", nullptr } }, invalid_args("id", "plugin_uninstall", "invalid type: null, expected a string") },
        { "plugin_uninstall", Json { { "id", "My-Plugin" } }, "id de plugin inválido: My-Plugin" },
        { "plugin_uninstall", Json { { "id", "" } }, "id de plugin inválido: " },
        { "plugin_install_bundled", Json { { "id", "Beta" } }, "id de plugin inválido: Beta" },
        { "plugin_install_bundled", Json { { "id", "beta" } }, "beta no está en el índice de widgets bundleados" },
        { "plugin_install_dir", Json { { "path", (root.path() / "none").string() } }, "la ruta no es una carpeta" },
    };
    for (const auto& [command, payload, error] : cases) {
        SCOPED_TRACE(command + " " + payload.dump());
        EXPECT_EQ(call(command, payload), failed(error));
    }
    EXPECT_EQ(call("plugins_list", Json::object()), ok(Json::array()));
    EXPECT_EQ(call("bundled_plugins_list", Json::object()), ok(Json::array()));
    EXPECT_EQ(call("plugin_uninstall", Json { { "id", "absent" } }), ok(nullptr));
}

TEST_F(PluginCommands, a_shipped_plugin_installs_lists_and_uninstalls_through_the_commands)
{
    auto key = plugin_test::MinisignKey::make(root.path() / "keys");
    if (!key)
        GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
    shell_test::ScopedEnv trusted("TROVANE_TEST_PUBKEY", key->public_line());
    fs::path shipped_folder = root.path() / "shipped";
    std::string package
        = plugin_test::make_zip({ { "manifest.json", plugin_test::manifest_json("beta", "1.0.0") }, { "index.js", "export default {};" } });
    plugin_test::write_file(shipped_folder / "beta.zip", package);
    key->sign(shipped_folder / "beta.zip");
    auto digest = platform::Digest::start(platform::DigestKind::Sha256);
    digest->update(package.data(), package.size());
    std::string hex;
    for (uint8_t byte : digest->finish())
        hex += fmt::format("{:02x}", byte);
    Json entry { { "id", "beta" }, { "version", "1.0.0" }, { "zip", "beta.zip" }, { "sig", "beta.zip.minisig" }, { "sha256", hex } };
    plugin_test::write_file(shipped_folder / "index.json", Json { { "plugins", Json::array({ entry }) } }.dump());

    EXPECT_EQ(call("bundled_plugins_list", Json::object()), ok(Json::array({ entry })));
    EXPECT_EQ(call("plugin_install_bundled", Json { { "id", "beta" } }), ok("beta"));
    auto listed = call("plugins_list", Json::object());
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["origin"]["channel"], "bundled");
    EXPECT_EQ(listed.value[0]["origin"]["signature"]["keyId"], "test");
    EXPECT_EQ(call("plugin_uninstall", Json { { "id", "beta" } }), ok(nullptr));
    EXPECT_EQ(call("plugins_list", Json::object()), ok(Json::array()));
}

} // namespace
} // namespace cmd
