#pragma once

#include "base/json.h"
#include "base/json_reader.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

// A record lists its fields once, in the order they are written, and both
// its JSON form and its reader come from that list:
//
//     struct TimerList {
//         std::vector<TimerEntry> timers;
//         uint64_t rev = 0;
//
//         static constexpr base::Fields fields {
//             "TimerList",
//             base::field("timers", &TimerList::timers),
//             base::field("rev", &TimerList::rev),
//         };
//     };
//
// base::to_json(list) writes {"timers":[…],"rev":7}; base::read_record<TimerList>
// (and ArgType<TimerList>, so a command argument) reads it back. An absent
// std::optional member is written as null and may be absent or null when read.
// Members that are records, vectors, optionals or named enums nest.

template<class Record, class Member> struct Field {
    std::string_view key;
    Member Record::*member;
};

template<class Record, class Member> constexpr Field<Record, Member> field(std::string_view key, Member Record::*member)
{
    return { key, member };
}

// The record's name in reader errors ("expected struct <name>"), how those
// errors quote strings, and the fields in their written order.
template<class... Each> struct Fields {
    constexpr Fields(std::string_view record_name, Each... each)
        : name(record_name)
        , list(each...)
    {
    }
    constexpr Fields(std::string_view record_name, Quoting record_quoting, Each... each)
        : name(record_name)
        , quoting(record_quoting)
        , list(each...)
    {
    }

    std::string_view name;
    Quoting quoting = Quoting::JsonText;
    std::tuple<Each...> list;
};

template<class... Each> Fields(std::string_view, Each...) -> Fields<Each...>;
template<class... Each> Fields(std::string_view, Quoting, Each...) -> Fields<Each...>;

template<class T>
concept HasFields = requires
{
    T::fields.name;
    T::fields.list;
};

// An enum written as a name: the enum's namespace declares, for argument-
// dependent lookup,
//
//     constexpr std::array<std::pair<TimerStatus, std::string_view>, 2> enum_names(TimerStatus)
//     {
//         return { { { TimerStatus::Running, "running" }, { TimerStatus::Done, "done" } } };
//     }
template<class T>
concept NamedEnum = std::is_enum_v<T> && requires(T value)
{
    enum_names(value);
};

// The name of `value`; empty for a value the table does not name.
template<NamedEnum Enum> std::string_view enum_name(Enum value)
{
    for (const auto& [item, name] : enum_names(value)) {
        if (item == value)
            return name;
    }
    return {};
}

namespace detail {

template<class T> struct IsVector : std::false_type {
};

template<class T> struct IsVector<std::vector<T>> : std::true_type {
};

// "unknown variant `<text>`, expected `a` or `b`".
std::string unknown_variant(std::string_view text, const std::vector<std::string_view>& names);

} // namespace detail

// A value's JSON form: records by their field table, optionals as null when
// absent, vectors element by element, named enums by name, everything else
// as the JSON library writes it.
template<class T> Json to_json(const T& value)
{
    if constexpr (HasFields<T>) {
        Json json = Json::object();
        std::apply([&](const auto&... field) { ((json[std::string(field.key)] = to_json(value.*field.member)), ...); }, T::fields.list);
        return json;
    } else if constexpr (detail::IsOptional<T>::value) {
        if (!value)
            return nullptr;
        return to_json(*value);
    } else if constexpr (detail::IsVector<T>::value) {
        Json list = Json::array();
        for (const auto& item : value)
            list.push_back(to_json(item));
        return list;
    } else if constexpr (NamedEnum<T>) {
        return Json(std::string(enum_name(value)));
    } else {
        return Json(value);
    }
}

template<HasFields Record> tl::expected<Record, std::string> read_record(const Json& value)
{
    RecordReader reader(value, Record::fields.name, Record::fields.quoting);
    Record record {};
    std::apply([&](const auto&... field) { (reader.field(field.key, record.*field.member), ...); }, Record::fields.list);
    return reader.finish(std::move(record));
}

template<HasFields Record> struct ArgType<Record> {
    static tl::expected<Record, std::string> read(const Json& value) { return read_record<Record>(value); }
};

// A named enum reads from its name; any other value is worded as an enum
// reader words it.
template<NamedEnum Enum> struct ArgType<Enum> {
    static tl::expected<Enum, std::string> read(const Json& value)
    {
        if (!value.is_string())
            return tl::unexpected(invalid_type(value, "string or map"));
        const auto& text = value.get_ref<const std::string&>();
        std::vector<std::string_view> names;
        for (const auto& [item, name] : enum_names(Enum {})) {
            if (name == text)
                return item;
            names.push_back(name);
        }
        return tl::unexpected(detail::unknown_variant(text, names));
    }
};

// Compact text, non-ASCII as raw UTF-8; bytes that are not UTF-8 become
// U+FFFD instead of failing. These are the bytes the page receives.
std::string to_compact_text(const Json& value);

} // namespace base
