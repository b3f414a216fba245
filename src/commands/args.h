#pragma once

// Included at the end of commands/command.h: Call::required and
// Call::optional, over the typed readers of base/json_reader.h.

#include "base/json_reader.h"

namespace cmd {

using base::ArgType;
using base::describe_value;
using base::format_float;
using base::invalid_type;
using base::RecordReader;
using base::Usize;

template<class T> tl::expected<T, std::string> Call::required(std::string_view key) const
{
    return base::read_required_arg<T>(name(), key, lookup(key));
}

template<class T> tl::expected<std::optional<T>, std::string> Call::optional(std::string_view key) const
{
    return base::read_optional_arg<T>(name(), key, lookup(key));
}

} // namespace cmd
