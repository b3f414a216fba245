#include "base/try.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using Text = tl::expected<std::string, std::string>;

Text text(bool ok, std::string value)
{
    return ok ? Text(std::move(value)) : tl::unexpected("no " + value);
}

tl::expected<void, std::string> check(bool ok)
{
    if (!ok)
        return tl::unexpected(std::string("check failed"));
    return {};
}

Text joined(bool first_ok, bool second_ok, bool check_ok)
{
    auto first = TRY(text(first_ok, "first"));
    TRY(check(check_ok));
    return first + "+" + TRY(text(second_ok, "second"));
}

tl::expected<std::unique_ptr<int>, std::string> boxed(int value)
{
    return std::make_unique<int>(value);
}

tl::expected<int, std::string> unboxed()
{
    // A move-only value comes out of the expected by move.
    auto box = TRY(boxed(7));
    return *box;
}

} // namespace

TEST(Try, returns_the_first_error_and_otherwise_the_values)
{
    struct Case {
        bool first, second, check;
        Text expected;
    };
    const Case cases[] = {
        { true, true, true, "first+second" },
        { false, true, true, tl::unexpected(std::string("no first")) },
        { true, false, true, tl::unexpected(std::string("no second")) },
        { true, true, false, tl::unexpected(std::string("check failed")) },
        { false, false, false, tl::unexpected(std::string("no first")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second << c.check);
        EXPECT_EQ(joined(c.first, c.second, c.check), c.expected);
    }
    EXPECT_EQ(unboxed(), 7);
}
