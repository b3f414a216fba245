#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "base/build_flags.h"
#include "host/app.h"
#include "platform/digests.h"
#include "platform/minisign.h"
#include "platform/run_program.h"
#include "updater/updater.h"
#include "web/http.h"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>

// A namespace of its own: the unity batches join test files.
namespace update_peer_test {

namespace fs = std::filesystem;
using host::Json;
using shell_test::ScopedEnv;
using shell_test::TempFolder;

// The scripted peer of tests/peers/http_peer.py, started by with-http-peer.sh.
struct Peer {
    std::string https;
    std::string ca;
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + https + path; }
};

std::optional<Peer> peer_from_environment()
{
    const char* https = std::getenv("TROVANE_HTTPS_PEER");
    const char* ca = std::getenv("TROVANE_TEST_CA");
    if (!https || !ca || !*https || !*ca)
        return std::nullopt;
    return Peer { https, ca };
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, perms);
}

// Every file's path, mode and bytes, hashed: the installed tree before and after.
std::string tree_hash(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        auto relative = fs::relative(entry.path(), root).string();
        entries[relative] = fmt::format("{:o}:{}", static_cast<unsigned>(entry.status().permissions()),
            entry.is_regular_file() ? read_file(entry.path()) : std::string());
    }
    auto digest = platform::Digest::start(platform::DigestKind::Sha256);
    for (const auto& [path, content] : entries) {
        digest->update(path.data(), path.size());
        digest->update(content.data(), content.size());
    }
    std::string hex;
    for (uint8_t byte : digest->finish())
        hex += fmt::format("{:02x}", byte);
    return hex;
}

// A program that answers --version as the given release.
std::string program_script(const std::string& version)
{
    return fmt::format("#!/bin/sh\nif [ \"$1\" = --version ]; then echo \"trovane {}\"; exit 0; fi\necho \"$@\"\n", version);
}

const fs::perms EXECUTABLE = fs::perms::owner_all;

// A minisign key pair made by the real minisign.
struct Key {
    fs::path secret;
    std::string public_line;
};

std::optional<Key> make_key(const fs::path& folder)
{
    fs::create_directories(folder);
    auto run
        = platform::run_program({ "minisign", "-G", "-W", "-f", "-p", (folder / "k.pub").string(), "-s", (folder / "k.key").string() }, {});
    if (!run || run->exit_code != 0)
        return std::nullopt;
    std::istringstream lines(read_file(folder / "k.pub"));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    return Key { folder / "k.key", line };
}

// The Base64 of the ".minisig" file, as a release manifest carries it.
std::string sign(const Key& key, const fs::path& file, const std::string& trusted_comment)
{
    auto run = platform::run_program(
        { "minisign", "-S", "-s", key.secret.string(), "-m", file.string(), "-x", file.string() + ".minisig", "-t", trusted_comment }, {});
    if (!run || run->exit_code != 0)
        return {};
    return platform::encode_base64(read_file(file.string() + ".minisig"));
}

// A gzip tarball of a tree whose program is `version`, with `filler` bytes more.
fs::path make_package(const fs::path& folder, const std::string& version, size_t filler = 0)
{
    fs::path tree = folder / ("tree-" + version + "-" + std::to_string(filler));
    write_file(tree / "bin" / "trovane", program_script(version), EXECUTABLE);
    write_file(tree / "share" / "trovane" / "notes.txt", "release " + version + "\n");
    if (filler > 0) {
        // Bytes gzip cannot shrink, so the package stays that large.
        std::mt19937 random(7);
        std::string noise(filler, '\0');
        for (auto& byte : noise)
            byte = static_cast<char>(random());
        write_file(tree / "share" / "trovane" / "noise.bin", noise);
    }
    fs::path package = folder / ("package-" + version + "-" + std::to_string(filler) + ".tar.gz");
    auto run = platform::run_program({ "tar", "-czf", package.string(), "-C", tree.string(), "." }, {});
    EXPECT_TRUE(run && run->exit_code == 0);
    return package;
}

tl::expected<void, std::string> put_document(const Peer& peer, const std::string& name, const std::string& bytes)
{
    web::ClientSettings settings { std::chrono::seconds(30), {}, peer.ca };
    auto answer = web::send_request("PUT", peer.url("/doc/" + name), {}, bytes, settings);
    if (!answer)
        return tl::unexpected(answer.error());
    return {};
}

// The headers of the peer's last GET of a document, lower-cased names.
std::map<std::string, std::string> fetched_headers(const Peer& peer, const std::string& name)
{
    web::ClientSettings settings { std::chrono::seconds(30), {}, peer.ca };
    std::map<std::string, std::string> headers;
    auto answer = web::send_request("GET", peer.url("/seen/" + name), {}, std::nullopt, settings);
    if (!answer)
        return headers;
    auto seen = Json::parse(answer->body, nullptr, false);
    if (!seen.is_array())
        return headers;
    for (const auto& pair : seen) {
        std::string key = pair[0];
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        headers[key] = pair[1];
    }
    return headers;
}

struct Relaunched {
    std::vector<std::string> argv;
    std::string version_output;
};

class UpdatePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto found = peer_from_environment();
        if (!found)
            GTEST_SKIP() << "needs the scripted HTTPS peer: run under tests/web/with-http-peer.sh (ctest's updater_http_peer does)";
        peer = *found;
        auto made = make_key(root.path() / "keys");
        auto other = make_key(root.path() / "other-keys");
        if (!made || !other)
            GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
        key = *made;
        other_key = *other;
        installed = root.path() / "installed" / "trovane";
        write_file(installed / "bin" / "trovane", program_script("0.309.0"), EXECUTABLE);
        write_file(installed / "share" / "trovane" / "notes.txt", "release 0.309.0\n");
    }

    std::unique_ptr<host::App> make_app(const std::string& endpoint, const std::string& running_version = "0.309.0")
    {
        env.clear();
        env.push_back(std::make_unique<ScopedEnv>("TROVANE_TEST_UPDATE_ENDPOINT", endpoint));
        env.push_back(std::make_unique<ScopedEnv>("TROVANE_TEST_CA", peer.ca));
        env.push_back(std::make_unique<ScopedEnv>("TROVANE_TEST_PUBKEY", key.public_line));
        env.push_back(std::make_unique<ScopedEnv>("TROVANE_TEST_INSTALL_ROOT", installed.string()));
        env.push_back(std::make_unique<ScopedEnv>("TROVANE_REQUIRED_NAG_MS", "1000"));
        test_support::TestAppOptions options;
        options.context = test_support::context_of("com.quorvantel.trovane.dev");
        options.context.identity.version = running_version;
        options.args = { "trovane", "--autostart", "qv-trovane://open?x=1; rm -rf ~", "/tmp/a b.ics" };
        options.runtime_threads = 2;
        auto app = test_support::test_app(std::move(options));
        if (!app)
            return nullptr;
        auto& hooks = updater::updater_state(*app).hooks;
        hooks.relaunch = [this](const fs::path& program, const std::vector<std::string>& argv) {
            auto answered = platform::run_program({ program.string(), "--version" }, {});
            relaunched.set_value({ argv, answered ? answered->out : std::string() });
            return std::string("relaunched");
        };
        hooks.ask = [this](host::App&, const std::string& message, const std::string&, const std::string&, platform::MessageKind) {
            std::lock_guard lock(dialog_lock);
            dialogs.push_back(message);
            // The reminder is accepted; the failure dialog is closed.
            return message.starts_with("Required update");
        };
        hooks.rebuild_tray_menu = [](host::App&) {};
        return app;
    }

    // Publishes a manifest of `version` for the package, signed as given.
    void publish(const std::string& version, const fs::path& package, const std::string& signature)
    {
        ASSERT_TRUE(put_document(peer, "pkg", read_file(package)));
        Json manifest = { { "version", version }, { "pub_date", "2026-12-01T10:00:00Z" },
            { "platforms", { { "linux-x86_64-tarball", { { "url", peer.url("/doc/pkg") }, { "signature", signature } } } } } };
        ASSERT_TRUE(put_document(peer, "latest.json", manifest.dump()));
    }

    // The install task, which must end in the failure dialog starting with
    // `expected`, or with no dialog and "no longer applies" when it is empty.
    void run_refused_install(host::App& app, test_support::LogCapture& log, const std::string& expected)
    {
        dialogs.clear();
        updater::update_install_task(app);
        if (expected.empty()) {
            EXPECT_TRUE(dialogs.empty());
            EXPECT_TRUE(log.contains("updater: el pedido ya no aplica (al día)"));
        } else {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_TRUE(dialogs[0].starts_with(expected)) << dialogs[0];
        }
    }

    TempFolder root { "trovane-update-peer-" };
    Peer peer;
    Key key;
    Key other_key;
    fs::path installed;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::promise<Relaunched> relaunched;
    std::mutex dialog_lock;
    std::vector<std::string> dialogs;
};

TEST_F(UpdatePeer, check_offer_reminder_download_install_and_relaunch_end_on_the_new_version)
{
    bool dev = base::IS_DEV_BUILD.exchange(true);
    fs::path package = make_package(root.path(), "0.310.0");
    publish("0.310.0", package, sign(key, package, "trovane\tversion:0.310.0"));
    auto app = make_app(peer.url("/doc/latest.json"));
    ASSERT_TRUE(app);

    // The check the page makes, then its report of a mandatory offer.
    auto outcome = updater::check_for_update(*app);
    ASSERT_TRUE(std::holds_alternative<updater::OfferedUpdate>(outcome)) << std::get<updater::CheckFailed>(outcome).text;
    EXPECT_EQ(std::get<updater::OfferedUpdate>(outcome).version, "0.310.0");
    updater::set_pending_update(*app, "0.310.0", true, 0, 0);

    // The reminder comes after a second, is accepted, and the install runs.
    auto done = relaunched.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    Relaunched seen = done.get();
    EXPECT_EQ(seen.version_output, "trovane 0.310.0\n");
    EXPECT_EQ(seen.argv,
        (std::vector<std::string> {
            (installed / "bin" / "trovane").string(), "--autostart", "qv-trovane://open?x=1; rm -rf ~", "/tmp/a b.ics" }));
    EXPECT_EQ(read_file(installed / "share" / "trovane" / "notes.txt"), "release 0.310.0\n");
    // The package is asked for as bytes, by the same agent as the check.
    auto check = fetched_headers(peer, "latest.json");
    auto download = fetched_headers(peer, "pkg");
    EXPECT_EQ(check["user-agent"], "trovane-updater/0.309.0");
    EXPECT_EQ(download["user-agent"], check["user-agent"]);
    EXPECT_EQ(download["accept"], "application/octet-stream");
    // Nothing of the download or the old tree is left beside the tree.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(installed.parent_path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string> { "trovane" });
    updater::set_pending_update(*app, std::nullopt, false, 0, 0);
    app->cleanup();
    base::IS_DEV_BUILD = dev;
}

TEST_F(UpdatePeer, a_faulty_release_stops_with_its_text_and_leaves_the_installed_tree_alone)
{
    struct Case {
        const char* name;
        std::string manifest_version;
        std::string signed_comment;
        enum { Good, Tampered, OtherKey, Oversized, DeadEndpoint } kind;
        std::string expected;
    };
    const Case cases[] = {
        { "tampered byte", "0.310.0", "trovane\tversion:0.310.0", Case::Tampered, "Couldn't update: The signature verification failed" },
        { "wrong key", "0.310.0", "trovane\tversion:0.310.0", Case::OtherKey,
            "Couldn't update: The signature was created with a different key than the one provided" },
        { "version mismatch", "0.310.0", "trovane\tversion:0.311.0", Case::Good,
            "Couldn't update: The update was signed for version 0.311.0 but the update endpoint announced version 0.310.0." },
        { "no version in the signature", "0.310.0", "trovane 0.310.0", Case::Good,
            "Couldn't update: The update signature does not name the version it was signed for" },
        { "older version", "0.308.0", "trovane\tversion:0.308.0", Case::Good, "" },
        { "oversized package", "0.310.0", "trovane\tversion:0.310.0", Case::Oversized,
            "Couldn't update: the update package is larger than the size cap" },
        { "dead endpoint", "0.310.0", "trovane\tversion:0.310.0", Case::DeadEndpoint, "Couldn't update: " },
    };
    std::string before = tree_hash(installed);
    int serial = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        test_support::LogCapture log;
        fs::path package
            = make_package(root.path() / std::to_string(serial++), each.manifest_version, each.kind == Case::Oversized ? 200'000 : 0);
        std::string signature = sign(each.kind == Case::OtherKey ? other_key : key, package, each.signed_comment);
        if (each.kind == Case::Tampered) {
            std::string bytes = read_file(package);
            bytes[bytes.size() / 2] ^= 0x01;
            write_file(package, bytes);
        }
        publish(each.manifest_version, package, signature);
        // A port nothing listens on: the peer's own, closed again.
        std::string endpoint = each.kind == Case::DeadEndpoint ? "https://127.0.0.1:9/latest.json" : peer.url("/doc/latest.json");
        auto app = make_app(endpoint);
        ASSERT_TRUE(app);
        if (each.kind == Case::Oversized)
            updater::updater_state(*app).hooks.package_cap = 100'000;
        run_refused_install(*app, log, each.expected);
        EXPECT_EQ(updater::install_state(*app), updater::INSTALL_IDLE);
        EXPECT_EQ(tree_hash(installed), before);
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(installed.parent_path()))
            beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string> { "trovane" });
        app->cleanup();
    }
}

// The release `make dist` makes of the release tree (scripts/make-release),
// signed with the test's key and served as published: a tampered tarball and
// an offer older than the running copy leave the installed tree alone; an
// older running copy installs it and relaunches into the release's program.
TEST_F(UpdatePeer, the_release_of_the_release_tree_is_refused_tampered_or_older_and_installed_when_newer)
{
    const char* tree_variable = std::getenv("TROVANE_RELEASE_TREE");
    fs::path tree = tree_variable ? tree_variable : "";
    if (tree.empty() || !fs::exists(tree / "trovane"))
        GTEST_SKIP() << "needs the release tree (make build), named by TROVANE_RELEASE_TREE";
    auto said = platform::run_program({ (tree / "trovane").string(), "--version" }, {});
    ASSERT_TRUE(said && said->exit_code == 0);
    std::string version = said->out.substr(said->out.rfind(' ') + 1);
    version.erase(version.find_last_not_of('\n') + 1);

    fs::path out = root.path() / "dist";
    auto made = platform::run_program(
        { (fs::path(TROVANE_SOURCE_DIR) / "scripts" / "make-release").string(), "--tree", tree.string(), "--version", version, "--key",
            key.secret.string(), "--pubkey", key.public_line, "--url", peer.url("/doc"), "--notes", "Fixes.", "--out", out.string() },
        { .limit = std::chrono::minutes(2) });
    ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->err : made.error());

    // The manifest: the version, the notes, the date, both platform keys.
    const std::string name = "trovane-" + version + "-linux-x86_64.tar.gz";
    Json manifest = Json::parse(read_file(out / "latest.json"));
    EXPECT_EQ(manifest["version"], version);
    EXPECT_EQ(manifest["notes"], "Fixes.");
    EXPECT_TRUE(manifest["pub_date"].is_string());
    for (const char* platform_key : { "linux-x86_64-tarball", "linux-x86_64" }) {
        EXPECT_EQ(manifest["platforms"][platform_key]["url"], peer.url("/doc/" + name)) << platform_key;
        EXPECT_EQ(manifest["platforms"][platform_key]["signature"], platform::encode_base64(read_file(out / (name + ".minisig"))));
    }
    ASSERT_TRUE(put_document(peer, "latest.json", manifest.dump()));
    const std::string tarball = read_file(out / name);

    std::string before = tree_hash(installed);
    struct Case {
        const char* name;
        std::string running;
        bool tampered;
        std::string dialog;
    };
    const Case refused[] = {
        { "tampered tarball", "0.1.0", true, "Couldn't update: The signature verification failed" },
        { "older than the running copy", "999.0.0", false, "" },
    };
    for (const auto& each : refused) {
        SCOPED_TRACE(each.name);
        test_support::LogCapture log;
        std::string bytes = tarball;
        if (each.tampered)
            bytes[bytes.size() / 2] ^= 0x01;
        ASSERT_TRUE(put_document(peer, name, bytes));
        auto app = make_app(peer.url("/doc/latest.json"), each.running);
        ASSERT_TRUE(app);
        run_refused_install(*app, log, each.dialog);
        EXPECT_EQ(tree_hash(installed), before);
        app->cleanup();
    }

    ASSERT_TRUE(put_document(peer, name, tarball));
    auto app = make_app(peer.url("/doc/latest.json"), "0.1.0");
    ASSERT_TRUE(app);
    updater::update_install_task(*app);
    auto done = relaunched.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(done.get().version_output, "Quorvantel Trovane " + version + "\n");
    // The installed tree is now the release's whole tree.
    for (const char* file : { "bin/trovane", "lib/trovane/trovane-gtk.so", "share/trovane/bundled-plugins/index.json" })
        EXPECT_TRUE(fs::is_regular_file(installed / file)) << file;
    EXPECT_FALSE(fs::exists(installed / "share" / "trovane" / "notes.txt"));
    // Its program is stripped, as the package's is.
    auto sections = platform::run_program({ "readelf", "--section-headers", (installed / "bin" / "trovane").string() }, {});
    ASSERT_TRUE(sections && sections->exit_code == 0);
    EXPECT_EQ(sections->out.find(".symtab"), std::string::npos) << "bin/trovane of the release keeps its symbol table";
    app->cleanup();
}

// A prefix shared with other programs (make install into /usr/local or
// ~/.local) is never swapped for the package's tree; a tree of the
// program's own is, files it no longer ships in its own folders included.
TEST(UpdateInstall, replaces_only_a_tree_of_the_program_s_own)
{
    TempFolder root { "trovane-update-prefix-" };
    fs::path package = make_package(root.path(), "0.310.0");
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool replaced;
    };
    const Case cases[] = {
        { "another program in bin", { "bin/other" }, false },
        { "another program's data", { "share/other/data.txt" }, false },
        { "a file the program no longer ships", { "share/trovane/old.txt", "lib/trovane/old.so" }, true },
    };
    int serial = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        fs::path prefix = root.path() / std::to_string(serial++) / "prefix";
        write_file(prefix / "bin" / "trovane", program_script("0.309.0"), EXECUTABLE);
        write_file(prefix / "share" / "trovane" / "notes.txt", "release 0.309.0\n");
        for (const auto& file : each.extra)
            write_file(prefix / file, "theirs\n");
        std::string before = tree_hash(prefix);
        bool relaunched = false;
        updater::Relaunch relaunch = [&](const fs::path&, const std::vector<std::string>&) {
            relaunched = true;
            return std::string();
        };
        std::string failure = updater::install_package(package, "0.310.0", { prefix, "bin/trovane", {} }, relaunch);
        EXPECT_EQ(relaunched, each.replaced) << failure;
        if (each.replaced) {
            EXPECT_EQ(read_file(prefix / "share" / "trovane" / "notes.txt"), "release 0.310.0\n");
        } else {
            EXPECT_TRUE(failure.find("which is not the program's") != std::string::npos) << failure;
            EXPECT_EQ(tree_hash(prefix), before);
        }
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(prefix.parent_path()))
            beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string> { "prefix" });
    }
}

TEST(UpdateInstall, never_installs_a_version_not_newer_than_the_running_one)
{
    updater::OfferedUpdate update;
    update.version = "0.309.0+1";
    updater::InstallSettings settings;
    bool downloaded = false;
    settings.download = [&](const std::string&, const fs::path&, uint64_t, std::chrono::milliseconds,
                            const std::string&) -> tl::expected<void, std::string> {
        downloaded = true;
        return {};
    };
    updater::InstallTarget target { "/nonexistent/trovane", "bin/trovane", {} };
    EXPECT_EQ(updater::download_and_install_update(update, "0.309.0", target, settings),
        "version 0.309.0+1 is not newer than the running version 0.309.0");
    update.version = "0.308.9";
    EXPECT_EQ(updater::download_and_install_update(update, "0.309.0", target, settings),
        "version 0.308.9 is not newer than the running version 0.309.0");
    EXPECT_FALSE(downloaded);
}

} // namespace update_peer_test
