#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace remote {

struct OpackValue;
struct OpackEntry;

struct OpackNull { };
struct OpackData {
    std::string bytes;
};
struct OpackUuid {
    std::array<uint8_t, 16> bytes {};
};
using OpackArray = std::vector<OpackValue>;
// Entries keep their order; a key may repeat, and lookups take the first.
using OpackDict = std::vector<OpackEntry>;

// One value of the companion link's binary form. It owns what it holds.
struct OpackValue {
    std::variant<OpackNull, bool, int64_t, double, std::string, OpackData, OpackUuid, OpackArray, OpackDict> value;

    static OpackValue null();
    static OpackValue boolean(bool flag);
    static OpackValue integer(int64_t number);
    static OpackValue floating(double number);
    static OpackValue string(std::string text);
    static OpackValue data(std::string bytes);
    static OpackValue array(OpackArray elements);
    static OpackValue dict(OpackDict entries);

    const int64_t* as_integer() const { return std::get_if<int64_t>(&value); }
    const std::string* as_string() const { return std::get_if<std::string>(&value); }
    const OpackData* as_data() const { return std::get_if<OpackData>(&value); }
    const OpackDict* as_dict() const { return std::get_if<OpackDict>(&value); }
    const OpackArray* as_array() const { return std::get_if<OpackArray>(&value); }
};

struct OpackEntry {
    OpackValue key;
    OpackValue value;
};

inline OpackValue OpackValue::null()
{
    return { OpackNull {} };
}
inline OpackValue OpackValue::boolean(bool flag)
{
    return { flag };
}
inline OpackValue OpackValue::integer(int64_t number)
{
    return { number };
}
inline OpackValue OpackValue::floating(double number)
{
    return { number };
}
inline OpackValue OpackValue::string(std::string text)
{
    return { std::move(text) };
}
inline OpackValue OpackValue::data(std::string bytes)
{
    return { OpackData { std::move(bytes) } };
}

// Limits of one decoding.
inline constexpr size_t OPACK_MAX_DEPTH = 32;
inline constexpr size_t OPACK_MAX_REFERENCES = 4096;
inline constexpr size_t OPACK_MAX_REFERENCE_BYTES = 0x400000;

// Appends the plain form of `value` (no back-references).
void opack_encode(const OpackValue& value, std::string& output);
std::string opack_encode(const OpackValue& value);
// The first value of `bytes`; what follows it is ignored. Nothing when the
// bytes are not one well-formed value within the limits.
std::optional<OpackValue> opack_decode(std::string_view bytes);

bool opack_value_eq(const OpackValue& first, const OpackValue& second);
// The value of the first entry whose key is the string `key`.
const OpackValue* opack_dict_get(const OpackValue& value, std::string_view key);

using OpackPairs = std::vector<std::pair<std::string_view, OpackValue>>;
void opack_append_pairs(OpackDict& entries, const OpackPairs& pairs);
// A dictionary of string keys, in the order of the pairs.
OpackValue opack_dict_from_pairs(OpackPairs pairs);

} // namespace remote
