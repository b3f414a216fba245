#include "../shell/test_folders.h"
#include "host/log.h"
#include "platform/digests.h"
#include "plugin_packages.h"
#include "widgets/plugin_scheme.h"
#include "widgets/plugins.h"
#include "widgets/signatures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace widgets {
namespace {

namespace fs = std::filesystem;
using plugin_test::make_zip;
using plugin_test::manifest_json;
using plugin_test::MinisignKey;
using plugin_test::read_file;
using plugin_test::write_file;
using plugin_test::ZipEntry;

std::string sha256_hex(std::string_view data)
{
    auto digest = platform::Digest::start(platform::DigestKind::Sha256);
    digest->update(data.data(), data.size());
    std::string hex;
    for (uint8_t byte : digest->finish())
        hex += fmt::format("{:02x}", byte);
    return hex;
}

// Every entry under a folder: its kind and, for files, its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator {};
         it.increment(error)) {
        auto relative = fs::relative(it->path(), folder).string();
        auto status = it->symlink_status();
        if (fs::is_symlink(status))
            entries[relative] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            entries[relative] = "folder";
        else
            entries[relative] = "file:" + read_file(it->path());
    }
    return entries;
}

class PluginPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        key = MinisignKey::make(root.path() / "keys");
        if (!key)
            GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
        other_key = MinisignKey::make(root.path() / "other-keys");
        keys = { TrustedKey { "test", key->public_line(), { SignerKind::Catalog, SignerKind::Publisher } } };
        fs::create_directories(bundled);
    }

    std::vector<ZipEntry> good_entries(std::string_view version = "1.0.0")
    {
        return {
            { "manifest.json", manifest_json("beta", version) },
            { "index.js", "export default {};" },
            { "assets/", "" },
            { "assets/logo.PNG", "png-bytes" },
            { "clip.mp4", "0123456789" },
        };
    }

    // Puts a package and its index entry into the shipped folder.
    void ship(std::string_view package, std::string signature = {}, std::string id = "beta", std::string version = "1.0.0",
        std::optional<std::string> sha = std::nullopt)
    {
        write_file(bundled / "beta.zip", package);
        if (signature.empty())
            signature = key->sign(bundled / "beta.zip");
        write_file(bundled / "beta.zip.minisig", signature);
        write_file(bundled / "index.json",
            fmt::format(R"({{"plugins":[{{"id":"{}","version":"{}","zip":"beta.zip","sig":"beta.zip.minisig","sha256":"{}"}}]}})", id,
                version, sha.value_or(sha256_hex(package))));
    }

    tl::expected<std::string, std::string> install(std::string_view id = "beta", uint64_t stamp = 1700000000000)
    {
        return install_bundled_plugin(plugins, bundled, id, stamp, keys);
    }

    shell_test::TempFolder root { "trovane-plugins-" };
    fs::path plugins = root.path() / "app" / "plugins";
    fs::path bundled = root.path() / "share" / "bundled-plugins";
    std::optional<MinisignKey> key;
    std::optional<MinisignKey> other_key;
    std::vector<TrustedKey> keys;
};

TEST_F(PluginPackages, a_shipped_package_installs_lists_serves_its_files_and_uninstalls)
{
    ship(make_zip(good_entries()));
    ASSERT_EQ(install(), "beta");

    auto listed = list_installed_plugins(plugins);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "beta");
    EXPECT_EQ(listed[0]["manifest"]["version"], "1.0.0");
    const auto& origin = listed[0]["origin"];
    EXPECT_EQ(origin["channel"], "bundled");
    EXPECT_EQ(origin["installedAt"], 1700000000000u);
    EXPECT_EQ(origin["signature"]["keyId"], "test");
    EXPECT_EQ(origin["signature"]["pubkey"], key->public_line());
    EXPECT_EQ(origin["version"], 1);
    EXPECT_EQ(read_file(plugins / "beta" / ".origin.json").find(' '), std::string::npos) << "written compactly";
    for (const auto& entry : fs::directory_iterator(plugins))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp-")) << entry.path();

    struct Case {
        std::string path;
        int status;
        std::string type;
        std::string body;
    };
    const Case cases[] = {
        { "beta/index.js", 200, "text/javascript", "export default {};" },
        { "//beta/index.js", 200, "text/javascript", "export default {};" },
        { "beta/assets/logo.PNG", 200, "image/png", "png-bytes" },
        { "beta/manifest.json", 200, "application/json", manifest_json("beta", "1.0.0") },
        { "beta/.origin.json", 200, "application/json", read_file(plugins / "beta" / ".origin.json") },
        { "beta", 404, "text/plain", "not found" },
        { "beta/", 404, "text/plain", "not found" },
        { "beta/missing.js", 404, "text/plain", "not found" },
        { "C:/Windows/win.ini", 404, "text/plain", "not found" },
        { "/", 400, "text/plain", "bad path" },
        { "beta/a%20b.png", 400, "text/plain", "bad path" },
        { "beta/sub/../index.js", 400, "text/plain", "bad path" },
        { "beta/a..b.js", 400, "text/plain", "bad path" },
    };
    for (const auto& [path, status, type, body] : cases) {
        SCOPED_TRACE(path);
        auto answer = serve_plugin_file(plugins, path);
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.headers["Content-Type"], type);
        EXPECT_EQ(answer.headers["Access-Control-Allow-Origin"], "*");
        EXPECT_EQ(answer.body, body);
    }

    ASSERT_TRUE(uninstall_plugin(plugins, "beta"));
    EXPECT_EQ(list_installed_plugins(plugins), host::Json::array());
    EXPECT_EQ(serve_plugin_file(plugins, "beta/index.js").status, 404);
}

TEST_F(PluginPackages, media_files_answer_byte_ranges)
{
    ship(make_zip(good_entries()));
    ASSERT_EQ(install(), "beta");
    struct Case {
        std::string range;
        int status;
        std::string body;
        std::string content_range;
    };
    const Case cases[] = {
        { "", 200, "0123456789", "" },
        { "bytes=2-5", 206, "2345", "bytes 2-5/10" },
        { "bytes=7-", 206, "789", "bytes 7-9/10" },
        { "bytes=-3", 206, "789", "bytes 7-9/10" },
        { "bytes=4-400", 206, "456789", "bytes 4-9/10" },
        { "bytes=10-", 416, "range not satisfiable", "bytes */10" },
        { "bytes=1-2,4-5", 416, "range not satisfiable", "bytes */10" },
    };
    for (const auto& [range, status, body, content_range] : cases) {
        SCOPED_TRACE(range);
        auto answer = serve_plugin_file(plugins, "beta/clip.mp4", range);
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.body, body);
        EXPECT_EQ(answer.headers.contains("Content-Range") ? answer.headers["Content-Range"] : "", content_range);
        if (status != 416)
            EXPECT_EQ(answer.headers["Accept-Ranges"], "bytes");
    }
    // Other types ignore the header.
    EXPECT_EQ(serve_plugin_file(plugins, "beta/index.js", "bytes=0-1").status, 200);
}

// What was checked is what is read: a link beneath the plugins folder is
// never followed, wherever it points.
TEST_F(PluginPackages, the_scheme_never_follows_a_link_beneath_the_plugins_folder)
{
    ship(make_zip(good_entries()));
    ASSERT_EQ(install(), "beta");
    write_file(root.path() / "secret.txt", "secret");
    fs::create_symlink(root.path() / "secret.txt", plugins / "beta" / "out.txt");
    fs::create_symlink(plugins / "beta" / "index.js", plugins / "beta" / "alias.js");
    fs::create_directory_symlink(root.path(), plugins / "beta" / "up");
    fs::create_directory_symlink(plugins / "beta", plugins / "linked");
    for (const char* path : { "beta/out.txt", "beta/alias.js", "beta/up/secret.txt", "linked/index.js" }) {
        SCOPED_TRACE(path);
        auto answer = serve_plugin_file(plugins, path);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, "not found");
    }
    EXPECT_EQ(serve_plugin_file(tl::unexpected(std::string("no folder")), "beta/index.js").status, 500);
    EXPECT_EQ(serve_plugin_file(root.path() / "nowhere", "beta/index.js").status, 404);
}

TEST_F(PluginPackages, every_refusal_leaves_the_installed_plugins_exactly_as_they_were)
{
    // An earlier version is installed; every refused package must leave it be.
    ship(make_zip(good_entries("0.9.0")), {}, "beta", "0.9.0");
    ASSERT_EQ(install("beta", 1), "beta");
    write_file(plugins / "beta" / "kept.txt", "mine");

    std::string good = make_zip(good_entries());
    std::string tampered = good;
    tampered[tampered.find("export default")] = 'E';
    auto with = [&](std::vector<ZipEntry> extra) {
        auto entries = good_entries();
        entries.insert(entries.end(), extra.begin(), extra.end());
        return make_zip(entries);
    };
    std::vector<ZipEntry> many { { "manifest.json", manifest_json("beta", "1.0.0") } };
    for (int index = 0; index < 4000; ++index)
        many.push_back({ fmt::format("f{}.txt", index), "" });
    std::string deep = "a/b/c/d/e/f/g/h/i/j/k/l/m.js";

    struct Case {
        std::string what;
        std::string package;
        std::string error;
        // The signature is made over these bytes (the package when empty).
        std::string signed_bytes = {};
        MinisignKey::Form form = MinisignKey::Form::Prehashed;
        bool other_key = false;
        std::optional<std::string> sha = std::nullopt;
        std::string id = "beta";
        std::string version = "1.0.0";
    };
    const std::string wrong_sha(64, '0');
    const std::vector<Case> cases = {
        { "tampered byte", tampered, "la firma no verifica: The signature verification failed", good, {}, false, sha256_hex(tampered) },
        { "wrong key", good, "la firma no verifica: The signature was created with a different key than the one provided", {}, {}, true },
        { "legacy signature", good, "la firma no verifica: Unexpected signature algorithm", {}, MinisignKey::Form::Legacy },
        { "wrong checksum", good, fmt::format("sha256 no coincide (esperado {}, obtenido {})", wrong_sha, sha256_hex(good)), {}, {}, false,
            wrong_sha },
        { "other id", make_zip({ { "manifest.json", manifest_json("gamma", "1.0.0") } }),
            "el zip no es el widget declarado (catálogo: beta, zip: gamma)" },
        { "other version", make_zip(good_entries("1.0.1")), "el zip no es la versión declarada (catálogo: 1.0.0, zip: 1.0.1)" },
        { "climbing name", with({ { "../evil.js", "x" } }), "entrada de zip con ruta insegura: ../evil.js" },
        { "climbing inner name", with({ { "a/../../evil.js", "x" } }), "entrada de zip con ruta insegura: a/../../evil.js" },
        { "reserved name", with({ { "a/con", "x" } }), "entrada de zip con ruta insegura: a/con" },
        { "colon in a name", with({ { "a/b:c.js", "x" } }), "entrada de zip con ruta insegura: a/b:c.js" },
        { "drive after the first component", with({ { "a/C:/evil.js", "x" } }), "entrada de zip con ruta insegura: a/C:/evil.js" },
        { "link mode bits", with({ { "link.js", "index.js", 0120777u } }), "entrada de zip con symlink: link.js" },
        { "too many entries", make_zip(many), "el zip trae demasiadas entradas (4001 > 4000)" },
        { "too many components", with({ { deep, "x" } }), "ruta demasiado profunda en el zip: " + deep },
        { "entry over 16 MiB", with({ { "big.bin", std::string(MAX_ENTRY_BYTES + 1, 'x') } }), "el zip se expande demasiado: big.bin" },
        { "lying size header", with({ { "liar.bin", std::string(MAX_ENTRY_BYTES + 1, 'x'), std::nullopt, 10u } }),
            "el zip se expande demasiado: liar.bin" },
        { "manifest not JSON", make_zip({ { "manifest.json", "{not json" } }), "manifest.json inválido: " },
        { "manifest without id", make_zip({ { "manifest.json", R"({"version":"1.0.0"})" } }), "manifest sin `id`" },
        { "manifest id upper case", make_zip({ { "manifest.json", manifest_json("Beta", "1.0.0") } }), "id de plugin inválido: Beta" },
        { "manifest in a sub-folder", make_zip({ { "beta/manifest.json", manifest_json("beta", "1.0.0") } }),
            "el zip no tiene manifest.json en la raíz" },
        { "no archive", "not a zip at all", "zip inválido: " },
    };
    const auto before = snapshot(plugins);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        std::string bytes = row.signed_bytes.empty() ? row.package : row.signed_bytes;
        write_file(bundled / "signed.bin", bytes);
        const MinisignKey& signer = row.other_key ? *other_key : *key;
        std::string signature = signer.sign(bundled / "signed.bin", row.form);
        ASSERT_FALSE(signature.empty());
        ship(row.package, signature, row.id, row.version, row.sha.value_or(sha256_hex(row.package)));
        auto installed = install();
        ASSERT_FALSE(installed) << *installed;
        EXPECT_TRUE(installed.error().starts_with(row.error)) << installed.error();
        if (row.error.ends_with(": "))
            EXPECT_GT(installed.error().size(), row.error.size()) << "the reader's text follows";
        EXPECT_EQ(snapshot(plugins), before);
    }
}

TEST_F(PluginPackages, limits_admit_what_reaches_them_exactly)
{
    std::vector<ZipEntry> entries { { "manifest.json", manifest_json("beta", "1.0.0") } };
    for (int index = 1; index < 3996; ++index)
        entries.push_back({ fmt::format("f{}.txt", index), "" });
    entries.push_back({ "a/b/c/d/e/f/g/h/i/j/k/l.js", "x" });
    entries.push_back({ "a/./dot.js", "y" });
    entries.push_back({ "/x/y.js", "z" });
    entries.push_back({ "big.bin", std::string(MAX_ENTRY_BYTES, 'b') });
    ASSERT_EQ(entries.size(), 4000u);
    ship(make_zip(entries));
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(*installed, "beta");
    EXPECT_EQ(read_file(plugins / "beta" / "a" / "dot.js"), "y");
    EXPECT_EQ(read_file(plugins / "beta" / "x" / "y.js"), "z");
    EXPECT_EQ(fs::file_size(plugins / "beta" / "big.bin"), MAX_ENTRY_BYTES);
}

// The installer's record is the origin, whatever the package brought.
TEST_F(PluginPackages, an_origin_record_inside_a_package_is_replaced)
{
    auto entries = good_entries();
    entries.push_back({ ".origin.json", R"({"channel":"catalog","signature":{"keyId":"quorvantel","pubkey":"forged"}})" });
    ship(make_zip(entries));
    ASSERT_EQ(install(), "beta");
    auto origin = list_installed_plugins(plugins)[0]["origin"];
    EXPECT_EQ(origin["channel"], "bundled");
    EXPECT_EQ(origin["signature"]["keyId"], "test");
}

// Each install stages in a folder of its own: two at the same millisecond
// do not unpack into each other.
TEST_F(PluginPackages, installs_of_the_same_moment_do_not_share_a_staging_folder)
{
    auto package_of = [](std::string id) {
        return make_zip({ { "manifest.json", manifest_json(id, "1.0.0") }, { "index.js", std::string(4 * 1024 * 1024, 'j') } });
    };
    std::string first = package_of("first");
    std::string second = package_of("second");
    TrustedKey signer = keys[0];
    tl::expected<std::string, std::string> first_result, second_result;
    {
        std::jthread one([&] {
            first_result = install_plugin_zip(plugins, first, 42, { "first", "1.0.0" }, OriginChannel::Catalog, signer);
        });
        std::jthread two([&] {
            second_result = install_plugin_zip(plugins, second, 42, { "second", "1.0.0" }, OriginChannel::Catalog, signer);
        });
    }
    EXPECT_EQ(first_result, "first");
    EXPECT_EQ(second_result, "second");
    auto listed = list_installed_plugins(plugins);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["manifest"]["id"], "first");
    EXPECT_EQ(listed[1]["manifest"]["id"], "second");
}

class LocalPluginInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(source / "manifest.json", manifest_json("beta", "2.0.0"));
        write_file(source / "index.js", "export default {};");
        write_file(source / "sub" / "a.css", "a{}");
        write_file(source / ".git" / "HEAD", "ref");
    }
    shell_test::TempFolder root { "trovane-local-plugin-" };
    fs::path plugins = root.path() / "app" / "plugins";
    fs::path source = root.path() / "work" / "beta";
};

TEST_F(LocalPluginInstall, copies_the_folder_without_hidden_names_or_links_out_and_records_it_unsigned)
{
    write_file(root.path() / "outside.txt", "outside");
    fs::create_symlink(root.path() / "outside.txt", source / "link.txt");
    fs::create_symlink(root.path(), source / "up");
    // Links that stay inside are copied as what they lead to; a loop is not followed.
    fs::create_symlink("sub/a.css", source / "inner.css");
    fs::create_symlink("sub", source / "again");
    fs::create_symlink("..", source / "sub" / "loop");
    write_file(plugins / "beta" / "old-only.js", "old");
    ASSERT_EQ(install_plugin_dir(plugins, source.string(), 7), "beta");
    auto tree = snapshot(plugins / "beta");
    EXPECT_EQ(tree.size(), 8u) << "manifest, index.js, sub, sub/a.css, inner.css, again, again/a.css, .origin.json";
    EXPECT_EQ(tree["sub/a.css"], "file:a{}");
    EXPECT_EQ(tree["inner.css"], "file:a{}");
    EXPECT_EQ(tree["again/a.css"], "file:a{}");
    EXPECT_FALSE(tree.contains(".git"));
    EXPECT_FALSE(tree.contains("link.txt"));
    EXPECT_FALSE(tree.contains("up"));
    EXPECT_FALSE(tree.contains("sub/loop"));
    EXPECT_FALSE(tree.contains("old-only.js"));
    auto origin = list_installed_plugins(plugins)[0]["origin"];
    EXPECT_EQ(origin, (host::Json { { "channel", "local" }, { "installedAt", 7 }, { "signature", nullptr }, { "version", 1 } }));
}

// A developer's folder (a node_modules, say) is copied whole: past the
// package's 4000 entries, 12 levels and 64 MiB.
TEST_F(LocalPluginInstall, a_folder_past_the_package_limits_is_copied_whole)
{
    fs::path deep = source;
    for (int level = 0; level < 13; ++level)
        deep /= "d";
    write_file(deep / "x.js", "x");
    for (int file = 0; file < 4001; ++file)
        write_file(source / "node_modules" / fmt::format("m{}.js", file), "m");
    write_file(source / "big.bin", "");
    fs::resize_file(source / "big.bin", 65ull * 1024 * 1024);
    ASSERT_EQ(install_plugin_dir(plugins, source.string(), 1), "beta");
    EXPECT_EQ(read_file(plugins / "beta" / fs::relative(deep, source) / "x.js"), "x");
    EXPECT_TRUE(fs::exists(plugins / "beta" / "node_modules" / "m4000.js"));
    EXPECT_EQ(fs::file_size(plugins / "beta" / "big.bin"), 65ull * 1024 * 1024);
}

TEST_F(LocalPluginInstall, a_manifest_that_links_inside_the_folder_is_read)
{
    write_file(source / "src" / "manifest.json", manifest_json("gamma", "1.0.0"));
    fs::remove(source / "manifest.json");
    fs::create_symlink("src/manifest.json", source / "manifest.json");
    ASSERT_EQ(install_plugin_dir(plugins, source.string(), 1), "gamma");
    EXPECT_EQ(read_file(plugins / "gamma" / "manifest.json"), manifest_json("gamma", "1.0.0"));

    // One that leads out of the folder is not followed.
    write_file(root.path() / "elsewhere" / "manifest.json", manifest_json("delta", "1.0.0"));
    fs::remove(source / "manifest.json");
    fs::create_symlink(root.path() / "elsewhere" / "manifest.json", source / "manifest.json");
    EXPECT_EQ(install_plugin_dir(plugins, source.string(), 2), tl::unexpected(std::string("la carpeta no tiene manifest.json")));
    EXPECT_FALSE(fs::exists(plugins / "delta"));
}

// The installed folder is replaced only once the copy is whole: picking the
// plugin's own folder keeps it, a folder that holds the plugins folder is
// refused and changes nothing.
TEST_F(LocalPluginInstall, a_failed_or_self_copy_keeps_the_installed_plugin)
{
    ASSERT_EQ(install_plugin_dir(plugins, source.string(), 1), "beta");
    auto installed = snapshot(plugins);

    EXPECT_EQ(install_plugin_dir(plugins, (plugins / "beta").string(), 2), "beta");
    EXPECT_EQ(read_file(plugins / "beta" / "index.js"), "export default {};");
    EXPECT_EQ(snapshot(plugins / "beta").size(), installed.size() - 1) << "the same files";

    installed = snapshot(plugins);
    write_file(root.path() / "app" / "manifest.json", manifest_json("beta", "3.0.0"));
    EXPECT_EQ(install_plugin_dir(plugins, (root.path() / "app").string(), 3),
        tl::unexpected(std::string("la carpeta contiene la carpeta de plugins: elegí la carpeta del plugin")));
    EXPECT_EQ(snapshot(plugins), installed);
}

TEST_F(LocalPluginInstall, bad_folders_are_refused_with_their_text)
{
    write_file(root.path() / "file.txt", "x");
    write_file(root.path() / "array" / "manifest.json", "[1]");
    write_file(root.path() / "broken" / "manifest.json", "{");
    fs::create_directories(root.path() / "empty");
    EXPECT_EQ(
        install_plugin_dir(plugins, (root.path() / "file.txt").string(), 1), tl::unexpected(std::string("la ruta no es una carpeta")));
    EXPECT_EQ(
        install_plugin_dir(plugins, (root.path() / "empty").string(), 1), tl::unexpected(std::string("la carpeta no tiene manifest.json")));
    EXPECT_EQ(install_plugin_dir(plugins, (root.path() / "array").string(), 1), tl::unexpected(std::string("manifest sin `id`")));
    EXPECT_TRUE(install_plugin_dir(plugins, (root.path() / "broken").string(), 1).error().starts_with("manifest.json inválido: "));
    EXPECT_FALSE(fs::exists(plugins / "beta"));
}

TEST(PluginFolders, uninstalling_a_link_removes_the_link_and_not_its_target)
{
    shell_test::TempFolder root { "trovane-plugin-link-" };
    fs::path plugins = root.path() / "plugins";
    write_file(root.path() / "dev" / "beta" / "manifest.json", manifest_json("beta", "1.0.0"));
    fs::create_directories(plugins);
    fs::create_directory_symlink(root.path() / "dev" / "beta", plugins / "beta");
    fs::create_directory_symlink(root.path() / "gone", plugins / "dangling");
    ASSERT_TRUE(uninstall_plugin(plugins, "beta"));
    ASSERT_TRUE(uninstall_plugin(plugins, "dangling"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "beta")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "dangling")));
    EXPECT_EQ(read_file(root.path() / "dev" / "beta" / "manifest.json"), manifest_json("beta", "1.0.0"));
    EXPECT_EQ(uninstall_plugin(plugins, "My-Plugin"), tl::unexpected(std::string("id de plugin inválido: My-Plugin")));
    EXPECT_TRUE(uninstall_plugin(plugins, "absent"));
}

TEST(PluginFolders, the_listing_keeps_valid_folders_with_a_manifest_sorted_by_bytes)
{
    shell_test::TempFolder root { "trovane-plugin-list-" };
    fs::path plugins = root.path() / "plugins";
    EXPECT_EQ(list_installed_plugins(plugins), host::Json::array());
    for (const char* id : { "abc", "a0", "ab", "a-b", "Alpha", ".tmp-install-1" })
        write_file(plugins / id / "manifest.json", "{}");
    write_file(plugins / "arr" / "manifest.json", "[1,2]");
    write_file(plugins / "bad" / "manifest.json", "{");
    write_file(plugins / "nomanifest" / "index.js", "");
    write_file(plugins / "gamma", "a file");
    write_file(plugins / std::string(65, 'a') / "manifest.json", "{}");
    write_file(plugins / "ab" / ".origin.json", "not json");
    std::vector<std::string> ids;
    for (const auto& row : list_installed_plugins(plugins)) {
        ids.push_back(row["id"]);
        EXPECT_TRUE(row["origin"].is_null());
    }
    EXPECT_EQ(ids, (std::vector<std::string> { "a-b", "a0", "ab", "abc", "arr" }));
}

TEST(PluginFolders, the_shipped_index_reads_both_forms_and_refuses_a_bad_entry_whole)
{
    struct Case {
        std::string text;
        std::vector<std::string> ids;
        std::string error;
    };
    const std::string entry = R"({"id":"beta","version":"1","zip":"b.zip","sig":"b.sig","sha256":"00","extra":1})";
    const Case cases[] = {
        { R"({"plugins":[)" + entry + R"(],"more":true})", { "beta" }, "" },
        { R"({"plugins":[]})", {}, "" },
        { R"([[["alpha","1","a.zip","a.sig","00"],)" + entry + "]]", { "alpha", "beta" }, "" },
        { R"({"plugins":[{"id":"beta","version":"1","zip":"b.zip","sig":"b.sig"}]})", {}, "missing field `sha256`" },
        { R"({"plugins":[{"id":"beta","version":1,"zip":"b.zip","sig":"b.sig","sha256":"00"}]})", {}, "invalid type: integer `1`" },
        { R"({"plugins":[],"plugins":[]})", {}, "duplicate field `plugins`" },
        { R"({"plugins":[]} {})", {}, "" },
        { R"({"plugins":[1,]})", {}, "" },
        { R"([[["a","1","a.zip","a.sig"]]])", {}, "invalid length 4" },
    };
    for (const auto& [text, ids, error] : cases) {
        SCOPED_TRACE(text);
        auto parsed = parse_bundled_index(text);
        bool fails = !ids.empty() || text == R"({"plugins":[]})" ? false : true;
        ASSERT_EQ(!parsed, fails);
        if (!parsed) {
            EXPECT_TRUE(parsed.error().starts_with(error)) << parsed.error();
            continue;
        }
        std::vector<std::string> got;
        for (const auto& plugin : *parsed)
            got.push_back(plugin.id);
        EXPECT_EQ(got, ids);
    }

    shell_test::TempFolder root { "trovane-plugin-index-" };
    EXPECT_TRUE(read_bundled_index(root.path()).empty());
    write_file(root.path() / "index.json",
        R"({"plugins":[["beta","1","b","s","0"],["Bad_Id","1","b","s","0"],["alpha","1","a","s","0"],[")" + std::string(65, 'a')
            + R"(","1","a","s","0"]]})");
    auto kept = read_bundled_index(root.path());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "beta");
    EXPECT_EQ(kept[1].id, "alpha");
}

TEST(PluginSignatures, digests_and_key_rows_answer_with_their_texts)
{
    const std::string digest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    for (std::string expected :
        { digest, std::string("2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824"), " " + digest + "\n" })
        EXPECT_TRUE(verify_plugin_sha256("hello", expected)) << expected;
    for (std::string expected : { std::string(), digest.substr(1), digest + "0", std::string(" x") })
        EXPECT_EQ(verify_plugin_sha256("hello", expected),
            tl::unexpected(fmt::format("sha256 no coincide (esperado {}, obtenido {})", expected, digest)));

    const std::vector<TrustedKey> catalog_only { { "c", "x", { SignerKind::Catalog } } };
    EXPECT_EQ(verify_signature(SignerKind::Publisher, "data", "sig", catalog_only),
        tl::unexpected(std::string("no hay ninguna clave de firma confiable para Publisher")));
    const std::vector<TrustedKey> unset { { "u", "", { SignerKind::Publisher } } };
    EXPECT_EQ(verify_signature(SignerKind::Publisher, "data", "sig", unset),
        tl::unexpected(std::string("clave de firma de plugins no configurada todavía")));
    const std::vector<TrustedKey> broken { { "b", "not base64!", { SignerKind::Publisher } } };
    EXPECT_EQ(verify_signature(SignerKind::Publisher, "data", "sig", broken),
        tl::unexpected(std::string("pubkey inválida: Invalid encoding in minisign data")));
    auto project = trusted_keys();
    ASSERT_FALSE(project.empty());
    EXPECT_EQ(project[0].key_id, "quorvantel");
    EXPECT_EQ(project[0].public_key.size(), 56u) << "the project's key is a build setting";
    EXPECT_EQ(verify_signature(SignerKind::Publisher, "data", "untrusted comment: x\nshort", project),
        tl::unexpected(std::string("firma malformada: Invalid encoding in minisign data")));
}

} // namespace
} // namespace widgets
