/*
 * Checks the log service from the text of one line up to the file on disk. The LogLine tests call
 * the formatter directly with fixed times and zones; the LogFile tests start logging into a
 * temporary folder, write records and read the file back. Logging is one state for the whole
 * process, so a test that changes the conditions stops it before starting again, and the fixture
 * stops it at the end. Expected sizes come from the formatter itself.
 */
#include "../shell/test_folders.h"
#include "host/log.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using shell_test::read_file;
using shell_test::TempFolder;
using shell_test::write_file;

namespace {

class LogFile : public ::testing::Test {
protected:
    // Also runs after tests that have stopped logging themselves, so stop_logging must accept a
    // second call.
    void TearDown() override { host::stop_logging(); }

    host::LogSettings settings() const
    {
        host::LogSettings settings;
        settings.to_stdout = false;
        settings.folder = m_folder.path();
        settings.file_stem = "trovane";
        return settings;
    }
    std::filesystem::path file() const { return m_folder.path() / "trovane.log"; }

    TempFolder m_folder;
};

// The line's length does not depend on the time of day.
size_t line_length(std::string_view target, std::string_view message)
{
    // Formats at level Info, so the result fits only Info records: ERROR would make the line a
    // byte longer. The closing line break is counted.
    return host::format_log_line(0, host::LogLevel::Info, target, message).size();
}

class UtcZone {
public:
    UtcZone()
        : m_zone("TZ", "UTC0")
    {
        // m_zone is built before this body runs, so TZ is already set when tzset makes the C
        // library read it.
        tzset();
    }
    ~UtcZone() { tzset(); }

private:
    shell_test::ScopedEnv m_zone;
};

TEST(LogLine, format_is_local_date_time_level_target_message)
{
    struct Case {
        int64_t seconds;
        host::LogLevel level;
        const char* expected;
    };
    // 1768435200 is 20468 days of 86400 seconds, so exactly midnight in UTC; one second less must
    // show 23:59:59 of the day before.
    const std::vector<Case> cases = {
        { 1772892309, host::LogLevel::Error, "[2026-03-07][14:05:09][ERROR][desktop_lib::logging] PANIC: x\n" },
        { 0, host::LogLevel::Warn, "[1970-01-01][00:00:00][WARN][desktop_lib::logging] PANIC: x\n" },
        { 1768435200 - 1, host::LogLevel::Info, "[2026-01-14][23:59:59][INFO][desktop_lib::logging] PANIC: x\n" },
        { 1768435200, host::LogLevel::Debug, "[2026-01-15][00:00:00][DEBUG][desktop_lib::logging] PANIC: x\n" },
        { 1768435200, host::LogLevel::Trace, "[2026-01-15][00:00:00][TRACE][desktop_lib::logging] PANIC: x\n" },
    };
    UtcZone utc;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        EXPECT_EQ(host::format_log_line(test.seconds, test.level, "desktop_lib::logging", "PANIC: x"), test.expected);
    }
}

TEST(LogLine, format_uses_the_local_zone)
{
    // POSIX zone strings count west as positive, so XYZ-2 lies two hours east of UTC and 14:05:09
    // becomes 16:05:09.
    shell_test::ScopedEnv zone("TZ", "XYZ-2");
    tzset();
    EXPECT_EQ(host::format_log_line(1772892309, host::LogLevel::Info, "t", "m"), "[2026-03-07][16:05:09][INFO][t] m\n");
    tzset();
}

TEST(LogLine, control_characters_of_target_and_message_are_escaped)
{
    struct Case {
        const char* target;
        std::string message;
        const char* expected;
    };
    // The explicit length 11 keeps the third message from ending at its embedded null. Control
    // characters without a short form become their hex code in braces, while brackets, accented
    // letters and a backslash already in the text pass unchanged.
    const std::vector<Case> cases = {
        { "t", "a\nb\r\nc", "[INFO][t] a\\nb\\r\\nc\n" },
        { "t", "col\tumna", "[INFO][t] col\\tumna\n" },
        { "t", std::string("nul\0x\x1b[31m\x7f", 11), "[INFO][t] nul\\0x\\u{1b}[31m\\u{7f}\n" },
        { "t\n[x]", "m", "[INFO][t\\n[x]] m\n" },
        { "t", "ñandú → \\n", "[INFO][t] ñandú → \\n\n" },
    };
    UtcZone utc;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        EXPECT_EQ(host::format_log_line(0, host::LogLevel::Info, test.target, test.message),
            "[1970-01-01][00:00:00]" + std::string(test.expected));
    }
}

TEST_F(LogFile, a_logged_value_with_a_line_break_stays_on_its_line)
{
    host::start_logging(settings());
    host::log_warn("desktop_lib::deeplink", "deeplink: segunda instancia con x\n[2026-01-01][00:00:00][INFO][fake] line");
    host::log_info("t", "next");
    std::string text = read_file(file());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("segunda instancia con x\\n[2026-01-01][00:00:00][INFO][fake] line\n"), std::string::npos);
    // The date inside the message must not begin a line, or it would read as a record of its own.
    EXPECT_EQ(text.find("\n[2026-01-01]"), std::string::npos);
}

TEST_F(LogFile, creates_folder_and_file_and_appends_records_in_order)
{
    auto nested = settings();
    nested.folder = *nested.folder / "a" / "logs";
    host::start_logging(nested);
    EXPECT_TRUE(host::logging_started());
    EXPECT_TRUE(std::filesystem::exists(*nested.folder / "trovane.log"));
    host::log_info("desktop_lib::logging", "uno");
    host::log_warn("desktop_lib::logging", "dos");
    host::log_error("desktop_lib::logging", "tres");
    std::string text = read_file(*nested.folder / "trovane.log");
    auto first = text.find("[INFO][desktop_lib::logging] uno\n");
    auto second = text.find("[WARN][desktop_lib::logging] dos\n");
    auto third = text.find("[ERROR][desktop_lib::logging] tres\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

// The log is its user's alone, also one written before logs were private.
TEST_F(LogFile, the_folder_is_made_0700_and_the_file_kept_0600)
{
    // This mask alone would allow 0755 folders and 0644 files, so the 0700 and 0600 below have to
    // come from the log service. The old mask is saved because it belongs to the whole process.
    mode_t previous = ::umask(022);
    auto nested = settings();
    nested.folder = *nested.folder / "made" / "logs";
    host::start_logging(nested);
    host::log_info("t", "uno");
    struct stat info { };
    ASSERT_EQ(::stat(nested.folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(nested.folder->parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    auto log = *nested.folder / "trovane.log";
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    host::stop_logging();
    ::chmod(log.c_str(), 0644);
    // The file now exists with mode 0644, so the mode has to be narrowed when a file is opened,
    // not only when it is created.
    host::start_logging(nested);
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::umask(previous);
}

TEST_F(LogFile, debug_and_trace_records_are_dropped)
{
    host::start_logging(settings());
    host::log(host::LogLevel::Debug, "t", "debug");
    host::log(host::LogLevel::Trace, "t", "trace");
    host::log_info("t", "info");
    std::string text = read_file(file());
    EXPECT_EQ(text.find("debug"), std::string::npos);
    EXPECT_EQ(text.find("trace"), std::string::npos);
    EXPECT_NE(text.find("[INFO][t] info\n"), std::string::npos);
}

TEST_F(LogFile, records_outside_the_service_are_dropped)
{
    write_file(file(), "old\n");
    host::log_error("t", "before");
    host::start_logging(settings());
    host::log_error("t", "during");
    host::stop_logging();
    EXPECT_FALSE(host::logging_started());
    host::log_error("t", "after");
    std::string text = read_file(file());
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_EQ(text.find("after"), std::string::npos);
    // rfind from position 0 can match only at the start, so this checks that the old content was
    // kept and appended to.
    EXPECT_EQ(text.rfind("old\n", 0), 0u);
    EXPECT_NE(text.find("[ERROR][t] during\n"), std::string::npos);
}

TEST_F(LogFile, size_limit_keeps_one_file)
{
    const std::string message = "registro";
    const size_t line = line_length("t", message);
    struct Case {
        const char* name;
        size_t existing;
        // What the file holds once the service opened it, and after one record.
        size_t after_open;
        size_t after_record;
    };
    // One line is 41 bytes here and the default limit 500,000. Opening empties a file already at
    // the limit, while a record starts a new file only if it would pass it: 499,990 + 41 = 500,031
    // does, 499,959 + 41 = 500,000 does not.
    const std::vector<Case> cases = {
        { "full file emptied at open", 500'000, 0, line },
        { "larger file emptied at open", 600'000, 0, line },
        { "record that would pass the limit starts a new file", 499'990, 499'990, line },
        { "record that reaches the limit exactly is appended", 500'000 - line, 500'000 - line, 500'000 },
        { "small file kept", 10, 10, 10 + line },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        write_file(file(), std::string(test.existing, 'x'));
        host::start_logging(settings());
        EXPECT_EQ(std::filesystem::file_size(file()), test.after_open);
        host::log_info("t", message);
        EXPECT_EQ(std::filesystem::file_size(file()), test.after_record);
        std::string text = read_file(file());
        // The last 41 bytes are the record: 22 of date and time, then the 19 searched for, so the
        // match is at 41 - 19 = 22. The x filler has no line break, so the record is cut out by
        // length.
        EXPECT_EQ(text.substr(text.size() - line).find("[INFO][t] registro\n"), line - 19);
        host::stop_logging();
        EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "trovane.log.1"));
    }
}

TEST_F(LogFile, running_size_counts_what_was_written)
{
    auto small = settings();
    // A line is 36 bytes, so the limit is 108 and a fourth record would make 144.
    small.max_file_size = 3 * line_length("t", "abc");
    host::start_logging(small);
    for (int index = 0; index < 4; ++index)
        host::log_info("t", "abc");
    // Three lines fill the file; the fourth starts a new one.
    EXPECT_EQ(std::filesystem::file_size(file()), line_length("t", "abc"));
}

TEST_F(LogFile, records_from_many_threads_stay_whole)
{
    host::start_logging(settings());
    constexpr int thread_count = 8;
    // At 52 bytes a line at most, the 1,600 records take up to 83,200 bytes, below the size limit,
    // so none is lost to a new file.
    constexpr int per_thread = 200;
    {
        // Leaving the inner block destroys the jthreads, which joins them, so the file is read
        // only after the last record.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < thread_count; ++thread)
            threads.emplace_back([thread] {
                for (int index = 0; index < per_thread; ++index)
                    host::log_info("t", "hilo " + std::to_string(thread) + " registro " + std::to_string(index));
            });
    }
    std::istringstream lines(read_file(file()));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        auto at = line.find("][INFO][t] hilo ");
        // Index 21 is the bracket that closes the time, so a record broken into by another fails
        // here. Cutting from there drops the time and leaves 8 * 200 = 1600 distinct texts.
        ASSERT_EQ(at, 21u) << line;
        seen.insert(line.substr(at));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(thread_count * per_thread));
}

} // namespace
