#pragma once

#include "base/json.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

struct ParsedJson {
    Json value;
    // Null when the text held no long integer.
    std::shared_ptr<const LongIntegers> long_integers;
};

// Json::parse, keeping the digits of the long integers; throws what it
// throws. A long integer that is the whole text is not kept.
ParsedJson parse_json_text(std::string_view text);

} // namespace base
