#pragma once

#include "host/log.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace shell {

// The target of this module's records.
inline constexpr std::string_view LOGGING_TARGET = "desktop_lib::logging";
inline constexpr size_t RECENT_LOG_BYTES = 65'536;

// The folder "logs" of the local application folder; nothing when no folder resolves.
std::optional<std::filesystem::path> log_dir();

// The daily clean-up, run at start-up before the logging service opens the file.
void init_file_logging();
// The same in `folder`, judged at `now_seconds` with the UTC offset in force then.
void init_file_logging(const std::filesystem::path& folder, int64_t now_seconds, int64_t offset_seconds);

// Whether two instants fall on the same calendar day when both are shifted by `offset_seconds`.
bool same_local_day(int64_t mtime_seconds, int64_t now_seconds, int64_t offset_seconds);
// The local time zone's offset from UTC at that instant, in seconds; 0 when unknown.
int64_t local_utc_offset(int64_t epoch_seconds);

// What the logging service is started with.
host::LogSettings log_settings();

// The last 65,536 bytes of the log as text.
tl::expected<std::string, std::string> read_recent_log_lines();
tl::expected<std::string, std::string> read_recent_log_lines(const std::filesystem::path& folder);

} // namespace shell
