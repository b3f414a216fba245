/*
 * Pins down the byte forms of the two codecs, TLV8 and OPACK, at the sizes where their encoding
 * changes. Tables pair values with exact bytes, written as spaced hex or built from repeated
 * characters. OPACK values run through both encoder and decoder, while separate tables hold input
 * forms that the decoder must read or refuse. The last tests cover the limits on back-references
 * and the rules for equality and lookup.
 */
#include "remote/opack.h"
#include "remote/tlv8.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Blanks are dropped before digits are paired, so "30 28" gives the two bytes 0x30 and 0x28. A
// lone digit at the end has no partner and is left out.
std::string codec_bytes(std::string_view hex)
{
    std::string bytes;
    std::string digits;
    for (char character : hex) {
        if (character != ' ')
            digits.push_back(character);
    }
    for (size_t index = 0; index + 1 < digits.size(); index += 2)
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(index, 2), nullptr, 16)));
    return bytes;
}

std::string codec_repeat(char byte, size_t count)
{
    return std::string(count, byte);
}

using remote::OpackValue;

} // namespace

TEST(RemoteTlv8, encodes_fragments_byte_for_byte)
{
    struct Case {
        const char* name;
        std::vector<remote::TlvInput> items;
        std::string expected;
    };
    // A fragment's length is one byte, so 255 is the most it can carry. 256 bytes split into 255
    // and 1, while 510 make two full fragments with no empty one after them.
    std::string v255 = codec_repeat('a', 255), v256 = codec_repeat('b', 256), v510 = codec_repeat('c', 510);
    const std::vector<Case> cases = {
        { "255 bytes", { { 3, v255 } }, "\x03\xff" + v255 },
        { "256 bytes", { { 3, v256 } }, "\x03\xff" + v256.substr(0, 255) + "\x03\x01" + "b" },
        { "510 bytes", { { 3, v510 } }, "\x03\xff" + v510.substr(0, 255) + "\x03\xff" + v510.substr(255) },
        { "empty value", { { 6, "" } }, std::string("\x06\x00", 2) },
        { "same type twice", { { 1, "ab" }, { 1, "c" } }, codec_bytes("01 02 61 62 01 01 63") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(remote::tlv8_encode(test.items), test.expected);
    }
}

TEST(RemoteTlv8, decodes_and_joins_neighbouring_fragments)
{
    using remote::TlvItems;
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<TlvItems> expected;
    };
    // Neighbouring fragments of one type are joined whatever their length, even when the first is
    // shorter than 255. In the types 1 1 2 1 the last 1 stays apart because the 2 stands between.
    // Two items written with the same type therefore come back as one: "ab" and "c" are read as
    // "abc".
    const std::vector<Case> cases = {
        { "state", codec_bytes("06 01 03"), TlvItems { { 6, "\x03" } } },
        { "empty input", "", TlvItems {} },
        { "empty value", std::string("\x06\x00", 2), TlvItems { { 6, "" } } },
        { "type alone", codec_bytes("06"), std::nullopt },
        { "value past the end", codec_bytes("06 02 01"), std::nullopt },
        { "types 1 1 2 1", codec_bytes("01 01 61 01 01 62 02 01 63 01 01 64"), TlvItems { { 1, "ab" }, { 2, "c" }, { 1, "d" } } },
        { "short fragments join", "\x05\x0a" + codec_repeat('x', 10) + "\x05\x05" + codec_repeat('y', 5),
            TlvItems { { 5, codec_repeat('x', 10) + codec_repeat('y', 5) } } },
        { "written same type twice", codec_bytes("01 02 61 62 01 01 63"), TlvItems { { 1, "abc" } } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(remote::tlv8_decode(test.bytes), test.expected);
    }
    // 600 bytes travel as fragments of 255, 255 and 90 and must be found again as one value.
    auto long_value = remote::tlv8_decode(remote::tlv8_encode({ { 3, std::string(600, 'q') } }));
    ASSERT_TRUE(long_value);
    EXPECT_EQ(*remote::tlv_find(*long_value, 3), std::string(600, 'q'));
}

TEST(RemoteOpack, encodes_plain_forms_byte_for_byte)
{
    struct Case {
        const char* name;
        OpackValue value;
        std::string expected;
    };
    // 32 and 33 lie on both sides of the limit for a length held in the tag: 0x40 + 32 is 0x60,
    // while 33 needs tag 0x61 and a length byte of 0x21. 300 is 0x012C, written low byte first as
    // 2C 01.
    std::string s32 = codec_repeat('s', 32), s33 = codec_repeat('s', 33), s300 = codec_repeat('s', 300), d33 = codec_repeat('d', 33);
    // Up to 14 elements the count sits in the tag, as in 0xde. With 15 the tag is 0xdf, which
    // carries no count, so the array needs the closing byte 0x03.
    std::vector<OpackValue> fourteen(14, OpackValue::integer(0)), fifteen(15, OpackValue::integer(0));
    // Small integers are the value plus 8 in a single byte: 39 gives 0x2F. From 40 on a tag tells
    // the width, and the bytes follow low byte first, so 256 is 31 00 01. A negative number takes
    // the eight-byte form.
    const std::vector<Case> cases = {
        { "39", OpackValue::integer(39), codec_bytes("2F") },
        { "40", OpackValue::integer(40), codec_bytes("30 28") },
        { "255", OpackValue::integer(255), codec_bytes("30 FF") },
        { "256", OpackValue::integer(256), codec_bytes("31 00 01") },
        { "65536", OpackValue::integer(65536), codec_bytes("32 00 00 01 00") },
        { "2^32", OpackValue::integer(4294967296), codec_bytes("33 00 00 00 00 01 00 00 00") },
        { "-1", OpackValue::integer(-1), codec_bytes("33 FF FF FF FF FF FF FF FF") },
        { "null and booleans", OpackValue::array({ OpackValue::null(), OpackValue::boolean(true), OpackValue::boolean(false) }),
            codec_bytes("D3 04 01 02") },
        { "float", OpackValue::floating(1.0), codec_bytes("36 00 00 00 00 00 00 F0 3F") },
        { "empty string", OpackValue::string(""), codec_bytes("40") },
        { "32-byte string", OpackValue::string(s32), "\x60" + s32 },
        { "33-byte string", OpackValue::string(s33), "\x61\x21" + s33 },
        { "300-byte string", OpackValue::string(s300), "\x62\x2c\x01" + s300 },
        { "empty data", OpackValue::data(""), codec_bytes("70") },
        { "33-byte data", OpackValue::data(d33), "\x91\x21" + d33 },
        { "14 elements", OpackValue::array(fourteen), "\xde" + codec_repeat('\x08', 14) },
        { "15 elements", OpackValue::array(fifteen), "\xdf" + codec_repeat('\x08', 15) + "\x03" },
        { "empty array", OpackValue::array({}), codec_bytes("D0") },
        { "dict", remote::opack_dict_from_pairs({ { "_i", OpackValue::string("x") } }), codec_bytes("E1 42 5F 69 41 78") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(remote::opack_encode(test.value), test.expected);
        // Decoding the expected bytes, not the encoder's output, keeps a mistake shared by both
        // directions from cancelling out.
        auto decoded = remote::opack_decode(test.expected);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(remote::opack_value_eq(*decoded, test.value));
    }
}

TEST(RemoteOpack, reads_compact_forms_within_limits)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<OpackValue> expected;
    };
    // The repeated key is intended: in E2 41 61 41 62 A0 A1 the strings "a" and "b" take table
    // places 0 and 1, and A0 A1 names them again as a second pair.
    auto ab = remote::opack_dict_from_pairs({ { "a", OpackValue::string("b") }, { "a", OpackValue::string("b") } });
    // 0xd1 is an array of one element, so 31 of them wrap the integer 0 (0x08) in 31 levels. One
    // more level has to be refused.
    std::string nested31 = codec_repeat('\xd1', 31) + "\x08";
    std::string nested32 = codec_repeat('\xd1', 32) + "\x08";
    OpackValue deepest = OpackValue::integer(0);
    for (int level = 0; level < 31; ++level)
        deepest = OpackValue::array({ deepest });
    // Among the refusals, E2 41 61 41 61 A0 A1 fails because the second "a" takes no new place,
    // leaving A1 with nothing to name. Other inputs are tolerated: a bad UTF-8 byte becomes
    // U+FFFD, and bytes after the first complete value are ignored.
    const std::vector<Case> cases = {
        { "back-references", codec_bytes("E2 41 61 41 62 A0 A1"), ab },
        { "an equal value is not entered twice", codec_bytes("E2 41 61 41 61 A0 A1"), std::nullopt },
        { "open-ended array", codec_bytes("DF 08 09 03"), OpackValue::array({ OpackValue::integer(0), OpackValue::integer(1) }) },
        { "open-ended without its end", codec_bytes("DF 08 09"), std::nullopt },
        { "counted array cut short", codec_bytes("D3 08 09"), std::nullopt },
        { "31 levels", nested31, deepest },
        { "32 levels", nested32, std::nullopt },
        { "invalid UTF-8", codec_bytes("41 FF"), OpackValue::string("\xef\xbf\xbd") },
        { "32-bit float", codec_bytes("35 00 00 80 3F"), OpackValue::floating(1.0) },
        { "trailing bytes", codec_bytes("08 FF"), OpackValue::integer(0) },
        { "eight-byte integer form", codec_bytes("06 05 00 00 00 00 00 00 00"), OpackValue::integer(5) },
        { "end byte as a value", codec_bytes("E1 41 61 03"), std::nullopt },
        { "unknown type", codec_bytes("07"), std::nullopt },
        { "reference past the table", codec_bytes("A0"), std::nullopt },
        { "one-byte reference index", codec_bytes("D2 41 7A C1 00"),
            OpackValue::array({ OpackValue::string("z"), OpackValue::string("z") }) },
        { "data length past the end", codec_bytes("91 05 00"), std::nullopt },
        { "empty input", "", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto decoded = remote::opack_decode(test.bytes);
        // Presence is compared first and stops the test on a mismatch, because the next step
        // dereferences the expected value whenever something was decoded.
        ASSERT_EQ(decoded.has_value(), test.expected.has_value());
        if (decoded) {
            EXPECT_TRUE(remote::opack_value_eq(*decoded, *test.expected));
        }
    }
}

TEST(RemoteOpack, reference_charges_and_table_are_capped)
{
    // A 100-byte string named 41,943 times stays within 4 MiB; once more does not.
    std::string many = "\xdf\x61\x64" + codec_repeat('r', 100);
    for (int index = 0; index < 41943; ++index)
        many += "\xa0";
    // Both inputs carry the closing 0x03, so the second can fail only through its extra reference,
    // not for lack of an end.
    EXPECT_TRUE(remote::opack_decode(many + "\x03"));
    EXPECT_FALSE(remote::opack_decode(many + "\xa0\x03"));

    // 4,097 distinct strings overflow the reference table.
    std::string distinct = "\xdf";
    // An element is 0x31 and a two-byte integer, low byte first: index 256 is 31 00 01. No two are
    // equal, so each takes a table place of its own instead of sharing one.
    for (int index = 0; index < 4097; ++index)
        distinct += "\x31" + std::string { static_cast<char>(index & 0xff), static_cast<char>(index >> 8) };
    EXPECT_FALSE(remote::opack_decode(distinct + "\x03"));
}

TEST(RemoteOpack, equality_and_lookup_take_the_first_entry)
{
    // The key occurs twice with values of different type, so a lookup that took the later entry
    // would show at once.
    auto message = remote::opack_dict_from_pairs({ { "_em", OpackValue::integer(5) }, { "_em", OpackValue::string("later") } });
    ASSERT_TRUE(remote::opack_dict_get(message, "_em"));
    EXPECT_TRUE(remote::opack_value_eq(*remote::opack_dict_get(message, "_em"), OpackValue::integer(5)));
    // Looking up a key in something other than a dictionary gives a null pointer rather than an
    // error.
    EXPECT_EQ(remote::opack_dict_get(OpackValue::integer(1), "_em"), nullptr);
    // Floats compare by IEEE rules: NaN differs from itself and the two zeros are equal. The kind
    // counts too, so integer 1 is not float 1.0.
    EXPECT_FALSE(remote::opack_value_eq(OpackValue::floating(NAN), OpackValue::floating(NAN)));
    EXPECT_TRUE(remote::opack_value_eq(OpackValue::floating(0.0), OpackValue::floating(-0.0)));
    EXPECT_FALSE(remote::opack_value_eq(OpackValue::integer(1), OpackValue::floating(1.0)));
}
