/*
 * Checks how the content security policy is stored, turned into text and adapted for a page served
 * on a local port. The configured maps name custom schemes; page_policy drops those, adds
 * WebSocket sources for the given port and appends script hashes. Served text is split back into a
 * map before comparison, so those tests pin sources and not directive order. The order is covered
 * by a separate test of policy_text.
 */
#include "context/app_context.h"
#include "context/csp.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// "name sources; …" back into a map, so checks do not depend on directive order.
std::map<std::string, std::string> parse_policy(const std::string& text)
{
    std::map<std::string, std::string> directives;
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find("; ", position);
        if (end == std::string::npos)
            end = text.size();
        std::string directive = text.substr(position, end - position);
        size_t blank = directive.find(' ');
        std::string name = directive.substr(0, blank);
        // Assigning to the map would silently hide a repeated directive, so it is caught before
        // the assignment.
        EXPECT_EQ(directives.count(name), 0u) << "repeated " << name;
        directives[name] = blank == std::string::npos ? "" : directive.substr(blank + 1);
        // Steps over the two-character separator. After the last directive, end equals the text
        // size, so position passes it and the loop stops.
        position = end + 2;
    }
    return directives;
}

// Gives two hashes shared by all pages, one page with an empty list and one with a hash of its
// own, so the two sources can be told apart.
host::AppContext context_with_hashes()
{
    host::AssetTables tables;
    tables.script_hashes = { "'sha256-AAAA'", "'sha256-BBBB'" };
    tables.page_hashes["/index.html"] = {};
    tables.page_hashes["/other.html"] = { "'sha256-PAGE'" };
    return ctx::build_app_context(std::move(tables));
}

TEST(PagePolicy, moves_every_directive_onto_the_bridge_origin)
{
    host::AppContext context = context_with_hashes();
    auto served = parse_policy(ctx::page_policy(context, "/index.html", 41234));
    // Compared with the configured map, the ipc, plugin and asset sources are gone, and
    // connect-src gains two WebSocket sources with port 41234. Web sources such as those in
    // img-src stay.
    const std::map<std::string, std::string> expected = {
        { "default-src", "'self'" },
        { "connect-src", "'self' ws://127.0.0.1:41234 ws://localhost:41234" },
        { "script-src", "'self' 'sha256-AAAA' 'sha256-BBBB'" },
        { "style-src", "'self' 'unsafe-inline'" },
        { "img-src", "'self' data: blob: https://i.ytimg.com https://img.youtube.com" },
        { "media-src", "'self' https: blob: data:" },
        { "font-src", "'self' data:" },
        { "frame-src", "https:" },
        { "object-src", "'none'" },
        { "base-uri", "'self'" },
    };
    EXPECT_EQ(served, expected);
}

TEST(PagePolicy, script_src_lists_configured_sources_then_script_then_page_hashes)
{
    host::AppContext context = context_with_hashes();
    // A page with no entry in the table is treated like one with an empty list: it still gets the
    // shared hashes.
    const std::pair<const char*, const char*> cases[] = {
        { "/index.html", "'self' 'sha256-AAAA' 'sha256-BBBB'" },
        { "/other.html", "'self' 'sha256-AAAA' 'sha256-BBBB' 'sha256-PAGE'" },
        { "/missing.html", "'self' 'sha256-AAAA' 'sha256-BBBB'" },
    };
    for (const auto& [page, script_src] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(parse_policy(ctx::page_policy(context, page, 80)).at("script-src"), script_src);
    }
}

TEST(Policies, configured_maps_keep_the_scheme_origins)
{
    host::CspPolicy production = ctx::production_policy();
    host::CspPolicy development = ctx::development_policy();
    ASSERT_EQ(production.size(), 10u);
    EXPECT_EQ(production.at("connect-src"), "'self' ipc: http://ipc.localhost plugin: http://plugin.localhost");
    EXPECT_EQ(production.at("media-src"), "'self' https: blob: data: plugin: http://plugin.localhost asset: http://asset.localhost");
    EXPECT_EQ(production.at("img-src"), "'self' data: blob: plugin: http://plugin.localhost https://i.ytimg.com https://img.youtube.com");
    EXPECT_EQ(development.at("connect-src"),
        "'self' ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420 plugin: http://plugin.localhost");
    // Both maps are local copies. With connect-src removed from each, the comparison shows that
    // development differs from production in that directive alone.
    development.erase("connect-src");
    production.erase("connect-src");
    EXPECT_EQ(development, production);
}

TEST(Policies, text_joins_directives_with_semicolons)
{
    // Given in reverse on purpose: the text comes out in alphabetical order, with a separator
    // between directives but none at the end.
    host::CspPolicy policy = { { "zz-extra", "a" }, { "script-src", "'self'" }, { "default-src", "'none'" } };
    EXPECT_EQ(ctx::policy_text(policy), "default-src 'none'; script-src 'self'; zz-extra a");
}

} // namespace
