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

} // namespace base
