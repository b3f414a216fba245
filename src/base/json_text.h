#pragma once

#include "base/json.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace base {

// How deep a value from outside may nest: far past any real payload, well
// short of what the recursive copies and writers of a value can take.
inline constexpr size_t MAX_JSON_DEPTH = 512;

// True when the text nests arrays and objects deeper than `limit`. A scan of
// the brackets outside strings that needs no valid JSON, so it can run before
// the parser builds anything.
bool json_nesting_exceeds(std::string_view text, size_t limit = MAX_JSON_DEPTH);
// The same for a value already built, counted the same way ("[]" is one
// deep). Iterative, so it is safe on a value nested past what the recursive
// copies and writers can take, and the one thing to run on such a value.
bool json_value_nesting_exceeds(const Json& value, size_t limit = MAX_JSON_DEPTH);

// How many bytes of text this thread's JSON scans (the nesting check, and
// the lifting and decoding of long literals in parse_json_text) have looked
// at so far: their work, which grows with the text alone.
uint64_t json_scanned_bytes();

// The digits of the integers of one parsed text that no 64-bit type holds.
// The parser keeps such a number only as the nearest double, which names
// another integer; while this object lives, describe_value and the integer
// readers name the number by the digits the text had. It belongs with the
// value it was parsed with and must not outlive it.
class LongIntegers {
public:
    explicit LongIntegers(std::vector<std::pair<const Json*, std::string>> digits);
    ~LongIntegers();
    LongIntegers(const LongIntegers&) = delete;
    LongIntegers& operator=(const LongIntegers&) = delete;

private:
    std::vector<const Json*> m_nodes;
};

// The digits a long integer of a living parse had; nothing for every other
// value (integers that fit, fractions, exponents, values built in code).
std::optional<std::string> long_integer_digits(const Json& value);

// The keys that one parsed text gave twice inside one object. The parser
// keeps only the last value of such a key; while this object lives, the
// record readers refuse the object as a record (a repeated key makes the
// record invalid). It belongs with the value it was parsed with and must
// not outlive it.
class RepeatedKeys {
public:
    explicit RepeatedKeys(std::vector<std::pair<const Json*, std::string>> keys);
    ~RepeatedKeys();
    RepeatedKeys(const RepeatedKeys&) = delete;
    RepeatedKeys& operator=(const RepeatedKeys&) = delete;

private:
    std::vector<const Json*> m_nodes;
};

// Whether the text `object` was parsed from, while its parse lives, gave
// `key` more than once in it; false for values built in code.
bool key_was_repeated(const Json& object, std::string_view key);

struct ParsedJson {
    Json value;
    // Null when the text held no long integer.
    std::shared_ptr<const LongIntegers> long_integers;
    // Null when no object of the text repeated a key.
    std::shared_ptr<const RepeatedKeys> repeated_keys;
};

// How a JSON text from outside is read.
struct JsonReading {
    // Deeper nesting is refused before the parser builds anything.
    size_t max_depth = MAX_JSON_DEPTH;
    // A UTF-8 byte-order mark before the value: skipped, as the parser
    // does, or refused.
    bool byte_order_mark = true;
    // Told every event of the parse, as the parser's own callback is.
    Json::parser_callback_t observer = nullptr;
};

// The reader of every JSON text from outside (files, the network, other
// programs): exactly one value with JSON white space around it, no comments.
// A NUL byte, nesting deeper than the limit (so that no recursive copy or
// writer ever meets such a value) and what the parser refuses give the
// reason; nothing is built for a text refused before parsing.
tl::expected<Json, std::string> read_json(std::string_view text, const JsonReading& reading = {});

// Json::parse, keeping the digits of the long integers and the repeated
// keys; throws what it throws. A long integer that is the whole text, and a
// key repeated in the outermost object, are not kept: that value moves.
ParsedJson parse_json_text(std::string_view text);

// read_json, keeping what parse_json_text keeps (the observer is not told).
tl::expected<ParsedJson, std::string> read_json_text(std::string_view text, const JsonReading& reading = {});

} // namespace base
