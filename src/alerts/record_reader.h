#pragma once

#include "base/json.h"
#include "base/json_reader.h"
#include "base/try.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace alerts {

struct AlertMenu;
tl::expected<std::vector<AlertMenu>, std::string> read_alert_menus(const base::Json& value);

// One field of a record read from a command argument: its key, whether it
// must be present, and how its value is read into the record (the failure's
// text, nothing when it read).
struct RecordField {
    std::string_view key;
    bool required = false;
    std::function<std::optional<std::string>(const base::Json&)> read;
};

template<class T> RecordField record_field(std::string_view key, bool required, T& out)
{
    return { key, required, [&out](const base::Json& value) -> std::optional<std::string> {
                if constexpr (std::is_same_v<T, std::vector<AlertMenu>>) {
                    auto read = read_alert_menus(value);
                    if (!read)
                        return read.error();
                    out = std::move(*read);
                } else {
                    auto read = base::ArgType<T>::read(value);
                    if (!read)
                        return read.error();
                    out = std::move(*read);
                }
                return std::nullopt;
            } };
}

// Reads one record by the fields in declaration order; the failure's text, nothing when it read.
std::optional<std::string> read_struct(const base::Json& value, std::string_view record, const std::vector<RecordField>& fields);
std::string fmt_length_short(size_t length, std::string_view record, size_t count);

// A list refused whole at its first bad element.
template<class Record, class Reader>
tl::expected<std::vector<Record>, std::string> read_record_list(const base::Json& value, Reader read_one)
{
    if (!value.is_array())
        return tl::unexpected(base::invalid_type(value, "a sequence"));
    std::vector<Record> records;
    records.reserve(value.size());
    for (const auto& element : value) {
        auto record = TRY(read_one(element));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace alerts
