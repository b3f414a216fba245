#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace base {

// Ordered: records keep their members in the order they are written.
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

// A command's or host operation's answer: a JSON value or one error text.
using JsonResult = tl::expected<Json, std::string>;

inline tl::unexpected<std::string> error(std::string text)
{
    return tl::unexpected<std::string>(std::move(text));
}

// Null for an absent value.
template<class T>
OrderedJson optional_json(const std::optional<T>& value)
{
    if (!value)
        return nullptr;
    return OrderedJson(*value);
}

// One element per record, written by the record's own to_json; "[]" when empty.
template<class Record>
OrderedJson json_list(const std::vector<Record>& records)
{
    auto list = OrderedJson::array();
    for (const auto& record : records)
        list.push_back(to_json(record));
    return list;
}

} // namespace base
