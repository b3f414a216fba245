#include "../shell/test_folders.h"
#include "platform/opener.h"
#include "widgets/catalog.h"

#include <gtest/gtest.h>

namespace widgets {
namespace {

TEST(Catalog, address_comes_from_the_environment_only_when_it_says_something)
{
    struct Case {
        std::optional<std::string> variable;
        std::string expected;
    };
    const std::string official(official_catalog_url());
    const std::vector<Case> cases = {
        { std::nullopt, official },
        { "", official },
        { " \t\u00a0 ", official },
        { " https://127.0.0.1:9/c.json ", " https://127.0.0.1:9/c.json " },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.variable.value_or("(unset)"));
        shell_test::ScopedEnv variable("TROVANE_CATALOG_URL", test.variable);
        EXPECT_EQ(catalog_url(), test.expected);
    }
}

TEST(Catalog, built_in_document_is_a_version_2_list_with_the_shipped_plugin)
{
    auto document = builtin_catalog_json();
    EXPECT_EQ(document["version"], 2);
    ASSERT_TRUE(document["items"].is_array());
    bool shipped = false;
    for (const auto& item : document["items"]) {
        if (item.value("id", "") == "world-clock") {
            shipped = true;
            EXPECT_EQ(item["kind"], "widget");
            EXPECT_EQ(item["sha256"].get<std::string>().size(), 64u);
            EXPECT_TRUE(item["sig"].get<std::string>().starts_with("untrusted comment:"));
        }
    }
    EXPECT_TRUE(shipped);
}

TEST(Catalog, documents_allow_only_white_space_after_the_value)
{
    EXPECT_EQ(parse_catalog_json(" [1] \r\n\t"), host::Json::parse("[1]"));
    EXPECT_EQ(parse_catalog_json("7"), host::Json(7));
    EXPECT_FALSE(parse_catalog_json("{} x"));
    EXPECT_FALSE(parse_catalog_json("{} {}"));
    EXPECT_FALSE(parse_catalog_json(""));
}

TEST(Catalog, pictures_are_recognised_by_their_bytes)
{
    struct Case {
        std::string bytes;
        std::optional<std::string_view> mime;
    };
    const std::vector<Case> cases = {
        { std::string("\x89PNG\r\n\x1a\n", 8), "image/png" },
        { std::string("\x89PNG\r\n\x1a", 7), std::nullopt },
        { "\xff\xd8\xff\xe0\x00\x10J", "image/jpeg" },
        { "\xff\xd8", std::nullopt },
        { "RIFFxxxxWEBPV", "image/webp" },
        { "RIFFxxxxWEB", std::nullopt },
        { "GIF89a", std::nullopt },
        { "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt },
    };
    for (const auto& test : cases)
        EXPECT_EQ(image_mime_type(test.bytes), test.mime) << test.bytes;
}

TEST(Catalog, installer_addresses_must_start_with_https)
{
    auto recording = std::make_shared<platform::RecordingOpener>();
    const std::vector<std::pair<std::string, bool>> cases = {
        { "https://keepassxc.org/download/", true },
        { "https://", true },
        { "HTTPS://keepassxc.org/", false },
        { "http://keepassxc.org/", false },
        { "https:/keepassxc.org/", false },
        { " https://keepassxc.org/", false },
    };
    for (const auto& [address, opened] : cases) {
        SCOPED_TRACE(address);
        auto checked = check_installer_url(address, *recording);
        if (opened)
            EXPECT_TRUE(checked);
        else
            EXPECT_EQ(checked, tl::unexpected(std::string(INSTALLER_URL_TEXT)));
    }
    ASSERT_EQ(recording->requests().size(), 2u);
    EXPECT_EQ(recording->requests()[0].target, "https://keepassxc.org/download/");
}

TEST(Catalog, package_addresses_are_refused_before_any_download)
{
    PackageInstallContext context { [] { return tl::expected<std::filesystem::path, std::string>(tl::unexpect, "never asked"); },
        [] { return uint64_t(0); }, nullptr };
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "beta.zip", "URL inválida: relative URL without a base" },
        { "https://", "URL inválida: empty host" },
        { "https://example.com:99999/a.zip", "URL inválida: invalid port number" },
        { "ftp://127.0.0.1/a.zip", std::string(PACKAGE_SCHEME_TEXT) },
        { "http://example.com/a.zip", std::string(PACKAGE_SCHEME_TEXT) },
    };
    for (const auto& [address, error] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(install_catalog_package({ address, "", "", "beta", "1.0.0" }, context), tl::unexpected(error));
    }
}

} // namespace
} // namespace widgets
