#include "base/web_url.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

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
