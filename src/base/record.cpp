#include "base/record.h"

#include "base/json_writer.h"

namespace base {

namespace detail {

std::string unknown_variant(std::string_view text, const std::vector<std::string_view>& names)
{
    std::string message = "unknown variant `";
    message.append(text).append("`, ");
    if (names.empty())
        return message + "there are no variants";
    message += names.size() > 2 ? "expected one of " : "expected ";
    for (size_t index = 0; index < names.size(); ++index) {
        if (index > 0)
            message += names.size() == 2 ? " or " : ", ";
        message.append("`").append(names[index]).append("`");
    }
    return message;
}

} // namespace detail

std::string to_compact_text(const Json& value)
{
    return write_json(value);
}

} // namespace base
