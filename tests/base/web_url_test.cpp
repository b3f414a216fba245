#include "base/web_url.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string search_or_hash(const std::optional<std::string>& part, char mark)
{
    return part && !part->empty() ? mark + *part : "";
}

// What a parse gave, in the table's words.
nlohmann::json components(const base::WebUrl& url)
{
    std::string port = url.port ? std::to_string(*url.port) : "";
    std::string hostname = url.host.value_or("");
    return {
        { "href", url.serialize() },
        { "protocol", url.scheme + ":" },
        { "username", url.username },
        { "password", url.password },
        { "host", port.empty() ? hostname : hostname + ":" + port },
        { "hostname", hostname },
        { "port", port },
        { "pathname", url.path },
        { "search", search_or_hash(url.query, '?') },
        { "hash", search_or_hash(url.fragment, '#') },
    };
}

// The URL Standard's own test table, from the web-platform-tests project:
// each input, parsed alone or against its base, gives the listed parts or fails.
TEST(WebUrl, parses_the_url_standards_test_table)
{
    const std::filesystem::path table_path = TROVANE_URL_TESTDATA;
    if (!std::filesystem::exists(table_path))
        GTEST_SKIP() << "no URL test table at " << table_path;
    std::ifstream file(table_path);
    auto table = nlohmann::json::parse(file);
    size_t run = 0;
    size_t passed = 0;
    for (const auto& test : table) {
        if (!test.is_object())
            continue;
        std::string input = test["input"];
        std::string base_text = test["base"].is_string() ? test["base"].get<std::string>() : "";
        ++run;
        SCOPED_TRACE("input " + nlohmann::json(input).dump() + " base " + nlohmann::json(base_text).dump());
        std::optional<base::WebUrl> url;
        if (test["base"].is_string()) {
            auto base_url = base::parse_web_url(base_text);
            ASSERT_TRUE(base_url);
            url = base::resolve_web_url(*base_url, input);
        } else {
            url = base::parse_web_url(input);
        }
        if (test.value("failure", false)) {
            EXPECT_FALSE(url) << url->serialize();
            passed += !url;
            continue;
        }
        EXPECT_TRUE(url);
        if (!url)
            continue;
        auto got = components(*url);
        bool same = true;
        for (const auto& [key, value] : got.items()) {
            EXPECT_EQ(value, test[key]) << key;
            same = same && value == test[key];
        }
        passed += same;
    }
    EXPECT_EQ(passed, run);
    std::cout << passed << " of " << run << " table cases pass\n";
}

// tests/base/web_url_oracle.mjs writes the fixture from Node's URL class;
// ctest checks that it is current.
TEST(WebUrl, parses_every_address_as_nodes_url_class_does)
{
    std::ifstream file(std::filesystem::path(TROVANE_SOURCE_DIR) / "tests/fixtures/web_url_oracle.json");
    auto cases = nlohmann::json::parse(file);
    ASSERT_GT(cases.size(), 50u);
    for (const auto& expected : cases) {
        std::string input = expected["input"];
        SCOPED_TRACE(input);
        auto url = base::parse_web_url(input);
        if (expected.contains("failure")) {
            EXPECT_FALSE(url.has_value()) << url->serialize();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->serialize(), expected["href"]);
        EXPECT_EQ(url->scheme + ":", expected["protocol"]);
        EXPECT_EQ(url->username, expected["username"]);
        EXPECT_EQ(url->password, expected["password"]);
        EXPECT_EQ(url->host.value_or(""), expected["hostname"]);
        EXPECT_EQ(url->port ? std::to_string(*url->port) : "", expected["port"]);
        EXPECT_EQ(url->path, expected["pathname"]);
        EXPECT_EQ(url->query && !url->query->empty() ? "?" + *url->query : "", expected["search"]);
        EXPECT_EQ(url->fragment && !url->fragment->empty() ? "#" + *url->fragment : "", expected["hash"]);
    }
}

TEST(WebUrl, a_location_resolves_against_the_address_that_sent_it)
{
    struct Case {
        const char* reference;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "https://other.example/x", "https://other.example/x" },
        { "//cdn.example/y", "http://cdn.example/y" },
        { "/root?q=1", "http://user@host.example:8080/root?q=1" },
        { "next", "http://user@host.example:8080/dir/next" },
        { "../up", "http://user@host.example:8080/up" },
        { "?only=query", "http://user@host.example:8080/dir/page?only=query" },
        { "#top", "http://user@host.example:8080/dir/page?a=b#top" },
        // The base's own scheme without slashes is a relative reference.
        { "http:next", "http://user@host.example:8080/dir/next" },
        { "HTTP:/root", "http://user@host.example:8080/root" },
        { "https:other.example", "https://other.example/" },
        { "\\\\cdn.example\\y", "http://cdn.example/y" },
    };
    auto base_url = base::parse_web_url("http://user@host.example:8080/dir/page?a=b#old");
    ASSERT_TRUE(base_url);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reference);
        auto url = base::resolve_web_url(*base_url, test.reference);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->serialize(), test.expected);
    }
}

TEST(WebUrl, a_domain_is_mapped_by_uts46_before_it_is_encoded)
{
    struct Case {
        const char* input;
        const char* host; // nullptr: the address does not parse
    };
    const std::vector<Case> cases = {
        { "http://\uFF27\uFF4F.com/", "go.com" }, // full-width letters
        { "http://www.foo\u3002bar.com/", "www.foo.bar.com" }, // the ideographic full stop
        { "http://GOO\u200B\u2060\uFEFFgoo.com/", "googoo.com" }, // zero-width characters
        { "https://fa\u00DF.ExAmPlE/", "xn--fa-hia.example" }, // non-transitional: the sharp s stays
        { "http://\u00E9xample.com/", "xn--xample-9ua.com" }, { "http://e\u0301xample.com/", "xn--xample-9ua.com" }, // composed first
        { "http://\uFF10\uFF38\uFF43\uFF10\uFF0E\uFF10\uFF12\uFF15\uFF10\uFF0E\uFF10\uFF11/", "192.168.0.1" },
        { "http://XN--6qqa088eba/", "xn--6qqa088eba" }, { "http://a--b.example/", "a--b.example" }, // ASCII labels are only lower-cased
        { "http://a.b.c.xn--pokxncvks/", nullptr }, // invalid Punycode
        { "http://xn--/", nullptr }, { "http://\uFF05\uFF14\uFF11.com/", nullptr }, // maps to "%41"
        { "http://\uFDD0zyx.com/", nullptr }, { "http://\u00AD/", nullptr }, // maps to nothing
        // Symbols and emoji are valid in UTS 46, in either form.
        { "http://xn--ls8h.la/", "xn--ls8h.la" }, { "http://xn--i-7iq.ws/", "xn--i-7iq.ws" }, { "http://xn--n3h.net/", "xn--n3h.net" },
        { "http://\U0001F4A9.la/", "xn--ls8h.la" }, { "https://%e2%98%83/", "xn--n3h" },
        // CheckHyphens is off: hyphens at the ends and in the third and fourth places pass.
        { "http://-\u00E9-.com/", "xn-----bja.com" }, { "http://ab--\u00E9.com/", "xn--ab---epa.com" },
        { "http://a\u200Db.com/", nullptr }, // CheckJoiners: a joiner after no virama
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input);
        auto url = base::parse_web_url(test.input);
        if (!test.host) {
            EXPECT_FALSE(url) << url->serialize();
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host, test.host);
    }
}

TEST(WebUrl, a_refusal_says_why_and_names_a_faulty_host)
{
    struct Case {
        const char* input;
        const char* fault;
    };
    const std::vector<Case> cases = {
        { "beta.zip", "relative URL without a base" },
        { "http://", "empty host" },
        { "http://user@/", "empty host" },
        { "http://a.example:65536/", "invalid port number" },
        { "http://a.example:8x/", "invalid port number" },
        { "http://a.b.c.xn--pokxncvks/", "invalid international domain name (a.b.c.xn--pokxncvks)" },
        { "http://\u00AD/", "empty host (\u00AD)" },
        { "http://[::1/", "invalid IPv6 address ([::1)" },
        { "http://1.2.3.256/", "invalid IPv4 address (1.2.3.256)" },
        { "http://a%3Cb/", "invalid domain character (a%3Cb)" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input);
        auto url = base::parse_web_url_or_fault(test.input);
        ASSERT_FALSE(url) << url->serialize();
        EXPECT_EQ(url.error(), test.fault);
    }
    EXPECT_EQ(base::parse_web_url_or_fault("http://xn--ls8h.la/")->serialize(), "http://xn--ls8h.la/");
}

TEST(WebUrl, redaction_hides_user_info_and_query_values)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "https://ann:s3cret@example.com/feed?token=abc&lang=es&flag", "https://***:***@example.com/feed?token=***&lang=***&flag" },
        { "https://example.com/plain", "https://example.com/plain" },
        { "error sending request for url (http://u:p@h.example/?k=v): refused",
            "error sending request for url (http://***:***@h.example/?k=***): refused" },
        { "no address here", "no address here" },
        { "two http://a.example/?x=1 and https://b.example/?y=2", "two http://a.example/?x=*** and https://b.example/?y=***" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(base::redact_urls_in(test.text), test.expected);
    }
}

} // namespace
