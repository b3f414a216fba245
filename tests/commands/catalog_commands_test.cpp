/*
 * Checks the catalog and plugin commands end to end through the program's own command table. A
 * fixture points the environment at a temporary folder, builds an app there and swaps the system
 * opener for a recording one, so a test can see what would have been opened. Commands then go
 * through dispatch_command, and the test blocks until the recorded answer arrives.
 */
#include "../shell/test_folders.h"
#include "../support/test_app.h"
#include "commands/command.h"
#include "platform/opener.h"
#include "recorded_call.h"
#include "widgets/catalog.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

class CatalogCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = test_support::test_app({});
        ASSERT_TRUE(app);
        // set_opener hands back the opener it replaces. It is kept because the setting outlives
        // this fixture and TearDown has to put it back.
        previous_opener = platform::set_opener(opener);
    }
    void TearDown() override
    {
        platform::set_opener(previous_opener);
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so app can still be null
        // here.
        if (app)
            app->cleanup();
    }

    testing::Answer call(const std::string& command, Json payload)
    {
        // The payload is moved into the recorded call, which also carries the app the command body
        // works on.
        RecordedCall recorded(command, std::move(payload), app.get());
        EXPECT_TRUE(dispatch_command(program_commands(), recorded.message)) << command;
        return recorded.wait();
    }

    // Declaration order matters: root must exist before appdata reads its path, and both variables
    // are set before SetUp builds the app. Destruction runs the other way, so the app goes first
    // and the folder last.
    shell_test::TempFolder root { "trovane-catalog-commands-" };
    shell_test::ScopedEnv appdata { "APPDATA", (root.path() / "roaming").string() };
    // Nowhere to fetch from: the official fetch fails without any traffic.
    shell_test::ScopedEnv catalog { "TROVANE_CATALOG_URL", "no address" };
    std::shared_ptr<platform::RecordingOpener> opener = std::make_shared<platform::RecordingOpener>();
    std::shared_ptr<platform::Opener> previous_opener;
    std::unique_ptr<host::App> app;
};

TEST_F(CatalogCommands, run_where_they_wait_and_answer_the_official_document_or_its_stand_in)
{
    const auto& table = program_commands();
    for (const char* name : { "fetch_catalog", "fetch_catalog_remote" })
        EXPECT_EQ(table.find(name)->mode, RunMode::Later) << name;
    EXPECT_EQ(table.find("fetch_catalog_bundled")->mode, RunMode::Sync);
    // The opener waits for its helper's verdict.
    for (const char* name : { "fetch_catalog_url", "fetch_catalog_media", "plugin_install", "open_install_url" })
        EXPECT_EQ(table.find(name)->mode, RunMode::Blocking) << name;

    // With the fetch failing, the remote command answers null, while fetch_catalog falls back to
    // the same built-in document that fetch_catalog_bundled gives.
    EXPECT_EQ(call("fetch_catalog_remote", Json::object()), ok(nullptr));
    EXPECT_EQ(call("fetch_catalog", Json::object()), ok(widgets::builtin_catalog_json()));
    EXPECT_EQ(call("fetch_catalog_bundled", Json::object()), ok(widgets::builtin_catalog_json()));
    // A file: or gopher: address is answered with null, not with an error.
    EXPECT_EQ(call("fetch_catalog_url", Json { { "url", "file:///etc/passwd" } }), ok(nullptr));
    EXPECT_EQ(call("fetch_catalog_media", Json { { "url", "gopher://x" } }), ok(nullptr));
}

TEST_F(CatalogCommands, arguments_are_read_in_order_before_any_work)
{
    struct Case {
        std::string command;
        Json payload;
        std::string error;
    };
    const Json full { { "url", "https://127.0.0.1:9/p.zip" }, { "sha256", "00" }, { "sig", "s" }, { "expectedId", "beta" },
        { "expectedVersion", "1.0.0" } };
    // Copies the full payload and drops one key, so the error can be about nothing but that key.
    auto without = [&](const char* key) {
        Json payload = full;
        payload.erase(key);
        return payload;
    };
    // The empty plugin_install payload lacks five keys yet the error names url, which shows that
    // url is read first. The last case has a well-formed argument and fails on the address itself,
    // because it is http.
    const Case cases[] = {
        { "fetch_catalog_url", Json::object(), missing_key("url", "fetch_catalog_url") },
        { "fetch_catalog_media", Json { { "url", 5 } },
            invalid_args("url", "fetch_catalog_media", "invalid type: integer `5`, expected a string") },
        { "open_install_url", Json::object(), missing_key("url", "open_install_url") },
        { "plugin_install", Json::object(), missing_key("url", "plugin_install") },
        { "plugin_install", without("sig"), missing_key("sig", "plugin_install") },
        { "plugin_install", without("expectedVersion"), missing_key("expectedVersion", "plugin_install") },
        { "open_install_url", Json { { "url", "http://keepassxc.org/" } }, std::string(widgets::INSTALLER_URL_TEXT) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command + " " + test.payload.dump());
        EXPECT_EQ(call(test.command, test.payload), failed(test.error));
    }
    // This must come before the successful call below, which adds the one request counted there.
    EXPECT_TRUE(opener->requests().empty());
    EXPECT_EQ(call("open_install_url", Json { { "url", "https://keepassxc.org/download/" } }), ok(nullptr));
    ASSERT_EQ(opener->requests().size(), 1u);
    EXPECT_EQ(opener->requests()[0].target, "https://keepassxc.org/download/");
}

} // namespace
} // namespace cmd
