/*
 * Checks that header fields are stored and found again by name, whatever the case of their
 * letters. The test reserves room for all the fields, adds them in order, then looks up a table of
 * names.
 */
#include "host/request_headers.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

TEST(RequestHeaders, finds_fields_in_any_case_and_joins_repeated_ones)
{
    host::RequestHeaders headers;
    const std::vector<std::pair<std::string, std::string>> fields = {
        { "Content-Type", "application/octet-stream" },
        { "X-Trovane-Token", std::string(64, 'f') },
        { "Accept", "text/html" },
        { "X-Empty", "" },
        { "ACCEPT", "application/json" },
    };
    // Counts names and values alone, 159 bytes for these five fields, without the ", " put between
    // joined values.
    size_t bytes = 0;
    for (const auto& [name, value] : fields)
        bytes += name.size() + value.size();
    headers.reserve(bytes, fields.size());
    for (const auto& [name, value] : fields)
        headers.add(name, value);

    struct Case {
        const char* name;
        std::optional<std::string> value;
    };
    // Repeated fields join in the order they were added. An empty value is still found, unlike a
    // missing field, and "content" must not match as the start of a longer name.
    const std::vector<Case> cases = {
        { "content-type", "application/octet-stream" },
        { "CONTENT-TYPE", "application/octet-stream" },
        { "x-trovane-token", std::string(64, 'f') },
        { "accept", "text/html, application/json" },
        { "x-empty", "" },
        { "content-length", std::nullopt },
        { "content", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(headers.find(test.name), test.value);
    }
    EXPECT_FALSE(headers.empty());
    EXPECT_EQ(host::RequestHeaders().find("accept"), std::nullopt);
}
