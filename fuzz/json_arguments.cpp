#include "base/json_reader.h"
#include "base/json_text.h"
#include "base/record.h"
#include "targets.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

namespace {

struct Nested {
    std::string name;
    std::optional<double> weight;

    static constexpr base::Fields fields { "Nested", base::field("name", &Nested::name), base::field("weight", &Nested::weight) };
};

// One field of each kind the commands read.
struct Sample {
    bool flag = false;
    uint8_t small = 0;
    uint32_t count = 0;
    int64_t offset = 0;
    base::Usize size;
    std::optional<uint64_t> limit;
    std::vector<std::string> names;
    std::pair<int64_t, int64_t> point;
    std::vector<Nested> items;
    base::Json extra;

    static constexpr base::Fields fields {
        "Sample",
        base::field("flag", &Sample::flag),
        base::field("small", &Sample::small),
        base::field("count", &Sample::count),
        base::field("offset", &Sample::offset),
        base::field("size", &Sample::size),
        base::field("limit", &Sample::limit),
        base::field("names", &Sample::names),
        base::field("point", &Sample::point),
        base::field("items", &Sample::items),
        base::field("extra", &Sample::extra),
    };
};

struct Quoted {
    std::string text;

    static constexpr base::Fields fields { "Quoted", base::Quoting::Escaped, base::field("text", &Quoted::text) };
};

} // namespace

void json_arguments(std::string_view bytes)
{
    // The bridge refuses a deeper text before it parses it.
    if (base::json_nesting_exceeds(bytes, base::MAX_JSON_DEPTH))
        return;
    base::ParsedJson parsed;
    try {
        parsed = base::parse_json_text(bytes);
    } catch (const base::Json::exception&) {
        return;
    }
    const base::Json& value = parsed.value;
    (void)base::describe_value(value, base::Quoting::JsonText);
    (void)base::describe_value(value, base::Quoting::Escaped);
    (void)base::read_record<Sample>(value);
    (void)base::read_record<Quoted>(value);
    (void)base::to_compact_text(value);
    base::Arguments arguments("fuzz", value);
    (void)arguments.required<Sample>("args");
    (void)arguments.optional<std::vector<std::optional<int64_t>>>("list");
    (void)arguments.required<uint16_t>("port");
    (void)arguments.required<double>("ratio");
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            (void)arguments.required<std::string>(key);
            (void)base::long_integer_digits(member);
            (void)base::ArgType<base::Usize>::read(member);
        }
    }
}

} // namespace fuzz
