#include "host/log.h"

#include "base/text.h"
#include "host/clock.h"
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

struct LogService {
    std::mutex lock;
    std::atomic<bool> started { false };
    LogSettings settings;
    std::optional<std::filesystem::path> file;
    int descriptor = -1;
    uint64_t running_size = 0;
};

// Never destroyed: threads and static destructors may still log while the process ends.
LogService& service()
{
    static auto* instance = new LogService;
    return *instance;
}

// The shared lock tells the start-up clean-up of another process that the
// file is in use; it never keeps a reader, writer or deleter out.
int open_for_append(const std::filesystem::path& path, bool truncate)
{
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    int descriptor = ::open(path.c_str(), flags, 0600);
    if (descriptor >= 0) {
        // A log made before logs were private keeps its mode through O_CREAT.
        ::fchmod(descriptor, 0600);
        ::flock(descriptor, LOCK_SH | LOCK_NB);
    }
    return descriptor;
}

void close_file(LogService& state)
{
    if (state.descriptor >= 0)
        ::close(state.descriptor);
    state.descriptor = -1;
}

// Keeps one file: the full one goes, no older copy remains.
void start_empty_file(LogService& state)
{
    close_file(state);
    std::error_code ignored;
    std::filesystem::remove(*state.file, ignored);
    state.descriptor = open_for_append(*state.file, true);
    state.running_size = 0;
}

// Opens the file for appending, creating it when missing; the running size is its length.
void reopen_file(LogService& state)
{
    close_file(state);
    state.running_size = 0;
    state.descriptor = open_for_append(*state.file, false);
    struct stat status { };
    if (state.descriptor >= 0 && ::fstat(state.descriptor, &status) == 0)
        state.running_size = static_cast<uint64_t>(status.st_size);
}

void write_all(int descriptor, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

std::string_view level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Trace:
        return "TRACE";
    }
    return "INFO";
}

std::string format_log_line(int64_t epoch_seconds, LogLevel level, std::string_view target, std::string_view message)
{
    time_t seconds = static_cast<time_t>(epoch_seconds);
    tm local {};
    if (!localtime_r(&seconds, &local))
        gmtime_r(&seconds, &local);
    // Control characters escaped: no logged value (an argument, a link, a
    // peer's error text) can start a line of its own.
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec, level_name(level), base::escape_controls(target), base::escape_controls(message));
}

void start_logging(const LogSettings& settings)
{
    auto& state = service();
    std::lock_guard lock(state.lock);
    close_file(state);
    state.settings = settings;
    state.file.reset();
    state.running_size = 0;
    if (settings.folder) {
        (void)platform::create_private_folders(*settings.folder);
        state.file = *settings.folder / (settings.file_stem + ".log");
        reopen_file(state);
        if (state.descriptor >= 0 && state.running_size >= settings.max_file_size)
            start_empty_file(state);
    }
    state.started.store(true);
}

void stop_logging()
{
    auto& state = service();
    std::lock_guard lock(state.lock);
    state.started.store(false);
    close_file(state);
    state.file.reset();
}

bool logging_started()
{
    return service().started.load();
}

void log(LogLevel level, std::string_view target, std::string_view message)
{
    auto& state = service();
    if (!state.started.load())
        return;
    std::lock_guard lock(state.lock);
    if (!state.started.load() || static_cast<int>(level) > static_cast<int>(state.settings.min_level))
        return;
    auto now_seconds = static_cast<int64_t>(system_clock()->now_ms() / 1000);
    std::string line = format_log_line(now_seconds, level, target, message);

    if (state.settings.to_stdout) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (!state.file)
        return;
    if (state.descriptor < 0)
        reopen_file(state);
    if (state.descriptor < 0)
        return;
    if (state.running_size + line.size() > state.settings.max_file_size)
        start_empty_file(state);
    if (state.descriptor < 0)
        return;
    write_all(state.descriptor, line);
    state.running_size += line.size();
}

} // namespace host
