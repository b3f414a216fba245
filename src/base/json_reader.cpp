/*
 * Words the error details for JSON arguments that cannot be read. A value's description is the
 * common piece: the type, range and NUL messages are built around it, and a record reader can swap
 * its string quoting afterwards. The record reader gathers failures field by field and reports one
 * at the end, while the argument helpers wrap a finished detail with the command and key. Nothing
 * here keeps state between calls.
 */
#include "base/json_reader.h"

#include "base/json_text.h"
#include "base/text.h"

#include <array>
#include <charconv>
#include <fmt/format.h>

namespace base {

namespace {

std::string escaped_string(const std::string& value)
{
    std::string text = "\"";
    text += escape_controls(value, "\"\\");
    text += '"';
    return text;
}

} // namespace

std::string format_float(double value)
{
    // The shortest digits that read back exactly come from the scientific
    // form ("1.8446744073709552e+19"); they are then laid out positionally,
    // padded with zeros rather than with the exact binary expansion.
    std::array<char, 64> buffer {};
    auto [end, failure] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (failure != std::errc())
        return fmt::format("{}", value);
    std::string_view text(buffer.data(), end - buffer.data());
    std::string sign;
    if (text.starts_with('-')) {
        sign = "-";
        text.remove_prefix(1);
    }
    auto exponent_at = text.find('e');
    if (exponent_at == std::string_view::npos)
        return fmt::format("{}", value); // inf, nan: never in JSON
    std::string digits;
    for (char character : text.substr(0, exponent_at)) {
        if (character != '.')
            digits += character;
    }
    int exponent = std::stoi(std::string(text.substr(exponent_at + 1)));
    // Counts the digits before the decimal point, and may be zero or negative. 1.5 has digits "15"
    // and point 1; 0.05 has "5" and point -1, giving "0." plus one zero plus "5"; 300 has "3" and
    // point 3, giving "3", two zeros and ".0".
    long point = static_cast<long>(exponent) + 1;
    auto length = static_cast<long>(digits.size());
    if (point <= 0)
        return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (point >= length)
        return sign + digits + std::string(static_cast<size_t>(point - length), '0') + ".0";
    return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

std::string describe_value(const Json& value, Quoting quoting)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    // Each integer kind is read in its own type; 18446744073709551615 read as int64_t would print
    // as -1.
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_float:
        // The parser holds an integer beyond 64 bits as a double, so its digits are looked up
        // first; otherwise 18446744073709551616 would be named floating point
        // `18446744073709552000.0`.
        if (auto digits = long_integer_digits(value))
            return fmt::format("integer `{}`", *digits);
        return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Json::value_t::string:
        if (quoting == Quoting::Escaped)
            return "string " + escaped_string(value.get_ref<const std::string&>());
        // The replace handler matters: with the default one, dump throws on a string that is not
        // valid UTF-8, and describing an error would itself fail.
        return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "unit value";
}

std::string invalid_type(const Json& found, std::string_view wanted, Quoting quoting)
{
    return fmt::format("invalid type: {}, expected {}", describe_value(found, quoting), wanted);
}

namespace detail {

// For 300 read as a u8 this gives "invalid value: integer `300`, expected u8".
std::string integer_out_of_range(const Json& value, std::string_view wanted)
{
    return fmt::format("invalid value: {}, expected {}", describe_value(value), wanted);
}

// Lets the integer readers report an overlong integer as out of range instead of as a wrong type,
// since its JSON type is float.
bool is_long_integer(const Json& value)
{
    return long_integer_digits(value).has_value();
}

} // namespace detail

// Only a reference to `value` is kept, so it must outlive the reader; the record name is copied.
RecordReader::RecordReader(const Json& value, std::string_view record_name, Quoting quoting)
    : m_value(value)
    , m_record_name(record_name)
    , m_quoting(quoting)
{
}

std::optional<std::string> RecordReader::error() const
{
    // For a non-object, field() returns early and records nothing, so without this test the
    // untouched record would pass as read.
    if (!m_value.is_object())
        return invalid_type(m_value, "struct " + m_record_name, m_quoting);
    if (m_wrong)
        return m_wrong;
    return m_missing;
}

std::string RecordReader::requoted(const Json& found, std::string detail) const
{
    if (m_quoting == Quoting::JsonText || !found.is_string())
        return detail;
    // The field readers describe values with the default quoting, so building the same description
    // again gives the exact text to search for. A detail that does not contain it is returned
    // unchanged.
    std::string json_form = describe_value(found, Quoting::JsonText);
    auto at = detail.find(json_form);
    if (at == std::string::npos)
        return detail;
    return detail.replace(at, json_form.size(), describe_value(found, m_quoting));
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_required_key(std::string_view command, std::string_view key)
{
    // Usually passed on as the detail of invalid_args, so both names appear twice: "invalid args
    // `id` for command `open`: command open missing required key id".
    return fmt::format("command {} missing required key {}", command, key);
}

std::optional<std::string> nul_in_texts(const Json& value)
{
    auto refused = [](const std::string& text) -> std::optional<std::string> {
        if (text.find('\0') == std::string::npos)
            return std::nullopt;
        // Escaped quoting shows the NUL as "\0" in the message, so the message itself holds none.
        return fmt::format("invalid value: {}, expected a string without NUL characters", describe_value(Json(text), Quoting::Escaped));
    };
    if (value.is_string())
        return refused(value.get_ref<const std::string&>());
    if (value.is_object()) {
        // Depth first in the members' written order, each key before its value, so the earliest
        // offending text is reported. The recursion goes as deep as the value is nested.
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (auto found = refused(member.key()))
                return found;
            if (auto found = nul_in_texts(member.value()))
                return found;
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (auto found = nul_in_texts(element))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace base
