#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

std::string_view level_name(LogLevel level);

struct LogSettings {
    LogLevel min_level = LogLevel::Info;
    uint64_t max_file_size = 500'000;
    bool to_stdout = true;
    // Folder and file stem ("trovane" gives "trovane.log"); no file when unset.
    std::optional<std::filesystem::path> folder;
    std::string file_stem = "trovane";
};

// The logging service: every record goes to standard output and to the log
// file, one whole line at a time, from any thread. Records logged before
// start_logging are dropped.
void start_logging(const LogSettings& settings);
void stop_logging();
bool logging_started();

void log(LogLevel level, std::string_view target, std::string_view message);

inline void log_error(std::string_view target, std::string_view message)
{
    log(LogLevel::Error, target, message);
}
inline void log_warn(std::string_view target, std::string_view message)
{
    log(LogLevel::Warn, target, message);
}
inline void log_info(std::string_view target, std::string_view message)
{
    log(LogLevel::Info, target, message);
}
inline void log_debug(std::string_view target, std::string_view message)
{
    log(LogLevel::Debug, target, message);
}

// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message\n" in local time; control
// characters of the target and the message are escaped ("\n", "\u{1b}"), so
// each record is exactly one line.
std::string format_log_line(int64_t epoch_seconds, LogLevel level, std::string_view target, std::string_view message);

} // namespace host
