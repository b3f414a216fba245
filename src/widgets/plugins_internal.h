// The log target, the origin file's name and the safe reads the plugin files share.
#pragma once

#include "base/utf8.h"
#include "platform/files.h"
#include "widgets/plugins.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace widgets::plugins_detail {

inline constexpr std::string_view PLUGINS_TARGET = "desktop_lib::plugins";
inline constexpr std::string_view ORIGIN_FILE = ".origin.json";

inline std::string error_text(const std::error_code& error)
{
    return error.message();
}

// A whole file as UTF-8 text; nothing when missing, unreadable, not UTF-8,
// larger than a package entry may be, or no regular file: a FIFO or a
// device is refused without waiting on it, and a link is not followed.
inline std::optional<std::string> read_utf8_file(const std::filesystem::path& path)
{
    auto bytes = platform::read_regular_file(path, MAX_ENTRY_BYTES);
    if (!bytes || !base::is_valid_utf8(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

} // namespace widgets::plugins_detail
