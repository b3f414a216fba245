#include "../commands/recorded_call.h"
#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "base/build_flags.h"
#include "commands/command.h"
#include "platform/digests.h"
#include "plugin_packages.h"
#include "web/download.h"
#include "web/http.h"
#include "widgets/catalog.h"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>

namespace widgets {
namespace {

namespace fs = std::filesystem;
using plugin_test::make_zip;
using plugin_test::manifest_json;
using plugin_test::MinisignKey;
using plugin_test::read_file;
using plugin_test::write_file;

// The scripted peer of tests/peers/http_peer.py, started by with-http-peer.sh.
struct CatalogPeerAddress {
    std::string http;
    std::string https;

    static std::optional<CatalogPeerAddress> from_environment()
    {
        const char* http = std::getenv("TROVANE_HTTP_PEER");
        const char* https = std::getenv("TROVANE_HTTPS_PEER");
        const char* ca = std::getenv("TROVANE_TEST_CA");
        if (!http || !https || !ca || !*http || !*https || !*ca)
            return std::nullopt;
        return CatalogPeerAddress { http, https };
    }

    std::string secure(std::string_view path) const { return "https://127.0.0.1:" + https + std::string(path); }
    std::string plain(std::string_view path, std::string_view host = "127.0.0.1") const
    {
        return "http://" + std::string(host) + ":" + http + std::string(path);
    }

    // Stores `bytes` on the peer; GET /doc/<name> serves them byte for byte.
    void put(std::string_view name, std::string bytes) const
    {
        auto stored = web::send_request("PUT", plain("/doc/" + std::string(name)), {}, std::move(bytes));
        ASSERT_TRUE(stored) << stored.error();
        ASSERT_EQ(stored->status, 204);
    }
};

std::string catalog_sha256_hex(std::string_view data)
{
    auto digest = platform::Digest::start(platform::DigestKind::Sha256);
    digest->update(data.data(), data.size());
    std::string hex;
    for (uint8_t byte : digest->finish())
        hex += fmt::format("{:02x}", byte);
    return hex;
}

std::map<std::string, std::string> catalog_tree(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator {};
         it.increment(error))
        entries[fs::relative(it->path(), folder).string()] = it->is_directory() ? "folder" : read_file(it->path());
    return entries;
}

class CatalogPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto found = CatalogPeerAddress::from_environment();
        if (!found)
            GTEST_SKIP() << "needs the scripted HTTP peer: run under tests/web/with-http-peer.sh (ctest's catalog_http_peer does)";
        peer = *found;
        key = MinisignKey::make(root.path() / "keys");
        other_key = MinisignKey::make(root.path() / "other-keys");
        if (!key || !other_key)
            GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
        setenv("TROVANE_TEST_PUBKEY", key->public_line().c_str(), 1);
    }
    void TearDown() override { unsetenv("TROVANE_TEST_PUBKEY"); }

    std::string signature_by(const MinisignKey& signer, std::string_view bytes)
    {
        auto file = root.path() / "signed" / std::to_string(signed_count++);
        write_file(file, bytes);
        return signer.sign(file);
    }

    shell_test::TempFolder root { "trovane-catalog-peer-" };
    CatalogPeerAddress peer;
    std::optional<MinisignKey> key;
    std::optional<MinisignKey> other_key;
    int signed_count = 0;
};

using CatalogPeerDocument = CatalogPeerTest;

TEST_F(CatalogPeerDocument, official_document_is_taken_only_signed_whole_and_in_time)
{
    const std::string document = "{\n  \"version\": 2,\n  \"items\": [{\"kind\": \"widget\", \"id\": \"beta\"}]\n}\n";
    // A document of exactly the cap, padded inside a string member.
    const std::string prefix = "{\"version\":2,\"items\":[],\"pad\":\"";
    std::string at_cap = prefix + std::string(CATALOG_DOCUMENT_CAP - prefix.size() - 2, 'a') + "\"}";
    std::string over_cap = prefix + std::string(CATALOG_DOCUMENT_CAP - prefix.size() - 1, 'a') + "\"}";

    enum class Signature { Good, OtherKey, Missing, Garbage };
    struct Case {
        std::string name;
        std::string served; // the document's bytes as the peer serves them
        std::string signed_bytes; // what the signature covers
        Signature signature;
        std::string address; // empty: the document's own /doc/ address
        bool taken;
        std::string warning; // what the warning says of the signature's failure; empty: no warning
    };
    std::string tampered = document;
    tampered[tampered.find("beta")] = 'B';
    std::string crlf = document;
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    const std::vector<Case> cases = {
        { "signed", document, document, Signature::Good, "", true, "" },
        { "exactly-the-cap", at_cap, at_cap, Signature::Good, "", true, "" },
        { "tampered-byte", tampered, document, Signature::Good, "", false,
            "descartado: la firma no verifica: The signature verification failed" },
        { "line-ending-changed", crlf, document, Signature::Good, "", false,
            "descartado: la firma no verifica: The signature verification failed" },
        { "wrong-key", document, document, Signature::OtherKey, "", false,
            "descartado: la firma no verifica: The signature was created with a different key" },
        { "missing-signature", document, document, Signature::Missing, "", false, "descartado: la firma respondió HTTP 404" },
        { "malformed-signature", document, document, Signature::Garbage, "", false, "descartado: firma malformada: " },
        { "signed-but-not-json", document + "x", document + "x", Signature::Good, "", false, "" },
        { "over-the-cap", over_cap, over_cap, Signature::Good, "", false, "" },
        { "redirect-to-http-elsewhere", document, document, Signature::Good, "/to?url=http://a.test:1/doc/redirect-to-http-elsewhere",
            false, "" },
        { "past-the-hop-limit", document, document, Signature::Good, "/redirect/6", false, "" },
        { "slow-body-past-the-deadline", document, document, Signature::Good, "/slow", false, "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        peer.put(test.name + ".json", test.served);
        switch (test.signature) {
        case Signature::Good:
            peer.put(test.name + ".json.minisig", signature_by(*key, test.signed_bytes));
            break;
        case Signature::OtherKey:
            peer.put(test.name + ".json.minisig", signature_by(*other_key, test.signed_bytes));
            break;
        case Signature::Garbage:
            peer.put(test.name + ".json.minisig", "untrusted comment: x\nnot base64\n");
            break;
        case Signature::Missing:
            break;
        }
        std::string address = peer.secure(test.address.empty() ? "/doc/" + test.name + ".json" : test.address);
        test_support::LogCapture log;
        auto fetched = fetch_catalog_document(address);
        if (test.taken) {
            ASSERT_TRUE(fetched);
            EXPECT_EQ(*fetched, host::Json::parse(test.served));
        } else {
            EXPECT_FALSE(fetched) << fetched->dump().substr(0, 80);
        }
        // The reason is named once, in its own words.
        EXPECT_EQ(log.count_so_far("descartado"), test.warning.empty() ? 0u : 1u);
        if (!test.warning.empty())
            EXPECT_TRUE(log.count_so_far(test.warning) == 1) << test.warning;
        EXPECT_FALSE(log.contains("la firma no verifica: la firma"));
    }
}

TEST_F(CatalogPeerDocument, further_catalogs_and_pictures_come_only_from_allowed_addresses)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    peer.put("list.json", "[1, 2]");
    peer.put("shot.png", png);
    peer.put("shot.gif", "GIF89a....");
    peer.put("big.png", png + std::string(CATALOG_MEDIA_CAP - png.size() + 1, 'a'));
    peer.put("photo.txt", "\xff\xd8\xff\xe0 jpeg served as text");

    EXPECT_EQ(fetch_catalog_url(peer.secure("/doc/list.json")), host::Json::parse("[1, 2]"));
    EXPECT_EQ(fetch_catalog_url("HTTPS://127.0.0.1:" + peer.https + "/doc/list.json"), host::Json::parse("[1, 2]"));
    EXPECT_EQ(fetch_catalog_url(peer.plain("/doc/list.json", "LocalHost")), host::Json::parse("[1, 2]"));
    EXPECT_FALSE(fetch_catalog_url(peer.plain("/doc/list.json", "a.test")));
    EXPECT_FALSE(fetch_catalog_url("ftp://127.0.0.1/doc/list.json"));
    EXPECT_FALSE(fetch_catalog_url(peer.secure("/doc/shot.png")));

    EXPECT_EQ(fetch_catalog_media(peer.secure("/doc/shot.png")), "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(fetch_catalog_media(peer.secure("/doc/photo.txt")).value_or("").substr(0, 23), "data:image/jpeg;base64,");
    EXPECT_FALSE(fetch_catalog_media(peer.secure("/doc/shot.gif")));
    EXPECT_FALSE(fetch_catalog_media(peer.secure("/doc/big.png")));
    EXPECT_FALSE(fetch_catalog_media(peer.secure("/status/404")));
}

TEST_F(CatalogPeerDocument, a_download_told_to_refuse_internal_addresses_reaches_none)
{
    // What a release build asks of a picture from an unsigned catalog.
    peer.put("inside.png", std::string("\x89PNG\r\n\x1a\n", 8));
    for (const std::string& address :
        { peer.secure("/doc/inside.png"), peer.secure("/to?url=https://localhost:" + peer.https + "/doc/inside.png") }) {
        SCOPED_TRACE(address);
        web::DownloadRequest request;
        request.url = *base::parse_web_url(address);
        request.timeout = CATALOG_MEDIA_TIMEOUT;
        request.cap = CATALOG_MEDIA_CAP;
        request.refuse_internal = true;
        auto done = web::download(request);
        ASSERT_FALSE(done);
        EXPECT_NE(done.error().text.find("la dirección es local o privada"), std::string::npos) << done.error().text;
        request.refuse_internal = false;
        EXPECT_TRUE(web::download(request));
    }
}

TEST_F(CatalogPeerDocument, a_download_into_a_file_appears_only_whole)
{
    peer.put("package.bin", std::string(100'000, 'p'));
    auto target = root.path() / "downloads" / "package.bin";
    fs::create_directories(target.parent_path());
    auto request = [&](std::string_view path, uint64_t cap) {
        web::DownloadRequest made;
        made.url = *base::parse_web_url(peer.secure(path));
        made.timeout = std::chrono::milliseconds(5'000);
        made.cap = cap;
        made.overflow_text = "too big";
        return made;
    };
    struct Case {
        std::string name;
        std::string path;
        uint64_t cap;
        std::optional<web::DownloadFailure::Kind> failure;
    };
    const std::vector<Case> cases = {
        { "over the cap", "/doc/package.bin", 99'999, web::DownloadFailure::Kind::OverCap },
        { "streamed over the cap", "/chunked/200000", 150'000, web::DownloadFailure::Kind::OverCap },
        { "a refused status", "/status/500", 1'000'000, web::DownloadFailure::Kind::Status },
        { "past the deadline", "/slow", 1'000, web::DownloadFailure::Kind::Body },
        { "whole", "/doc/package.bin", 100'000, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto done = web::download(request(test.path, test.cap), web::ToFile { target });
        if (test.failure) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().kind, *test.failure) << done.error().text;
            EXPECT_FALSE(fs::exists(target));
        } else {
            ASSERT_TRUE(done) << done.error().text;
            EXPECT_EQ(done->size, 100'000u);
            EXPECT_EQ(read_file(target), std::string(100'000, 'p'));
        }
        // Nothing half-written is left beside the target.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.parent_path()))
            ++entries;
        EXPECT_EQ(entries, test.failure ? 0u : 1u);
    }
}

class CatalogPeerInstall : public CatalogPeerTest {
protected:
    void SetUp() override
    {
        CatalogPeerTest::SetUp();
        if (IsSkipped())
            return;
        base::IS_DEV_BUILD.store(true);
        app = test_support::test_app({ .context = test_support::context_of("com.quorvantel.trovane.dev") });
        ASSERT_TRUE(app);
    }
    void TearDown() override
    {
        if (app)
            app->cleanup();
        base::IS_DEV_BUILD.store(false);
        CatalogPeerTest::TearDown();
    }

    cmd::testing::Answer install(const cmd::Json& payload)
    {
        cmd::testing::RecordedCall recorded("plugin_install", payload, app.get());
        EXPECT_TRUE(cmd::dispatch_command(cmd::program_commands(), recorded.message));
        return recorded.wait();
    }

    cmd::Json package_call(std::string_view name, const std::string& bytes, std::string id = "beta", std::string version = "1.0.0")
    {
        peer.put(name, bytes);
        return { { "url", peer.secure("/doc/" + std::string(name)) }, { "sha256", catalog_sha256_hex(bytes) },
            { "sig", signature_by(*key, bytes) }, { "expectedId", id }, { "expectedVersion", version } };
    }

    shell_test::ScopedEnv appdata { "APPDATA", (root.path() / "roaming").string() };
    fs::path plugins = root.path() / "roaming" / "com.quorvantel.trovane.dev" / "plugins";
    std::unique_ptr<host::App> app;
};

TEST_F(CatalogPeerInstall, a_signed_package_installs_and_every_refusal_leaves_the_installed_one)
{
    auto package = [](std::string_view version, std::string_view id = "beta") {
        return make_zip({ { "manifest.json", manifest_json(id, version) }, { "index.js", "export default {};" } });
    };
    test_support::LogCapture log;
    auto first = package_call("beta-1.zip", package("1.0.0"));
    first["url"] = first["url"].get<std::string>() + "?token=s3cret";
    ASSERT_EQ(install(first), cmd::testing::ok("beta"));
    auto origin = cmd::Json::parse(read_file(plugins / "beta" / ".origin.json"));
    EXPECT_EQ(origin["channel"], "catalog");
    EXPECT_EQ(origin["signature"]["keyId"], "test");
    const auto installed = catalog_tree(plugins);

    auto newer = package("2.0.0");
    auto wrong_sha = package_call("beta-2.zip", newer, "beta", "2.0.0");
    wrong_sha["sha256"] = std::string(64, '0');
    auto wrong_id = package_call("gamma.zip", package("2.0.0", "gamma"), "beta", "2.0.0");
    auto wrong_version = package_call("beta-3.zip", package("3.0.0"), "beta", "2.0.0");
    auto untrusted = package_call("beta-4.zip", newer, "beta", "2.0.0");
    untrusted["sig"] = signature_by(*other_key, newer);
    auto oversized = package_call("huge.zip", std::string(PACKAGE_CAP + 1, 'z'), "beta", "2.0.0");
    auto missing = package_call("beta-5.zip", newer, "beta", "2.0.0");
    missing["url"] = peer.secure("/status/404");
    auto gone = package_call("beta-6.zip", newer, "beta", "2.0.0");
    gone["url"] = peer.secure("/status/410");
    auto plain_elsewhere = package_call("beta-7.zip", newer, "beta", "2.0.0");
    plain_elsewhere["url"] = peer.plain("/doc/beta-7.zip", "a.test");
    auto bare_name = package_call("beta-8.zip", newer, "beta", "2.0.0");
    bare_name["url"] = "beta-8.zip";

    struct Case {
        std::string name;
        cmd::Json payload;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "wrong checksum", wrong_sha,
            "sha256 no coincide (esperado " + std::string(64, '0') + ", obtenido " + catalog_sha256_hex(newer) + ")" },
        { "wrong id", wrong_id, "el zip no es el widget declarado (catálogo: beta, zip: gamma)" },
        { "wrong version", wrong_version, "el zip no es la versión declarada (catálogo: 2.0.0, zip: 3.0.0)" },
        { "untrusted signer", untrusted, "la firma no verifica: The signature was created with a different key than the one provided" },
        { "oversized", oversized, std::string(PACKAGE_OVER_CAP_TEXT) },
        { "not found", missing, "descarga falló: HTTP 404 Not Found" },
        { "gone", gone, "descarga falló: HTTP 410 Gone" },
        { "plain http elsewhere", plain_elsewhere, std::string(PACKAGE_SCHEME_TEXT) },
        { "bare file name", bare_name, "URL inválida: relative URL without a base" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(install(test.payload), cmd::testing::failed(test.error));
        EXPECT_EQ(catalog_tree(plugins), installed);
    }
    EXPECT_TRUE(log.contains("plugin instalado (remoto): beta v1.0.0 desde https://127.0.0.1:" + peer.https + "/doc/beta-1.zip?token=***"));
    EXPECT_FALSE(log.contains("s3cret"));
}

} // namespace
} // namespace widgets
