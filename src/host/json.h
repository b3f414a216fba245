#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <tl/expected.hpp>

namespace host {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A command's or host operation's answer: a JSON value or one error text.
using JsonResult = tl::expected<Json, std::string>;

inline tl::unexpected<std::string> error(std::string text)
{
    return tl::unexpected<std::string>(std::move(text));
}

} // namespace host
