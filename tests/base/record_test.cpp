#include "base/record.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

enum class Shade { Light, Dark, System };

constexpr std::array<std::pair<Shade, std::string_view>, 3> enum_names(Shade)
{
    return { { { Shade::Light, "light" }, { Shade::Dark, "dark" }, { Shade::System, "system" } } };
}

enum class Side { Left, Right };

constexpr std::array<std::pair<Side, std::string_view>, 2> enum_names(Side)
{
    return { { { Side::Left, "left" }, { Side::Right, "right" } } };
}

enum class Solo { Only };

constexpr std::array<std::pair<Solo, std::string_view>, 1> enum_names(Solo)
{
    return { { { Solo::Only, "only" } } };
}

struct Inner {
    uint8_t level = 0;
    std::optional<std::string> note;
    bool operator==(const Inner&) const = default;

    static constexpr base::Fields fields {
        "Inner",
        base::field("level", &Inner::level),
        base::field("note", &Inner::note),
    };
};

struct Outer {
    std::string id;
    Shade shade = Shade::System;
    std::optional<Inner> inner;
    std::vector<Inner> list;
    std::optional<uint64_t> at_ms;
    bool operator==(const Outer&) const = default;

    static constexpr base::Fields fields {
        "Outer",
        base::field("id", &Outer::id),
        base::field("shade", &Outer::shade),
        base::field("inner", &Outer::inner),
        base::field("list", &Outer::list),
        base::field("atMs", &Outer::at_ms),
    };
};

// Quotes strings in its errors byte by byte.
struct Escaped {
    std::string text;
    uint64_t count = 0;
    bool operator==(const Escaped&) const = default;

    static constexpr base::Fields fields {
        "Escaped",
        base::Quoting::Escaped,
        base::field("text", &Escaped::text),
        base::field("count", &Escaped::count),
    };
};

TEST(RecordFields, write_in_table_order_with_null_for_absent_members)
{
    struct Case {
        const char* name;
        Outer record;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "all absent", Outer {}, R"({"id":"","shade":"system","inner":null,"list":[],"atMs":null})" },
        { "nested and listed records", Outer { "o", Shade::Dark, Inner { 255, "n" }, { { 1, std::nullopt }, { 2, "b" } }, 7 },
            R"({"id":"o","shade":"dark","inner":{"level":255,"note":"n"},"list":[{"level":1,"note":null},{"level":2,"note":"b"}],"atMs":7})" },
        { "non-ASCII raw", Outer { "canción", Shade::Light, std::nullopt, {}, 18446744073709551615u },
            R"({"id":"canción","shade":"light","inner":null,"list":[],"atMs":18446744073709551615})" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(base::to_compact_text(base::to_json(test.record)), test.expected);
    }
}

TEST(RecordFields, vectors_and_optionals_of_records_write_element_by_element)
{
    EXPECT_EQ(base::to_compact_text(base::to_json(std::vector<Inner> {})), "[]");
    EXPECT_EQ(base::to_compact_text(base::to_json(std::vector<Inner> { { 3, "x" } })), R"([{"level":3,"note":"x"}])");
    EXPECT_EQ(base::to_compact_text(base::to_json(std::optional<Inner>())), "null");
    EXPECT_EQ(base::to_compact_text(base::to_json(std::vector<Shade> { Shade::Dark, Shade::Light })), R"(["dark","light"])");
}

TEST(RecordFields, read_with_the_argument_readers_texts)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<Outer> record;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "optional members absent", R"({"id":"o","shade":"dark","list":[]})", Outer { "o", Shade::Dark, std::nullopt, {}, std::nullopt },
            "" },
        { "optional members null", R"({"id":"o","shade":"light","inner":null,"list":[],"atMs":null})",
            Outer { "o", Shade::Light, std::nullopt, {}, std::nullopt }, "" },
        { "nested records and other fields ignored",
            R"({"extra":1,"atMs":5,"list":[{"level":0}],"inner":{"level":9,"note":"n","x":[]},"shade":"system","id":"i"})",
            Outer { "i", Shade::System, Inner { 9, "n" }, { { 0, std::nullopt } }, 5 }, "" },
        { "not an object", "[1]", {}, "invalid type: sequence, expected struct Outer" },
        { "null", "null", {}, "invalid type: null, expected struct Outer" },
        { "empty object", "{}", {}, "missing field `id`" },
        { "missing enum", R"({"id":"o","list":[]})", {}, "missing field `shade`" },
        { "missing list", R"({"id":"o","shade":"dark"})", {}, "missing field `list`" },
        { "wrong type before missing field", R"({"shade":5})", {}, "invalid type: integer `5`, expected string or map" },
        { "unknown variant", R"({"id":"o","shade":"Dark","list":[]})", {},
            "unknown variant `Dark`, expected one of `light`, `dark`, `system`" },
        { "nested record not an object", R"({"id":"o","shade":"dark","inner":"x","list":[]})", {},
            "invalid type: string \"x\", expected struct Inner" },
        { "nested field missing", R"({"id":"o","shade":"dark","inner":{},"list":[]})", {}, "missing field `level`" },
        { "nested integer out of range", R"({"id":"o","shade":"dark","inner":{"level":256},"list":[]})", {},
            "invalid value: integer `256`, expected u8" },
        { "listed record wrong", R"({"id":"o","shade":"dark","list":[{"level":1},true]})", {},
            "invalid type: boolean `true`, expected struct Inner" },
        { "list not a sequence", R"({"id":"o","shade":"dark","list":{}})", {}, "invalid type: map, expected a sequence" },
        { "optional integer wrong", R"({"id":"o","shade":"dark","list":[],"atMs":-1})", {}, "invalid value: integer `-1`, expected u64" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = base::read_record<Outer>(base::Json::parse(test.json));
        if (test.record) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, *test.record);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), test.error);
        }
    }
}

TEST(RecordFields, records_and_enums_read_as_arguments)
{
    struct Case {
        const char* name;
        std::string error;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "record", base::ArgType<Inner>::read(base::Json(5)).error(), "invalid type: integer `5`, expected struct Inner" },
        { "two variants", base::ArgType<Side>::read(base::Json("up")).error(), "unknown variant `up`, expected `left` or `right`" },
        { "one variant", base::ArgType<Solo>::read(base::Json("")).error(), "unknown variant ``, expected `only`" },
        { "variant not a string", base::ArgType<Side>::read(base::Json::array()).error(),
            "invalid type: sequence, expected string or map" },
        { "escaped record not an object", base::ArgType<Escaped>::read(base::Json("a\x7f")).error(),
            "invalid type: string \"a\\u{7f}\", expected struct Escaped" },
        { "escaped record field", base::read_record<Escaped>(base::Json { { "text", "" }, { "count", "a\x7f" } }).error(),
            "invalid type: string \"a\\u{7f}\", expected u64" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.error, test.expected);
    }
    EXPECT_EQ(base::ArgType<Side>::read(base::Json("right")).value(), Side::Right);
    EXPECT_EQ(base::ArgType<Escaped>::read(base::Json { { "text", "a\x7f" }, { "count", 2 } }).value(), (Escaped { "a\x7f", 2 }));
}

TEST(ReplyRecords, strings_escape_only_quote_backslash_and_controls)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "line feed and quote", "a\n\"b", R"("a\n\"b")" },
        { "named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { "other controls lower-case hex", std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")" },
        { "backslash", "a\\b", R"("a\\b")" },
        { "solidus raw", "a/b", R"("a/b")" },
        { "delete raw", "\x7f", "\"\x7f\"" },
        { "accented letter raw", "canción", "\"canción\"" },
        { "astral raw", "😀", "\"😀\"" },
        { "line separator raw", "\u2028", "\"\u2028\"" },
        { "invalid bytes replaced", "a\xFF", "\"a\xEF\xBF\xBD\"" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(base::to_compact_text(base::Json(test.text)), test.expected);
    }
}

} // namespace
