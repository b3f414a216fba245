#include "base/build_flags.h"
#include "base/utf8.h"
#include "shell/logging.h"
#include "test_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;

namespace {

constexpr int64_t DAY = 86'400;
constexpr int64_t HOUR = 3'600;
// 2026-01-15 00:00:00 UTC.
constexpr int64_t MIDNIGHT_UTC = 1'768'435'200;

void set_mtime(const std::filesystem::path& path, int64_t epoch_seconds)
{
    timespec times[2] = { { epoch_seconds, 0 }, { epoch_seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(LogDay, same_local_day_shifts_both_instants_by_the_offset_in_force_now)
{
    struct Case {
        const char* name;
        int64_t mtime;
        int64_t now;
        int64_t offset;
        bool same_day;
    };
    // Local midnight at offset +1 h is 23:00 UTC the day before.
    const int64_t local_midnight = MIDNIGHT_UTC - HOUR;
    const std::vector<Case> cases = {
        { "yesterday 23:59 against today 00:01", local_midnight - 60, local_midnight + 60, HOUR, false },
        { "today 00:01 against today 00:02", local_midnight + 60, local_midnight + 120, HOUR, true },
        { "today 00:00:00 against 23:59:59", local_midnight, local_midnight + DAY - 1, HOUR, true },
        { "utc day differs from local day", MIDNIGHT_UTC - 1800, MIDNIGHT_UTC + 1800, HOUR, true },
        { "west of utc", MIDNIGHT_UTC + 2 * HOUR, MIDNIGHT_UTC + 6 * HOUR, -5 * HOUR, false },
        // Written at 23:30 under +1 h, judged after the change to +2 h: today's
        // offset puts it at 00:30 today.
        { "written before daylight-saving change", local_midnight - 1800, local_midnight + 10 * HOUR, 2 * HOUR, true },
        { "same instant", 1'000, 1'000, 0, true },
        { "epoch day boundary", DAY - 1, DAY, 0, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(shell::same_local_day(test.mtime, test.now, test.offset), test.same_day);
    }
}

TEST(LogDay, local_offset_follows_the_time_zone)
{
    {
        ScopedEnv zone("TZ", "XYZ-3");
        tzset();
        EXPECT_EQ(shell::local_utc_offset(MIDNIGHT_UTC), 3 * HOUR);
    }
    {
        ScopedEnv zone("TZ", "UTC0");
        tzset();
        EXPECT_EQ(shell::local_utc_offset(MIDNIGHT_UTC), 0);
    }
    tzset();
}

class DailyCleanUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(log(), "ayer\n");
        write_file(older(), "antes\n");
    }
    void TearDown() override { host::stop_logging(); }

    std::filesystem::path log() const { return m_folder.path() / "trovane.log"; }
    std::filesystem::path older() const { return m_folder.path() / "trovane.log.1"; }

    TempFolder m_folder;
};

TEST_F(DailyCleanUp, yesterdays_log_goes_with_its_older_copy)
{
    set_mtime(log(), MIDNIGHT_UTC - 60);
    shell::init_file_logging(m_folder.path(), MIDNIGHT_UTC + 60, 0);
    EXPECT_FALSE(std::filesystem::exists(log()));
    EXPECT_FALSE(std::filesystem::exists(older()));
}

TEST_F(DailyCleanUp, todays_log_stays)
{
    set_mtime(log(), MIDNIGHT_UTC + 60);
    shell::init_file_logging(m_folder.path(), MIDNIGHT_UTC + 120, 0);
    EXPECT_EQ(read_file(log()), "ayer\n");
    EXPECT_TRUE(std::filesystem::exists(older()));
}

TEST_F(DailyCleanUp, log_open_in_a_running_instance_stays)
{
    host::LogSettings settings;
    settings.to_stdout = false;
    settings.folder = m_folder.path();
    host::start_logging(settings);
    set_mtime(log(), MIDNIGHT_UTC - DAY);

    shell::init_file_logging(m_folder.path(), MIDNIGHT_UTC + 60, 0);
    EXPECT_TRUE(std::filesystem::exists(log()));
    EXPECT_TRUE(std::filesystem::exists(older()));

    host::stop_logging();
    shell::init_file_logging(m_folder.path(), MIDNIGHT_UTC + 60, 0);
    EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(DailyCleanUp, without_a_log_nothing_happens)
{
    std::filesystem::remove(log());
    shell::init_file_logging(m_folder.path(), MIDNIGHT_UTC + 60, 0);
    EXPECT_TRUE(std::filesystem::exists(older()));
    shell::init_file_logging(m_folder.path() / "missing", MIDNIGHT_UTC, 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "missing"));
}

TEST(LogFolder, log_dir_is_the_local_folder_of_the_identifier)
{
    struct Case {
        const char* name;
        std::optional<std::string> local_app_data;
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        bool dev;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        { "local app data", "/l", "/x", "/h", false, "/l/com.quorvantel.trovane/logs" },
        { "development build", "/l", "/x", "/h", true, "/l/com.quorvantel.trovane.dev/logs" },
        { "xdg data home", {}, "/x", "/h", false, "/x/com.quorvantel.trovane/logs" },
        { "home default", {}, {}, "/h", false, "/h/.local/share/com.quorvantel.trovane/logs" },
        { "nothing resolves", {}, {}, {}, false, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedEnv local("LOCALAPPDATA", test.local_app_data);
        ScopedEnv data("XDG_DATA_HOME", test.xdg_data_home);
        ScopedEnv home("HOME", test.home);
        base::IS_DEV_BUILD.store(test.dev);
        auto folder = shell::log_dir();
        base::IS_DEV_BUILD.store(false);
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, test.expected);
    }
}

TEST(LogFolder, settings_name_the_log_folder_and_limits)
{
    ScopedEnv local("LOCALAPPDATA", "/l");
    auto settings = shell::log_settings();
    EXPECT_EQ(settings.min_level, host::LogLevel::Info);
    EXPECT_EQ(settings.max_file_size, 500'000u);
    EXPECT_TRUE(settings.to_stdout);
    EXPECT_EQ(settings.folder, std::filesystem::path("/l/com.quorvantel.trovane/logs"));
    EXPECT_EQ(settings.file_stem, "trovane");
}

TEST(RecentLog, answers_the_last_bytes_of_the_log)
{
    std::string large;
    for (size_t index = 0; large.size() < 400'000; ++index)
        large += "linea " + std::to_string(index) + "\n";
    large.resize(400'000);
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "short log whole", "0123456789", "0123456789" },
        { "long log tail", large, large.substr(400'000 - 65'536) },
        { "exactly the limit", std::string(65'536, 'a'), std::string(65'536, 'a') },
        // "ñ" is C3 B1: the cut keeps only B1.
        { "character cut at the start", "\xC3\xB1" + std::string(65'535, 'b'), "\xEF\xBF\xBD" + std::string(65'535, 'b') },
        { "empty log", "", "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        write_file(folder.path() / "trovane.log", test.content);
        auto recent = shell::read_recent_log_lines(folder.path());
        ASSERT_TRUE(recent.has_value()) << recent.error();
        EXPECT_EQ(*recent, test.expected);
    }
}

TEST(RecentLog, missing_log_answers_the_io_error)
{
    TempFolder folder;
    auto recent = shell::read_recent_log_lines(folder.path());
    ASSERT_FALSE(recent.has_value());
    EXPECT_EQ(recent.error(), "No such file or directory");
}

TEST(RecentLog, invalid_sequences_become_one_replacement_each_maximal_subpart)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "valid text unchanged", "año 😀 €", "año 😀 €" },
        { "lone continuation", "a\x80z", "a" + replacement + "z" },
        { "truncated four-byte sequence", "\xF0\x9F\x98z", replacement + "z" },
        { "truncated at the end", "z\xE2\x82", "z" + replacement },
        { "overlong two-byte", "\xC0\xAF", replacement + replacement },
        { "surrogate", "\xED\xA0\x80", replacement + replacement + replacement },
        { "above U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "overlong three-byte", "\xE0\x80\xAF", replacement + replacement + replacement },
        { "invalid lead bytes", "\xFE\xFF", replacement + replacement },
        { "lead then ascii",
            "\xE2"
            "A",
            replacement + "A" },
        { "long ascii runs around a bad byte", std::string(13, 'a') + "\xFF" + std::string(9, 'b'),
            std::string(13, 'a') + replacement + std::string(9, 'b') },
        { "a sequence across eight-byte steps", "abcdefg\xE2\x82\xAC" + std::string(8, 'c') + "\xE2\x82",
            "abcdefg\xE2\x82\xAC" + std::string(8, 'c') + replacement },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(base::decode_utf8_lossy(test.bytes), test.expected);
        // Handed over, the bytes come back the same.
        EXPECT_EQ(base::decode_utf8_lossy(std::string(test.bytes)), test.expected);
    }
}

} // namespace
