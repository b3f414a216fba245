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

template<class T>
tl::expected<T, std::string> Call::required(std::string_view key) const
{
    auto found = lookup(key);
    if (!found)
        return tl::unexpected(invalid_args(key, found.error()));
    if (!*found)
        return tl::unexpected(invalid_args(key, "command " + name() + " missing required key " + std::string(key)));
    auto read = ArgType<T>::read(**found);
    if (!read)
        return tl::unexpected(invalid_args(key, read.error()));
    return read;
}

template<class T>
tl::expected<std::optional<T>, std::string> Call::optional(std::string_view key) const
{
    auto found = lookup(key);
    if (!found)
        return tl::unexpected(invalid_args(key, found.error()));
    if (!*found || (*found)->is_null())
        return std::optional<T>();
    auto read = ArgType<T>::read(**found);
    if (!read)
        return tl::unexpected(invalid_args(key, read.error()));
    return std::optional<T>(std::move(*read));
}

} // namespace cmd
