#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The header fields of the request a call came in: one text, each name with
// its value, so that taking them costs one allocation and the calls that
// never look at them pay no more.
class RequestHeaders {
public:
    // Room for the fields' names and values, taken once before they are added.
    void reserve(size_t name_and_value_bytes, size_t fields);
    void add(std::string_view name, std::string_view value);
    // The field's value in any case of its name; a repeated field's values
    // joined by ", ", in the order they came.
    std::optional<std::string> find(std::string_view name) const;
    bool empty() const { return m_fields.empty(); }

private:
    // Each field as its name's length, the name, its value's length, the value.
    std::string m_fields;
};

} // namespace host
