/*
 * Drives the plugin commands from the command table through to the files they read and write:
 * refusals, listing, installing from a folder or a shipped package, and uninstalling. The fixture
 * marks the build as a development one and points the app data and shipped package folders into a
 * temporary root, so tests start with neither plugins nor an index. Tests that need a signed
 * package make a minisign key, publish its public half in an environment variable and call ship,
 * which writes the package, its signature and an index. They are skipped where minisign is
 * missing.
 */
#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "../widgets/plugin_packages.h"
#include "base/build_flags.h"
#include "commands/command.h"
#include "platform/digests.h"
#include "recorded_call.h"
#include "widgets/plugins.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cmd {
namespace {

namespace fs = std::filesystem;
using testing::failed;
using testing::invalid_args;
using testing::missing_key;
using testing::ok;
using testing::RecordedCall;

// Once `bound` has passed, keeps opening the writing end of each FIFO, so
// that a reader stuck opening one lets go: the test then fails instead of
// hanging.
class FifoRelease {
public:
    // The thread sleeps until `bound` passes or the object is destroyed, whichever comes first, so
    // a test that finishes in time never has its FIFOs touched.
    FifoRelease(std::vector<fs::path> fifos, std::chrono::seconds bound)
        : m_thread([this, fifos = std::move(fifos), bound](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            // The predicate is constantly false, so wait_for returns false both on timeout and on
            // a stop request; stop_requested is what tells the two apart.
            if (m_wake.wait_for(lock, stop, bound, [] { return false; }) || stop.stop_requested())
                return;
            m_fired = true;
            // Repeats about every 10 ms until destruction, since a reader freed from one FIFO may
            // go on to get stuck on the next.
            while (!m_wake.wait_for(lock, stop, std::chrono::milliseconds(10), [] { return false; }) && !stop.stop_requested()) {
                for (const auto& fifo : fifos) {
                    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is
                    // reading, which gives -1 and is passed over. When a reader is waiting, the
                    // open succeeds and frees it, and the close then gives it end of file.
                    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (writer >= 0)
                        ::close(writer);
                }
            }
        })
    {
    }
    bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::atomic<bool> m_fired { false };
    // Declared last so that the mutex, the condition variable and the flag exist before the thread
    // starts. It is also destroyed first: jthread asks for a stop and joins while the others are
    // still alive.
    std::jthread m_thread;
};

class PluginCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A process-wide flag, set before the app is made and cleared in TearDown after the app's
        // cleanup, so the app sees one value for its whole life.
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

    // Ships a package signed with `key` as the only entry of the shipped
    // index; answers the index entry.
    Json ship(const plugin_test::MinisignKey& key, const std::string& id, const std::vector<plugin_test::ZipEntry>& entries)
    {
        fs::path shipped_folder = root.path() / "shipped";
        std::string package = plugin_test::make_zip(entries);
        plugin_test::write_file(shipped_folder / (id + ".zip"), package);
        key.sign(shipped_folder / (id + ".zip"));
        // Hashed from the same bytes that were written to the zip, so the index entry matches the
        // file. Two digits per byte keep leading zeros: a byte of 10 becomes "0a", and the 32
        // bytes of SHA-256 make 64 characters.
        auto digest = platform::Digest::start(platform::DigestKind::Sha256);
        digest->update(package.data(), package.size());
        std::string hex;
        for (uint8_t byte : digest->finish())
            hex += fmt::format("{:02x}", byte);
        Json entry { { "id", id }, { "version", "1.0.0" }, { "zip", id + ".zip" }, { "sig", id + ".zip.minisig" }, { "sha256", hex } };
        // Replaces the whole index, so shipping again under the same id leaves one entry with the
        // new digest.
        plugin_test::write_file(shipped_folder / "index.json", Json { { "plugins", Json::array({ entry }) } }.dump());
        return entry;
    }

    // Comes first because the two variables below take their values from its path.
    shell_test::TempFolder root { "trovane-plugin-commands-" };
    shell_test::ScopedEnv appdata { "APPDATA", (root.path() / "roaming").string() };
    shell_test::ScopedEnv shipped { "TROVANE_BUNDLED_PLUGINS_DIR", (root.path() / "shipped").string() };
    std::unique_ptr<host::App> app;
};

TEST_F(PluginCommands, run_off_the_loop_where_they_touch_packages)
{
    // Reads the mode off the table without running a command, so moving one of these back onto the
    // loop fails here even if its answers stay right.
    const auto& table = program_commands();
    for (const char* name : { "bundled_plugins_list", "plugins_list", "plugin_install_bundled", "plugin_install_dir", "plugin_uninstall" })
        EXPECT_EQ(table.find(name)->mode, RunMode::Blocking) << name;
}

TEST_F(PluginCommands, arguments_and_ids_are_refused_with_their_texts)
{
    struct Case {
        std::string command;
        Json payload;
        std::string error;
    };
    // The cases go from missing key to wrong type to bad id to an id that is well formed but
    // unknown. "Beta" fails on its capital letter, while "beta" gets past the id check and fails
    // only at the index lookup.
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
    // Nothing is installed or shipped at this point: both lists answer an empty array rather than
    // an error, and uninstalling an id that isn't there succeeds.
    EXPECT_EQ(call("plugins_list", Json::object()), ok(Json::array()));
    EXPECT_EQ(call("bundled_plugins_list", Json::object()), ok(Json::array()));
    EXPECT_EQ(call("plugin_uninstall", Json { { "id", "absent" } }), ok(nullptr));
}

TEST_F(PluginCommands, plugin_files_that_are_fifos_are_passed_over_without_waiting_on_them)
{
    auto plugins = widgets::plugins_dir(*app);
    ASSERT_TRUE(plugins);
    // An ASSERT inside this lambda leaves only the lambda, not the test, though the failure is
    // still recorded.
    auto make_fifo = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    };
    // alpha has a regular manifest and only its origin record is a FIFO, so it must be listed with
    // a null origin. beta's manifest itself is a FIFO, so beta must be missing from the list.
    plugin_test::write_file(*plugins / "alpha" / "manifest.json", plugin_test::manifest_json("alpha", "1.0.0"));
    const std::vector<fs::path> fifos { *plugins / "alpha" / ".origin.json", *plugins / "beta" / "manifest.json",
        root.path() / "shipped" / "index.json", root.path() / "fifo-source" / "manifest.json" };
    for (const auto& fifo : fifos)
        make_fifo(fifo);
    // The folder is called source but the manifest says gamma; the install answers with the
    // manifest's id.
    plugin_test::write_file(root.path() / "source" / "manifest.json", plugin_test::manifest_json("gamma", "1.0.0"));
    // Has to be running before the first call below, as any of them could be the one that blocks.
    FifoRelease release(fifos, std::chrono::seconds(15));

    auto listed = call("plugins_list", Json::object());
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.value,
        Json::array({ Json {
            { "id", "alpha" }, { "manifest", Json::parse(plugin_test::manifest_json("alpha", "1.0.0")) }, { "origin", nullptr } } }));
    EXPECT_EQ(call("bundled_plugins_list", Json::object()), ok(Json::array()));
    EXPECT_EQ(call("plugin_install_dir", Json { { "path", (root.path() / "fifo-source").string() } }),
        failed("la carpeta no tiene manifest.json"));
    // The install lock was let go: the next install goes through.
    EXPECT_EQ(call("plugin_install_dir", Json { { "path", (root.path() / "source").string() } }), ok("gamma"));
    // Separates a right answer from one that came only because the FIFOs were opened from the
    // other side after 15 seconds.
    EXPECT_FALSE(release.fired()) << "a call waited on a FIFO";
}

TEST_F(PluginCommands, a_shipped_plugin_installs_lists_and_uninstalls_through_the_commands)
{
    auto key = plugin_test::MinisignKey::make(root.path() / "keys");
    if (!key)
        GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
    // Set before the install, so that the package's signature can be checked against the key made
    // for this test.
    shell_test::ScopedEnv trusted("TROVANE_TEST_PUBKEY", key->public_line());
    Json entry
        = ship(*key, "beta", { { "manifest.json", plugin_test::manifest_json("beta", "1.0.0") }, { "index.js", "export default {};" } });

    EXPECT_EQ(call("bundled_plugins_list", Json::object()), ok(Json::array({ entry })));
    EXPECT_EQ(call("plugin_install_bundled", Json { { "id", "beta" } }), ok("beta"));
    auto listed = call("plugins_list", Json::object());
    ASSERT_TRUE(listed.ok);
    // An ASSERT rather than an EXPECT, because the lines below index element 0.
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["origin"]["channel"], "bundled");
    EXPECT_EQ(listed.value[0]["origin"]["signature"]["keyId"], "test");
    EXPECT_EQ(call("plugin_uninstall", Json { { "id", "beta" } }), ok(nullptr));
    EXPECT_EQ(call("plugins_list", Json::object()), ok(Json::array()));
}

// A folder in the package where the origin record's temporary file goes
// makes the record fail; the plugin is installed all the same.
TEST_F(PluginCommands, an_origin_record_that_cannot_be_written_leaves_the_install_standing)
{
    auto key = plugin_test::MinisignKey::make(root.path() / "keys");
    if (!key)
        GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
    shell_test::ScopedEnv trusted("TROVANE_TEST_PUBKEY", key->public_line());
    // The name ending in a slash unpacks to a folder, and `keep` makes it non-empty. Opening that
    // name for writing fails, and so would removing it as a single file or empty folder.
    ship(*key, "beta",
        { { "manifest.json", plugin_test::manifest_json("beta", "1.0.0") }, { ".origin.json.tmp/", "" },
            { ".origin.json.tmp/keep", "x" } });

    // Must exist before the call whose log lines it is to catch.
    test_support::LogCapture log;
    EXPECT_EQ(call("plugin_install_bundled", Json { { "id", "beta" } }), ok("beta"));
    auto listed = call("plugins_list", Json::object());
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["id"], "beta");
    // The plugin still appears in the list; only its origin is null, the same as for a plugin that
    // has no readable record.
    EXPECT_EQ(listed.value[0]["origin"], nullptr);
    EXPECT_TRUE(log.contains("no se pudo escribir .origin.json")) << "the failed record was not logged";
}

// Entry names are read as stored: UTF-8, else code page 437, and a name
// holding a control character is refused either way.
TEST_F(PluginCommands, entry_names_are_decoded_as_stored_and_control_characters_refused)
{
    auto key = plugin_test::MinisignKey::make(root.path() / "keys");
    if (!key)
        GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
    shell_test::ScopedEnv trusted("TROVANE_TEST_PUBKEY", key->public_line());
    auto plugins = widgets::plugins_dir(*app);
    ASSERT_TRUE(plugins);
    struct Case {
        std::string name;
        bool utf8_name;
        std::string error; // empty: installed
        std::string unpacked;
    };
    // The control character is joined on separately because a hex escape takes in all hex digits
    // that follow: "\x01b.js" would be read as the single character 0x1b and then ".js".
    const std::string start_of_heading = std::string("a") + '\x01' + "b.js";
    const std::string unit_separator = std::string("lib/a") + '\x1f' + "b.js";
    // The two accented cases reach the same file name by different routes: byte 0x82 is é in code
    // page 437 and is unpacked as the UTF-8 pair c3 a9, while the flagged name already holds that
    // pair and is kept.
    const Case cases[] = {
        { start_of_heading, false, "entrada de zip con ruta insegura: " + start_of_heading, "" },
        // libzip refuses the archive itself when a name it is told is UTF-8 holds a control character.
        { start_of_heading, true, "zip inválido: Zip archive inconsistent", "" },
        { unit_separator, false, "entrada de zip con ruta insegura: " + unit_separator, "" },
        { "caf\x82.js", false, "", "caf\xc3\xa9.js" },
        { "caf\xc3\xa9.js", true, "", "caf\xc3\xa9.js" },
    };
    for (const auto& [name, utf8_name, error, unpacked] : cases) {
        SCOPED_TRACE(name);
        ship(*key, "beta", { { "manifest.json", plugin_test::manifest_json("beta", "1.0.0") }, { name, "x", {}, {}, utf8_name } });
        auto answer = call("plugin_install_bundled", Json { { "id", "beta" } });
        if (!error.empty()) {
            EXPECT_EQ(answer, failed(error));
            continue;
        }
        EXPECT_EQ(answer, ok("beta"));
        EXPECT_TRUE(fs::is_regular_file(*plugins / "beta" / unpacked));
        // Clears the ground for the next case. The last two unpack to the same path, so a file
        // left by the first would hide a failure of the second.
        EXPECT_EQ(call("plugin_uninstall", Json { { "id", "beta" } }), ok(nullptr));
    }
}

} // namespace
} // namespace cmd
