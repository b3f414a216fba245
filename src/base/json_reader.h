#pragma once

#include "base/json.h"
#include "base/json_text.h"
#include "base/try.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

// The types an argument is read as; each has the wording that error details use.
struct Usize {
    uint64_t value = 0;
};

// The shortest text that reads back as `value`, never in exponent form, with
// ".0" kept on whole values: 1.5, 2.0, 300.0.
std::string format_float(double value);

// How a string is written inside a value description: as JSON writes it, or
// escaped character by character ("\u{7f}", "\0").
enum class Quoting { JsonText, Escaped };

// How an error detail names a value the page sent: null, boolean `true`,
// integer `5`, floating point `1.5`, string "a\"b", sequence, map.
std::string describe_value(const Json& value, Quoting quoting = Quoting::JsonText);

// "invalid type: <found>, expected <wanted>".
std::string invalid_type(const Json& found, std::string_view wanted, Quoting quoting = Quoting::JsonText);

// How a parameter of type T is read from one JSON value. Specialise it, or
// give the record type a `read_arg(const Json&, T*)` found by argument-dependent
// lookup (usually written with RecordReader).
template<class T> struct ArgType {
    static tl::expected<T, std::string> read(const Json& value)
    {
        static_assert(
            requires { read_arg(value, static_cast<T*>(nullptr)); },
            "no argument reader for this type: add read_arg(const Json&, T*) or specialise base::ArgType");
        return read_arg(value, static_cast<T*>(nullptr));
    }
};

template<> struct ArgType<bool> {
    static tl::expected<bool, std::string> read(const Json& value)
    {
        if (!value.is_boolean())
            return tl::unexpected(invalid_type(value, "a boolean"));
        return value.get<bool>();
    }
};

template<> struct ArgType<std::string> {
    static tl::expected<std::string, std::string> read(const Json& value)
    {
        if (!value.is_string())
            return tl::unexpected(invalid_type(value, "a string"));
        return value.get<std::string>();
    }
};

template<> struct ArgType<Json> {
    static tl::expected<Json, std::string> read(const Json& value) { return value; }
};

// A command's text arguments hold no NUL (the system calls and a child's
// arguments would end the text there), except these two kinds.
// Content: a text passed on whole with its length, never as a C string (a
// request body, a message to a peer, a clipboard text, a log line).
struct Content {
    std::string value;
};

template<> struct ArgType<Content> {
    static tl::expected<Content, std::string> read(const Json& value)
    {
        if (!value.is_string())
            return tl::unexpected(invalid_type(value, "a string"));
        return Content { value.get<std::string>() };
    }
};

// A JSON value read whole that the command reads item by item itself; its
// texts, keys included, are held to the NUL rule like typed arguments.
struct PlainJson {
    Json value;
};

template<> struct ArgType<PlainJson> {
    static tl::expected<PlainJson, std::string> read(const Json& value) { return PlainJson { value }; }
};

namespace detail {

// "invalid value: integer `<n>`, expected <wanted>".
std::string integer_out_of_range(const Json& value, std::string_view wanted);
// An integer of a parsed text too long for 64 bits (base/json_text.h).
bool is_long_integer(const Json& value);

// Integers within [minimum, maximum]; floating-point numbers never count,
// even whole ones. An integer too long for 64 bits is out of every range.
template<class Integer> tl::expected<Integer, std::string> read_integer(const Json& value, std::string_view wanted)
{
    using Limits = std::numeric_limits<Integer>;
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(Limits::max()))
            return tl::unexpected(integer_out_of_range(value, wanted));
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        auto number = value.get<int64_t>();
        if (number < 0 ? (!std::is_signed_v<Integer> || number < static_cast<int64_t>(Limits::min()))
                       : static_cast<uint64_t>(number) > static_cast<uint64_t>(Limits::max()))
            return tl::unexpected(integer_out_of_range(value, wanted));
        return static_cast<Integer>(number);
    }
    if (is_long_integer(value))
        return tl::unexpected(integer_out_of_range(value, wanted));
    return tl::unexpected(invalid_type(value, wanted));
}

} // namespace detail

template<> struct ArgType<uint8_t> {
    static tl::expected<uint8_t, std::string> read(const Json& value) { return detail::read_integer<uint8_t>(value, "u8"); }
};

template<> struct ArgType<uint16_t> {
    static tl::expected<uint16_t, std::string> read(const Json& value) { return detail::read_integer<uint16_t>(value, "u16"); }
};

template<> struct ArgType<uint32_t> {
    static tl::expected<uint32_t, std::string> read(const Json& value) { return detail::read_integer<uint32_t>(value, "u32"); }
};

template<> struct ArgType<uint64_t> {
    static tl::expected<uint64_t, std::string> read(const Json& value) { return detail::read_integer<uint64_t>(value, "u64"); }
};

template<> struct ArgType<int64_t> {
    static tl::expected<int64_t, std::string> read(const Json& value) { return detail::read_integer<int64_t>(value, "i64"); }
};

template<> struct ArgType<Usize> {
    static tl::expected<Usize, std::string> read(const Json& value)
    {
        return detail::read_integer<uint64_t>(value, "usize").map([](uint64_t number) { return Usize { number }; });
    }
};

template<> struct ArgType<double> {
    static tl::expected<double, std::string> read(const Json& value)
    {
        if (!value.is_number())
            return tl::unexpected(invalid_type(value, "f64"));
        return value.get<double>();
    }
};

// Inside sequences and records: null is nothing, anything else is read as T.
template<class T> struct ArgType<std::optional<T>> {
    static tl::expected<std::optional<T>, std::string> read(const Json& value)
    {
        if (value.is_null())
            return std::optional<T>();
        return ArgType<T>::read(value).map([](T item) { return std::optional<T>(std::move(item)); });
    }
};

// A failing element gives its own detail, without its position.
template<class T> struct ArgType<std::vector<T>> {
    static tl::expected<std::vector<T>, std::string> read(const Json& value)
    {
        if (!value.is_array())
            return tl::unexpected(invalid_type(value, "a sequence"));
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto& element : value) {
            auto item = TRY(ArgType<T>::read(element));
            items.push_back(std::move(item));
        }
        return items;
    }
};

template<class First, class Second> struct ArgType<std::pair<First, Second>> {
    static tl::expected<std::pair<First, Second>, std::string> read(const Json& value)
    {
        if (!value.is_array())
            return tl::unexpected(invalid_type(value, "a tuple of size 2"));
        if (value.size() != 2)
            return tl::unexpected("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2");
        auto first = TRY(ArgType<First>::read(value[0]));
        auto second = TRY(ArgType<Second>::read(value[1]));
        return std::pair<First, Second>(std::move(first), std::move(second));
    }
};

namespace detail {

template<class T> struct IsOptional : std::false_type {
};

template<class T> struct IsOptional<std::optional<T>> : std::true_type {
};

} // namespace detail

// Reads a record field by field:
//
//     RecordReader reader(value, "ScheduledNotif");
//     ScheduledNotif notif;
//     reader.field("id", notif.id);
//     reader.field("at_ms", notif.at_ms);
//     return reader.finish(std::move(notif));
//
// Fields the record does not name are ignored; a std::optional field may be
// absent or null; a field whose key the parsed text gave twice is refused
// ("duplicate field `<field>`"). A value that is not an object fails with "invalid type:
// <found>, expected struct <Name>"; otherwise a wrongly typed field gives its
// own detail, which wins over a missing field ("missing field `<field>`"),
// as a reader that walks the object's members would report. `quoting` words
// the strings the record's own texts describe.
class RecordReader {
public:
    RecordReader(const Json& value, std::string_view record_name, Quoting quoting = Quoting::JsonText);

    template<class T> void field(std::string_view key, T& out)
    {
        if (!m_value.is_object() || m_wrong)
            return;
        auto found = m_value.find(key);
        if (found == m_value.end()) {
            if constexpr (detail::IsOptional<T>::value)
                out.reset();
            else if (!m_missing)
                m_missing = "missing field `" + std::string(key) + "`";
            return;
        }
        if (key_was_repeated(m_value, key)) {
            m_wrong = "duplicate field `" + std::string(key) + "`";
            return;
        }
        auto read = ArgType<T>::read(*found);
        if (!read) {
            m_wrong = requoted(*found, std::move(read.error()));
            return;
        }
        out = std::move(*read);
    }

    template<class Record> tl::expected<Record, std::string> finish(Record record) const
    {
        if (auto failure = error())
            return tl::unexpected(std::move(*failure));
        return record;
    }

    std::optional<std::string> error() const;

private:
    // A field's detail describes a string value as JSON quotes it; this
    // rewrites that description in the reader's own quoting.
    std::string requoted(const Json& found, std::string detail) const;

    const Json& m_value;
    std::string m_record_name;
    Quoting m_quoting;
    std::optional<std::string> m_wrong;
    std::optional<std::string> m_missing;
};

// How a command's arguments are read by key. Every failure is worded
// "invalid args `<key>` for command `<command>`: <detail>"; `found` is the
// value under the key, nothing when absent, or the detail why the call has
// no arguments to give.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);
std::string missing_required_key(std::string_view command, std::string_view key);

// The detail for the first text in `value` (an object's keys included) that
// holds a NUL: "invalid value: string \"a\0b\", expected a string without
// NUL characters"; nothing when none does.
std::optional<std::string> nul_in_texts(const Json& value);

namespace detail {

template<class T> tl::expected<T, std::string> read_arg(std::string_view command, std::string_view key, const Json& found)
{
    auto read = ArgType<T>::read(found);
    if (!read)
        return tl::unexpected(invalid_args(command, key, read.error()));
    if constexpr (!std::is_same_v<T, Json> && !std::is_same_v<T, Content>) {
        if (auto nul = nul_in_texts(found))
            return tl::unexpected(invalid_args(command, key, *nul));
    }
    return read;
}

} // namespace detail

template<class T>
tl::expected<T, std::string> read_required_arg(
    std::string_view command, std::string_view key, const tl::expected<const Json*, std::string>& found)
{
    if (!found)
        return tl::unexpected(invalid_args(command, key, found.error()));
    if (!*found)
        return tl::unexpected(invalid_args(command, key, missing_required_key(command, key)));
    return detail::read_arg<T>(command, key, **found);
}

// Absent or null is nothing.
template<class T>
tl::expected<std::optional<T>, std::string> read_optional_arg(
    std::string_view command, std::string_view key, const tl::expected<const Json*, std::string>& found)
{
    if (!found)
        return tl::unexpected(invalid_args(command, key, found.error()));
    if (!*found || (*found)->is_null())
        return std::optional<T>();
    auto read = TRY(detail::read_arg<T>(command, key, **found));
    return std::optional<T>(std::move(read));
}

// The arguments of one call given as a JSON object.
class Arguments {
public:
    Arguments(std::string_view command, const Json& object)
        : m_command(command)
        , m_object(object)
    {
    }

    std::string invalid(std::string_view key, std::string_view detail) const { return invalid_args(m_command, key, detail); }
    std::string missing(std::string_view key) const { return invalid(key, missing_required_key(m_command, key)); }
    // The value under `key`; nothing when absent or null.
    const Json* find(std::string_view key) const
    {
        const Json* found = lookup(key);
        return found && !found->is_null() ? found : nullptr;
    }
    bool has(std::string_view key) const { return find(key) != nullptr; }
    const Json& object() const { return m_object; }

    template<class T> tl::expected<T, std::string> required(std::string_view key) const
    {
        return read_required_arg<T>(m_command, key, lookup(key));
    }
    template<class T> tl::expected<std::optional<T>, std::string> optional(std::string_view key) const
    {
        return read_optional_arg<T>(m_command, key, lookup(key));
    }

private:
    const Json* lookup(std::string_view key) const
    {
        if (!m_object.is_object())
            return nullptr;
        auto found = m_object.find(key);
        return found == m_object.end() ? nullptr : &*found;
    }

    std::string_view m_command;
    const Json& m_object;
};

} // namespace base
