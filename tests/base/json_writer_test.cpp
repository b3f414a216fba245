#include "base/json_text.h"
#include "base/json_writer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using base::Json;

// Strings whose escapes fall on every side of the eight-byte steps, valid
// and invalid UTF-8 of each length, and texts long enough for the reader's
// bulk decoding.
std::vector<std::string> tricky_strings()
{
    std::vector<std::string> strings = {
        "",
        "plain",
        "\"",
        "\\",
        "a\"b\\c/d",
        std::string("nul\0inside", 10),
        "\x7f delete is not escaped",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "\xef\xbb\xbf byte-order mark",
        "\xff",
        "tail cut \xe2\x82",
        "overlong \xc0\x80",
        "surrogate \xed\xa0\x80 half",
        "past the last \xf4\x90\x80\x80",
        "lone continuation \x80 byte",
        "\xc3\xa9\xff\xc3\xa9",
    };
    std::string controls;
    for (int byte = 0; byte < 0x20; ++byte)
        controls += static_cast<char>(byte);
    strings.push_back(controls);
    for (size_t offset = 0; offset < 17; ++offset) {
        strings.push_back(std::string(offset, 'x') + "\n" + std::string(16, 'y'));
        strings.push_back(std::string(offset, 'x') + "\xc3\xa9" + std::string(9, 'y') + "\"");
    }
    std::string long_text;
    for (int index = 0; index < 20'000; ++index)
        long_text += index % 7 == 0 ? "line\n\t\"quoted\"\\ " : "caf\xc3\xa9 plain text ";
    strings.push_back(long_text);
    strings.push_back(long_text + "\xfe");
    return strings;
}

TEST(JsonWriter, strings_are_written_as_dump_writes_them_and_read_back_whole)
{
    for (const auto& text : tricky_strings()) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        Json value = text;
        std::string expected = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::string written = base::write_json(value);
        EXPECT_EQ(written, expected);
        std::string appended = "[";
        base::append_json_string(appended, text);
        EXPECT_EQ(appended, "[" + expected);
        // Valid text reads back to itself, through the reader's bulk decoding too.
        bool valid = true;
        try {
            static_cast<void>(value.dump());
        } catch (const Json::type_error&) {
            valid = false;
        }
        if (valid) {
            EXPECT_EQ(base::parse_json_text(written).value, value);
            EXPECT_EQ(base::parse_json_text(R"({"note":)" + written + "}").value["note"], value);
        }
    }
}

TEST(JsonWriter, invalid_utf8_throws_what_dump_throws_when_strict)
{
    for (const std::string& text : std::vector<std::string> { "\xff", "ok \xe2\x82", std::string(40, 'a') + "\xed\xa0\x80" }) {
        Json value = Json::array({ 1, Json::object({ { "k", text } }) });
        std::string expected;
        try {
            value.dump(-1, ' ', false, Json::error_handler_t::strict);
        } catch (const Json::type_error& error) {
            expected = error.what();
        }
        ASSERT_FALSE(expected.empty());
        try {
            base::write_json(value, -1, Json::error_handler_t::strict);
            ADD_FAILURE() << "no exception for " << testing::PrintToString(text);
        } catch (const Json::type_error& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
}

TEST(JsonWriter, values_are_written_as_dump_writes_them_at_every_indent)
{
    Json nested = Json::parse(R"({"b":[],"a":{},"list":[1,-2,3.5,1e100,0.1,-0.0,true,false,null,"x\n"],
        "deep":{"deeper":[{"k":"v"},[[]],{}]},"big":18446744073709551615,"small":-9223372036854775808,"one":1.0})");
    std::vector<Json> values = { nested, Json::array(), Json::object(), Json(nullptr), Json(2.5), Json(std::nan("")),
        Json::binary({ 1, 2, 3 }), Json::array({ Json::binary({ 4 }, 7) }) };
    for (const auto& value : values) {
        for (int indent : { -1, 0, 2, 4 }) {
            SCOPED_TRACE(value.dump() + " at " + std::to_string(indent));
            EXPECT_EQ(base::write_json(value, indent), value.dump(indent, ' ', false, Json::error_handler_t::replace));
        }
    }
}

} // namespace
