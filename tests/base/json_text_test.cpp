#include "base/json_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string nested(size_t depth, char open = '[', char close = ']')
{
    return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonNesting, counts_brackets_outside_strings_only)
{
    struct Case {
        std::string text;
        size_t limit;
        bool exceeds;
    };
    const std::vector<Case> cases = {
        { nested(3), 3, false },
        { nested(4), 3, true },
        { nested(4, '{', '}'), 3, true },
        { R"({"a":[{"b":[1]}]})", 4, false },
        { R"({"a":[{"b":[1]}]})", 3, true },
        // Brackets in strings, also after an escaped quote or backslash, are text.
        { R"(["[[[[", "\"[[[[", "\\", "{{{{"])", 1, false },
        { R"(["\\"[[)", 2, true },
        // Siblings do not add up; stray closers do not lend depth.
        { "[[],[],[],[]]", 2, false },
        { "]]]][[", 2, false },
        { "]]]][[[", 2, true },
        { "", 0, false },
        { "{}", 0, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(base::json_nesting_exceeds(test.text, test.limit), test.exceeds);
    }
}

TEST(JsonNesting, the_default_limit_takes_real_payloads_and_refuses_attacks)
{
    EXPECT_FALSE(base::json_nesting_exceeds(nested(base::MAX_JSON_DEPTH)));
    EXPECT_TRUE(base::json_nesting_exceeds(nested(base::MAX_JSON_DEPTH + 1)));
    EXPECT_TRUE(base::json_nesting_exceeds(R"({"event":"x","payload":)" + nested(87000)));
}

} // namespace
