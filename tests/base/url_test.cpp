#include "base/url.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(PercentEncode, each_set_escapes_its_own_bytes)
{
    struct Case {
        const char* text;
        base::EncodeSet set;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "a b\"#<>?`{}\x7f", base::EncodeSet::Control, "a b\"#<>?`{}%7F" },
        { "/a b\"#<>?`{}|", base::EncodeSet::Path, "/a%20b%22%23%3C%3E%3F%60%7B%7D|" },
        { "a=b c\"#<>?`", base::EncodeSet::Query, "a=b%20c%22%23%3C%3E?`" },
        { "a b\"#<>`?", base::EncodeSet::Fragment, "a%20b%22#%3C%3E%60?" },
        { "main-1._~ /?&=ñ", base::EncodeSet::Unreserved, "main-1._~%20%2F%3F%26%3D%C3%B1" },
        { "\t\n", base::EncodeSet::Fragment, "%09%0A" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(base::percent_encode(test.text, test.set), test.expected);
    }
}

TEST(PercentDecode, a_malformed_escape_fails_or_is_kept)
{
    struct Case {
        const char* text;
        std::optional<std::string> refused;
        std::string kept;
    };
    const std::vector<Case> cases = {
        { "a%20b%2f%2F", "a b//", "a b//" },
        { "%C3%B1", "ñ", "ñ" },
        { "100%", std::nullopt, "100%" },
        { "%4", std::nullopt, "%4" },
        { "%zz%41", std::nullopt, "%zzA" },
        { "x%41yz%", std::nullopt, "xAyz%" },
        { "plain+text", "plain+text", "plain+text" },
        { "", "", "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(base::percent_decode(test.text), test.refused);
        EXPECT_EQ(base::percent_decode(test.text, base::MalformedEscape::Keep), test.kept);
    }
}

TEST(ParseUrl, scheme_body_query_and_fragment)
{
    struct Case {
        const char* input;
        std::optional<std::string> serialized;
        std::string scheme;
    };
    const std::vector<Case> cases = {
        { "QV-Trovane://metrics/add?n=1#top", "qv-trovane://metrics/add?n=1#top", "qv-trovane" },
        { "  x:a b\n", "x:a b", "x" },
        { "x://h/a b?c d#e f", "x://h/a%20b?c%20d#e%20f", "x" },
        { "x://[::1]:80/", "x://[::1]:80/", "x" },
        { "x://h/a/./b/../c", "x://h/a/c", "x" },
        { "HTTP://Example.COM:80/p?claim=1", "http://example.com/p?claim=1", "http" },
        { "x://h:65536/", std::nullopt, "" },
        { "x://h st/", std::nullopt, "" },
        { "x://[::1/", std::nullopt, "" },
        { "1x:y", std::nullopt, "" },
        { "no-colon", std::nullopt, "" },
        { "", std::nullopt, "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input);
        auto url = base::parse_url(test.input);
        ASSERT_EQ(url.has_value(), test.serialized.has_value());
        if (!url)
            continue;
        EXPECT_EQ(url->serialize(), *test.serialized);
        EXPECT_EQ(url->scheme, test.scheme);
    }
}

TEST(FormPairs, read_and_written_as_a_form_query)
{
    EXPECT_EQ(base::parse_form("a=1&&b+c=d%20e&flag&%zz=%41"),
        (std::vector<base::FormPair> { { "a", "1" }, { "b c", "d e" }, { "flag", "" }, { "%zz", "A" } }));
    EXPECT_EQ(base::parse_form(""), std::vector<base::FormPair> {});
    EXPECT_EQ(base::form_encode("a b*-._~/ñ"), "a+b*-._%7E%2F%C3%B1");
}

} // namespace
