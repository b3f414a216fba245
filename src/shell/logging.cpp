/*
 * Locates the log folder, deletes a log last written on another day, supplies the logging
 * service's settings and reads back the end of the log. The overloads without a folder resolve it,
 * and for the clean-up the clock and offset too, then pass them to the overloads that do the work.
 * The file name comes from LOG_FILE_STEM throughout, so a change there reaches the clean-up, the
 * settings and the reader together.
 */
#include "shell/logging.h"

#include "base/build_flags.h"
#include "base/try.h"
#include "base/utf8.h"
#include "host/clock.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace shell {

namespace {

constexpr std::string_view LOG_FILE_STEM = "trovane";

std::string_view app_identifier()
{
    return base::IS_DEV_BUILD.load() ? "com.quorvantel.trovane.dev" : "com.quorvantel.trovane";
}

// C++ division truncates toward zero, which would merge the days on both sides of the epoch. Here
// -7200 / 86400 gives quotient 0 with a remainder and differing signs, so the result is -1.
int64_t floor_div(int64_t value, int64_t divisor)
{
    int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

} // namespace

std::optional<std::filesystem::path> log_dir()
{
    auto folder = platform::local_app_dir(app_identifier());
    if (!folder)
        return std::nullopt;
    return *folder / "logs";
}

bool same_local_day(int64_t mtime_seconds, int64_t now_seconds, int64_t offset_seconds)
{
    // With an offset of -10800, the instants 93600 and 100800 shift to 82800 and 90000, days 0 and
    // 1, although both lie on day 1 in UTC.
    return floor_div(mtime_seconds + offset_seconds, 86'400) == floor_div(now_seconds + offset_seconds, 86'400);
}

int64_t local_utc_offset(int64_t epoch_seconds)
{
    time_t instant = static_cast<time_t>(epoch_seconds);
    tm local {};
    if (!localtime_r(&instant, &local))
        return 0;
    return static_cast<int64_t>(local.tm_gmtoff);
}

void init_file_logging()
{
    auto folder = log_dir();
    if (!folder)
        return;
    auto now_seconds = static_cast<int64_t>(host::system_clock()->now_ms() / 1000);
    // The offset in force now is applied to the file's time as well, even if the clocks changed in
    // between.
    init_file_logging(*folder, now_seconds, local_utc_offset(now_seconds));
}

void init_file_logging(const std::filesystem::path& folder, int64_t now_seconds, int64_t offset_seconds)
{
    auto file = folder / (std::string(LOG_FILE_STEM) + ".log");
    struct stat status { };
    if (::stat(file.c_str(), &status) != 0)
        return;
    int64_t mtime_seconds = status.st_mtim.tv_sec;
    // The time of the last write decides, so a log begun earlier but written to today stays.
    if (mtime_seconds < 0 || same_local_day(mtime_seconds, now_seconds, offset_seconds))
        return;

    // A running instance's logging service holds a shared lock on its file;
    // the exclusive one then fails and the file stays.
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // LOCK_NB makes a held lock fail at once instead of stalling start-up. flock also conflicts
    // between separate opens within one process, so the clean-up must come before this process's
    // own service locks the file.
    bool exclusive = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    if (!exclusive)
        return;

    // Failures are discarded and start-up goes on; the ".log.1" file goes too, whatever its own
    // date.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(folder / (std::string(LOG_FILE_STEM) + ".log.1"), ignored);
}

host::LogSettings log_settings()
{
    host::LogSettings settings;
    settings.min_level = host::LogLevel::Info;
    settings.max_file_size = 500'000;
    settings.to_stdout = true;
    settings.folder = log_dir();
    settings.file_stem = std::string(LOG_FILE_STEM);
    return settings;
}

tl::expected<std::string, std::string> read_recent_log_lines()
{
    auto folder = log_dir();
    if (!folder)
        return tl::unexpected<std::string>("unknown path");
    return read_recent_log_lines(*folder);
}

tl::expected<std::string, std::string> read_recent_log_lines(const std::filesystem::path& folder)
{
    auto content = TRY(platform::read_file_bytes(folder / (std::string(LOG_FILE_STEM) + ".log")));
    std::string_view tail(content);
    // A log of 70,000 bytes loses its first 4,464. The cut may fall inside a UTF-8 character,
    // hence the lossy decoding below.
    if (tail.size() > RECENT_LOG_BYTES)
        tail.remove_prefix(tail.size() - RECENT_LOG_BYTES);
    return base::decode_utf8_lossy(tail);
}

} // namespace shell
