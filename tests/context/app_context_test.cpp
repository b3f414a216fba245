/*
 * Pins the values that build_app_context puts together: identity, the main window, plugin
 * settings, the package record, and the sizes of the policies and the grant list. The fixture
 * builds a context with no assets for each test, while a separate test passes tables in and checks
 * that they come out unchanged. The remaining tests run the version parser and the URL check over
 * tables of accepted and rejected text. A deliberate change to the configuration has to be
 * repeated here.
 */
#include "base/build_flags.h"
#include "context/app_context.h"
#include "context/settings.h"

#include <gtest/gtest.h>

namespace {

class AppContextTest : public ::testing::Test {
protected:
    // Empty asset tables are enough, because the fixture's tests read only settings that do not
    // come from assets.
    host::AppContext m_context = ctx::build_app_context({});
};

TEST_F(AppContextTest, identity_is_a_release_build)
{
    EXPECT_EQ(m_context.identity.product_name, "Quorvantel Trovane");
    EXPECT_EQ(m_context.identity.version, "0.309.0");
    EXPECT_EQ(m_context.identity.identifier, "com.quorvantel.trovane");
    EXPECT_FALSE(base::is_dev_identifier(m_context.identity.identifier));
}

TEST_F(AppContextTest, declares_only_main_hidden_and_undecorated)
{
    // A fatal check, since the next line takes a reference to element 0.
    ASSERT_EQ(m_context.windows.size(), 1u);
    const host::WindowOptions& main = m_context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Quorvantel Trovane");
    EXPECT_EQ(main.inner_size.width, 360);
    EXPECT_EQ(main.inner_size.height, 480);
    EXPECT_FALSE(main.position.has_value());
    EXPECT_FALSE(main.min_inner_size.has_value());
    EXPECT_FALSE(main.max_inner_size.has_value());
    // Each entry holds whether the flag has its expected value, not the flag itself. Flags that
    // should be off are compared with false, so a window that is not resizable gives true here.
    const std::pair<const char*, bool> flags[] = {
        { "center", main.center == false },
        { "resizable", main.resizable == false },
        { "maximizable", main.maximizable },
        { "minimizable", main.minimizable },
        { "closable", main.closable },
        { "fullscreen", main.fullscreen == false },
        { "maximized", main.maximized == false },
        { "visible", main.visible == false },
        { "decorations", main.decorations == false },
        { "transparent", main.transparent },
        { "shadow", main.shadow },
        { "always_on_top", main.always_on_top },
        { "skip_taskbar", main.skip_taskbar },
        { "focus", main.focus },
        { "focusable", main.focusable },
        { "drag_drop", main.drag_drop },
        { "theme", main.theme == host::Theme::System },
    };
    // Printing the name tells which flag differs, which a bare true or false would not.
    for (const auto& [name, as_declared] : flags)
        EXPECT_TRUE(as_declared) << name;
}

TEST_F(AppContextTest, host_service_settings_are_deep_link_and_updater_only)
{
    // Together with the two lookups by name below, a size of two leaves no room for a third
    // plugin.
    ASSERT_EQ(m_context.plugins.size(), 2u);
    EXPECT_EQ(m_context.plugins.at("deep-link"), host::Json::parse(R"({"desktop":{"schemes":["qv-trovane"]}})"));
    const host::Json& updater = m_context.plugins.at("updater");
    EXPECT_EQ(updater.size(), 2u);
    ASSERT_TRUE(updater.at("endpoints").is_array());
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(updater.at("endpoints")[0].get<std::string>().rfind("https://", 0), 0u);
    EXPECT_TRUE(updater.at("pubkey").is_string());
}

TEST_F(AppContextTest, package_record_and_settings)
{
    EXPECT_EQ(m_context.package.name, "Quorvantel Trovane");
    EXPECT_EQ(m_context.package.version_major, 0);
    EXPECT_EQ(m_context.package.version_minor, 309);
    EXPECT_EQ(m_context.package.version_patch, 0);
    EXPECT_EQ(m_context.package.authors, ctx::PACKAGE_AUTHORS);
    EXPECT_EQ(m_context.package.crate_name, "desktop");
    EXPECT_EQ(m_context.package.description, "Quorvantel Trovane \xE2\x80\x94 menu-bar hub for Quorvantel tools");
    // The size counts bytes: the dash takes three in UTF-8, so 54 characters make 56.
    EXPECT_EQ(m_context.package.description.size(), 56u);
    EXPECT_EQ(m_context.dev_url, "http://localhost:1420/");
    EXPECT_EQ(m_context.frontend_dist, "../dist");
    EXPECT_EQ(m_context.bundle_icons,
        (std::vector<std::string> { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));
    EXPECT_EQ(m_context.csp.size(), 10u);
    EXPECT_EQ(m_context.dev_csp.size(), 10u);
    // Only the number of grants is pinned, so adding or removing one fails here, but swapping one
    // for another does not.
    EXPECT_EQ(m_context.grants.grants().size(), 160u);
}

TEST(AppContext, keeps_the_asset_tables_it_is_given)
{
    // Static, so the bytes outlive the context that refers to them.
    static const uint8_t stream[] = { 0x3b };
    host::AssetTables tables;
    tables.assets.emplace("/index.html", host::Asset { "/index.html", stream, 0 });
    tables.script_hashes = { "'sha256-x'" };
    tables.page_hashes["/index.html"] = {};
    host::AppContext context = ctx::build_app_context(std::move(tables));
    ASSERT_NE(context.assets.find("/index.html"), nullptr);
    // Compares addresses rather than contents: the context must still point at the caller's bytes,
    // not at a copy.
    EXPECT_EQ(context.assets.find("/index.html")->brotli.data(), stream);
    EXPECT_EQ(context.assets.script_hashes, std::vector<std::string> { "'sha256-x'" });
    EXPECT_EQ(context.assets.page_hashes.count("/index.html"), 1u);
}

TEST(SemanticVersion, parses_core_versions_only)
{
    struct Case {
        const char* text;
        bool valid;
        int major, minor, patch;
    };
    // A version is exactly three decimal numbers with no sign and no leading zero. 99999999999 has
    // the right form but does not fit in an int, whose usual maximum is 2147483647, and must be
    // rejected rather than wrapped. The zeros in invalid rows are not compared.
    const Case cases[] = {
        { "0.309.0", true, 0, 309, 0 },
        { "10.2.33", true, 10, 2, 33 },
        { "01.2.3", false, 0, 0, 0 },
        { "1.2", false, 0, 0, 0 },
        { "1.2.3.4", false, 0, 0, 0 },
        { "1..3", false, 0, 0, 0 },
        { "1.2.x", false, 0, 0, 0 },
        { "-1.2.3", false, 0, 0, 0 },
        { "99999999999.0.0", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        auto parsed = ctx::parse_semantic_version(test.text);
        ASSERT_EQ(parsed.has_value(), test.valid);
        if (parsed) {
            EXPECT_EQ(parsed->major, test.major);
            EXPECT_EQ(parsed->minor, test.minor);
            EXPECT_EQ(parsed->patch, test.patch);
        }
    }
}

TEST(CheckUrl, accepts_absolute_urls_with_a_host)
{
    // A scheme must start with a letter and be followed by a host, so a bare "localhost:1420"
    // fails. A port has to be a plain number up to 65535, which excludes 99999, 12ab and -1. An
    // IPv6 host needs its closing bracket, and a space is not allowed.
    const std::pair<const char*, bool> cases[] = {
        { "http://localhost:1420/", true },
        { "https://example.org", true },
        { "http://[::1]:8080/x?y#z", true },
        { "http://user@host/", true },
        { "localhost:1420", false },
        { "http:///path", false },
        { "://host/", false },
        { "1http://host/", false },
        { "http://host:99999/", false },
        { "http://host:12ab/", false },
        { "http://host:-1/", false },
        { "http://[::1/", false },
        { "http://ho st/", false },
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ctx::check_url(text).has_value(), valid);
    }
}

} // namespace
