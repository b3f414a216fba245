#include "base/json_reader.h"
#include "base/json_text.h"

#include <gtest/gtest.h>
#include <optional>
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

// A value nested `depth` deep, built without recursion.
base::Json nested_value(size_t depth)
{
    base::Json value = base::Json::array();
    for (size_t level = 1; level < depth; ++level) {
        base::Json outer = base::Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

TEST(JsonValueNesting, counts_like_the_text_scan)
{
    struct Case {
        std::string text;
        size_t limit;
    };
    const std::vector<Case> cases = {
        { "1", 0 },
        { "{}", 0 },
        { nested(3), 3 },
        { R"({"a":{"b":{"c":{}}}})", 3 },
        { R"({"a":{"b":{"c":{}}}})", 4 },
        { R"({"a":[{"b":[1]}]})", 4 },
        { R"({"a":[{"b":[1]}]})", 3 },
        { R"({"a":"[[[[","b":[[],[[]]]})", 2 },
        { R"({"a":"[[[[","b":[[],[[]]]})", 3 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text + " limit " + std::to_string(test.limit));
        base::Json value = base::Json::parse(test.text);
        EXPECT_EQ(base::json_value_nesting_exceeds(value, test.limit), base::json_nesting_exceeds(test.text, test.limit));
    }
}

TEST(JsonValueNesting, takes_the_limit_and_refuses_a_value_far_past_it)
{
    EXPECT_FALSE(base::json_value_nesting_exceeds(nested_value(base::MAX_JSON_DEPTH)));
    EXPECT_TRUE(base::json_value_nesting_exceeds(nested_value(base::MAX_JSON_DEPTH + 1)));
    EXPECT_TRUE(base::json_value_nesting_exceeds(nested_value(60000)));
}

} // namespace

namespace {

TEST(JsonRepeatedKeys, kept_for_the_objects_that_still_hold_them_while_the_parse_lives)
{
    auto parsed
        = base::parse_json_text(R"({"a":{"x":1,"x":2,"y":3},"b":[{"y":1},{"y":1,"y":2}],"c":{"z":1,"z":2},"c":{"z":3},"top":1,"top":2})");
    const auto& value = parsed.value;
    EXPECT_TRUE(base::key_was_repeated(value["a"], "x"));
    EXPECT_FALSE(base::key_was_repeated(value["a"], "y"));
    EXPECT_FALSE(base::key_was_repeated(value["b"][0], "y"));
    EXPECT_TRUE(base::key_was_repeated(value["b"][1], "y"));
    // The object that repeated "z" was replaced by the second "c".
    EXPECT_FALSE(base::key_was_repeated(value["c"], "z"));
    EXPECT_EQ(value["c"]["z"], 3);
    // The outermost object moves with the value, so its keys are not kept.
    EXPECT_FALSE(base::key_was_repeated(value, "top"));

    base::Json copy = value["a"];
    EXPECT_FALSE(base::key_was_repeated(copy, "x")) << "a value built from the parse is not the parse";
    parsed.repeated_keys.reset();
    EXPECT_FALSE(base::key_was_repeated(value["a"], "x"));
    EXPECT_FALSE(base::parse_json_text(R"({"a":{"x":1}})").repeated_keys);
}

TEST(JsonLongIntegers, kept_for_the_numbers_that_still_stand_in_the_tree)
{
    const std::string digits = "123456789012345678901234567890";
    std::string many = "[";
    for (int index = 0; index < 100; ++index)
        many += (index ? "," : "") + digits + std::to_string(index);
    many += "]";
    auto parsed = base::parse_json_text(R"({"list":)" + many + R"(,"rows":[[{"n":)" + digits + R"(}],[1,)" + digits + R"(]],"gone":{"n":)"
        + digits + R"(},"gone":2,"float":)" + digits + R"(,"float":1.5,"inner":{"a":[)" + digits + R"(],"a":[)" + digits + R"(9]}})");
    const auto& value = parsed.value;
    // Values of arrays and objects that grew after them, and of arrays in arrays.
    EXPECT_EQ(base::long_integer_digits(value["list"][0]), digits + "0");
    EXPECT_EQ(base::long_integer_digits(value["list"][99]), digits + "99");
    EXPECT_EQ(base::long_integer_digits(value["rows"][0][0]["n"]), digits);
    EXPECT_EQ(base::long_integer_digits(value["rows"][1][1]), digits);
    // A number whose member was given another value is not kept.
    EXPECT_EQ(value["float"], 1.5);
    EXPECT_EQ(base::long_integer_digits(value["float"]), std::nullopt);
    EXPECT_EQ(base::long_integer_digits(value["inner"]["a"][0]), digits + "9");
}

// "-0" is a floating-point number, refused wherever an integer is read; a
// zero written any other way, and "-0" inside a string, are not.
TEST(JsonText, minus_zero_reads_as_floating_point)
{
    const std::string long_text(5000, 'x');
    for (const std::string& text : { std::string(R"({"a":-0,"b":[0,-0.0,"-0",-0e0,-0,-5,0],"c":-0})"),
             R"({"s":")" + long_text + R"(","a":-0,"b":[0,-0.0,"-0",-0e0,-0,-5,0],"c":-0})" }) {
        SCOPED_TRACE(text.substr(0, 20));
        auto value = base::parse_json_text(text).value;
        for (const auto* zero : { &value["a"], &value["b"][4], &value["c"] }) {
            EXPECT_TRUE(zero->is_number_float());
            EXPECT_EQ(base::ArgType<uint64_t>::read(*zero).error(), "invalid type: floating point `-0.0`, expected u64");
            EXPECT_EQ(base::ArgType<uint32_t>::read(*zero).error(), "invalid type: floating point `-0.0`, expected u32");
            EXPECT_EQ(base::ArgType<int64_t>::read(*zero).error(), "invalid type: floating point `-0.0`, expected i64");
        }
        EXPECT_EQ(base::ArgType<uint64_t>::read(value["b"][0]), 0u);
        EXPECT_EQ(base::ArgType<uint64_t>::read(value["b"][6]), 0u);
        EXPECT_EQ(base::ArgType<int64_t>::read(value["b"][5]), -5);
        EXPECT_EQ(value["b"][2], "-0");
        EXPECT_TRUE(value["b"][1].is_number_float());
        EXPECT_TRUE(value["b"][3].is_number_float());
    }
    EXPECT_TRUE(base::parse_json_text("-0").value.is_number_float());
    EXPECT_TRUE(base::read_json("[-0]")->at(0).is_number_float());
}

// Long plain literals are lifted out before parsing and put back: every text
// parses to what the parser gives for it as it stands, or fails as it does.
TEST(JsonText, texts_with_long_literals_parse_as_the_parser_parses_them)
{
    const std::string plain(5000, 'x');
    const std::string other(4096, 'y');
    const std::string escaped = std::string(3000, 'a') + "\\n\\\"" + std::string(3000, 'b');
    const std::string accented = std::string(3000, 'c') + "\xc3\xa9" + std::string(3000, 'd');
    std::string escapes;
    for (int index = 0; index < 700; ++index)
        escapes += R"(\u00e9\n\"\\)";
    // Every escape the parser knows, a pair of surrogates, a NUL, raw UTF-8.
    const std::string mixed = escapes + R"(\/\b\f\r\t\u00E9\ud83d\ude00\u0000)" + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + plain;
    // Each is a literal the parser refuses.
    const std::vector<std::string> refused {
        R"(\ud800x)",
        R"(\udc00)",
        R"(\ud800\u0041)",
        R"(\ud800\n)",
        R"(\u00g0)",
        R"(\x41)",
        "\x01",
        "\x7f\xc0\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xc3",
        R"(\u00e)",
    };
    std::vector<std::string> texts {
        "\"" + plain + "\"",
        R"({"k":")" + plain + R"("})",
        R"({")" + plain + R"(":1,"b":")" + other + R"("})",
        R"(["short",")" + plain + R"(",{"e":")" + escaped + R"(","p":")" + plain + R"("},")" + accented + R"(",")" + other + R"("])",
        R"({"v":")" + plain + R"(","deep":{"n":123456789012345678901234567890,"r":1,"r":2},"after":")" + other + R"("})",
        // Malformed: each fails with the parser's own account of the whole text.
        R"({"k":")" + plain + R"(",})",
        R"({"k":")" + plain + "\x01" + R"("})",
        R"({"k":")" + plain,
        R"({"k":")" + plain + R"(" "j":1})",
        "[\"" + plain + "\"]]",
        R"({"e":")" + escapes + R"(","m":")" + mixed + R"(",")" + mixed + R"(":")" + escapes + R"("})",
    };
    for (const auto& literal : refused)
        texts.push_back(R"({"e":")" + escapes + literal + escapes + R"(","p":")" + plain + R"("})");
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 40) + "…" + text.substr(text.size() - std::min<size_t>(text.size(), 20)));
        std::optional<base::Json> expected;
        std::string expected_error;
        try {
            expected = base::Json::parse(text);
        } catch (const base::Json::exception& exception) {
            expected_error = exception.what();
        }
        // The reader of texts from outside parses as the parser does too.
        auto read = base::read_json(text);
        EXPECT_EQ(read.has_value(), expected.has_value());
        if (read && expected)
            EXPECT_EQ(*read, *expected);
        if (!read && !expected)
            EXPECT_EQ(read.error(), expected_error);
        if (!expected) {
            try {
                base::parse_json_text(text);
                ADD_FAILURE() << "parsed; the parser says " << expected_error;
            } catch (const base::Json::exception& exception) {
                EXPECT_EQ(exception.what(), expected_error);
            }
            continue;
        }
        auto parsed = base::parse_json_text(text);
        EXPECT_EQ(parsed.value, *expected);
        if (parsed.value.contains("deep")) {
            const auto& deep = parsed.value["deep"];
            EXPECT_EQ(base::long_integer_digits(deep["n"]), "123456789012345678901234567890");
            EXPECT_TRUE(base::key_was_repeated(deep, "r"));
        }
    }
}

// The work of reading a text (its nesting check and its parse) grows with
// its length alone, however many escapes its literals hold.
TEST(JsonText, work_grows_in_proportion_to_the_text_with_any_escapes)
{
    struct Case {
        std::string_view unit;
        std::string_view decoded;
    };
    const std::vector<Case> cases {
        { R"(\u00e9)", "\xc3\xa9" },
        { R"(\n)", "\n" },
        { R"(\")", "\"" },
        { R"(a\u00e9\ud83d\ude00\t)", "a\xc3\xa9\xf0\x9f\x98\x80\t" },
        { "x", "x" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.unit);
        auto work = [&](size_t units) {
            std::string literal;
            std::string expected;
            for (size_t index = 0; index < units; ++index) {
                literal += test.unit;
                expected += test.decoded;
            }
            std::string text = R"({"note":")" + literal + R"(","after":[1]})";
            uint64_t before = base::json_scanned_bytes();
            EXPECT_FALSE(base::json_nesting_exceeds(text));
            auto parsed = base::parse_json_text(text);
            uint64_t spent = base::json_scanned_bytes() - before;
            EXPECT_EQ(parsed.value["note"], expected);
            return spent;
        };
        uint64_t once = work(5'000);
        uint64_t tenfold = work(50'000);
        EXPECT_GT(once, 0u);
        EXPECT_LE(tenfold, 11 * once);
    }
}

} // namespace
