/*
 * Checks how token usage is summed from JSONL logs: which timestamps and root folders are
 * accepted, which lines count, and how entries fall into today, the last five hours, the last
 * seven days and the open block. The tests write logs with chosen modification times, which decide
 * reading order and staleness, and pass a fixed now to scan_usage_logs, so the results do not hang
 * on the real clock. The last test gives UsageScanner a scan function that it can hold up, to show
 * that overlapping calls share one scan.
 */
#include "../files/scanner_fixture.h"
#include "assistant/usage_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using host::Json;

// In milliseconds, like every instant in these tests.
constexpr int64_t HOUR = 3'600'000;
// 2026-03-28T00:00:00Z, a Saturday; Europe's clocks go forward the next night.
constexpr int64_t MAR28 = 1'774'656'000'000;

// Makes one log line that counts as one entry of one token at 10:00 UTC on MAR28, with the given
// fields changed. It ends in a newline, which some rows cut off again.
std::string usage_line(const Json& fields)
{
    Json line = { { "type", "assistant" }, { "timestamp", "2026-03-28T10:00:00Z" },
        { "message", { { "model", "claude-opus-4-6" }, { "usage", { { "input_tokens", 1 } } } } } };
    for (const auto& [key, value] : fields.items()) {
        // These three belong inside message. A null is stored there as JSON null, while a null for
        // a top-level field removes the field.
        if (key == "model" || key == "usage" || key == "id")
            line["message"][key] = value;
        else if (value.is_null())
            line.erase(key);
        else
            line[key] = value;
    }
    return line.dump() + "\n";
}

// Writes an instant as UTC text with milliseconds, the form that parse_usage_timestamp reads back:
// one millisecond before 01:00 on 29 March gives 2026-03-29T00:59:59.999Z. gmtime_r keeps the
// machine's time zone out of it.
std::string stamp(int64_t ms)
{
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm parts { };
    gmtime_r(&seconds, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
        parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

void write_log(const fs::path& path, const std::string& text, int64_t modified_ms)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement. It has to be,
    // because a later write would replace the modification time set below.
    std::ofstream(path, std::ios::binary) << text;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified_ms / 1000);
    // The milliseconds left over from whole seconds, turned into nanoseconds: 250 becomes
    // 250'000'000.
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(modified_ms % 1000) * 1'000'000;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(UsageTimestamp, accepts_and_refuses_the_forms_of_the_logs)
{
    struct Case {
        const char* text;
        std::optional<int64_t> ms;
    };
    // An offset is subtracted to reach UTC, so 05:45:42-03:30 is 09:15:42Z. Fraction digits past
    // the third are dropped. Second 60 rolls into the next minute, and 30 February 2025 into 2
    // March, since the day is not checked against its month; months, hours and day 0 are refused.
    const Case cases[] = {
        { "2025-01-31T09:15:42Z", 1738314942000 },
        { "2025-01-31 09:15:42", 1738314942000 },
        { "2025-01-31T09:15:42z", 1738314942000 },
        { "2025-01-31T09:15:42.5Z", 1738314942500 },
        { "2025-01-31T09:15:42.12Z", 1738314942120 },
        { "2025-01-31T09:15:42.123456Z", 1738314942123 },
        { "2025-01-31T10:15:42+01:00", 1738314942000 },
        { "2025-01-31T10:15:42+0100", 1738314942000 },
        { "2025-01-31T05:45:42-03:30", 1738314942000 },
        { "2025-01-31T09:15:60Z", 1738314960000 },
        { "2025-02-30T00:00:00Z", 1740873600000 },
        { "1969-12-31T23:59:59Z", -1000 },
        { "2025-01-31T09:15:42+01", std::nullopt },
        { "2025-01-31T09:15:42.Z", std::nullopt },
        { "2025-01-31T09:15:42Zx", std::nullopt },
        { "2025-13-01T00:00:00Z", std::nullopt },
        { "2025-01-31T24:00:00Z", std::nullopt },
        { "2025-01-31T09:15:61Z", std::nullopt },
        { "2025-01-00T09:15:42Z", std::nullopt },
        { "2025/01/31T09:15:42Z", std::nullopt },
        { "2025-01-31X09:15:42Z", std::nullopt },
        { "2025-01-31T09:15:4", std::nullopt },
        { "2025-01-31T09:1a:42Z", std::nullopt },
        { "2025-01-31T09:15:42+01:0", std::nullopt },
    };
    for (const auto& [text, ms] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_usage_timestamp(text), ms);
    }
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // 1 January 2000 is day 10957; 31 days of January and 29 of February, 2000 being a leap year,
    // give 11017.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
}

TEST(UsageRoots, come_from_the_variable_else_the_home_folders)
{
    // The environment is filled by position: the variable with the list of folders, then HOME,
    // then the XDG config folder.
    struct Case {
        const char* name;
        UsageEnvironment environment;
        std::vector<fs::path> roots;
    };
    // A variable that names no usable folder counts as unset, and the home folders are used. Those
    // depend on HOME being absolute: with a relative HOME even an absolute XDG folder gives no
    // root.
    const Case cases[] = {
        { "two folders, trimmed, in order", { " /a/one , /b/two\t", "/home/u", std::nullopt }, { "/a/one/projects", "/b/two/projects" } },
        { "only commas and blanks", { " , ,", "/home/u", std::nullopt },
            { "/home/u/.claude/projects", "/home/u/.config/claude/projects" } },
        { "XDG config folder", { std::nullopt, "/home/u", "/cfg" }, { "/home/u/.claude/projects", "/cfg/claude/projects" } },
        { "relative XDG folder ignored", { std::nullopt, "/home/u", "cfg" },
            { "/home/u/.claude/projects", "/home/u/.config/claude/projects" } },
        { "blank HOME", { std::nullopt, "  ", std::nullopt }, {} },
        { "relative HOME ignored", { std::nullopt, "home/u", "/cfg" }, {} },
        { "no HOME", { std::nullopt, std::nullopt, std::nullopt }, {} },
        { "variable not UTF-8", { "/a\xff", "/home/u", std::nullopt }, { "/home/u/.claude/projects", "/home/u/.config/claude/projects" } },
    };
    for (const auto& [name, environment, roots] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(usage_roots(environment), roots);
    }
}

// Gives each test a folder of its own. root() is only a path: the folder comes into being with the
// first log written below it.
class UsageScan : public ::testing::Test {
protected:
    fs::path root() const { return folder.path() / "projects"; }
    // By default the since limit is 0, so no file is too old, and no start of day is given, so
    // today begins at UTC midnight.
    Json scan(int64_t now, UsageArgs args = { 0, std::nullopt }) const { return scan_usage_logs(args, now, { root() }); }
    scanner_test::Folder folder;
};

TEST_F(UsageScan, counts_reads_and_skips_lines_as_they_come)
{
    // Measures the line with an empty pad, so the limit less this size is the number of x needed.
    // The ids "exact" and "over1" are equally long, which lets the same measure serve both lines;
    // the size includes the newline.
    std::string pad_to_limit = usage_line({ { "pad", "" }, { "id", "exact" } });
    std::string exact = usage_line({ { "pad", std::string(USAGE_MAX_LINE - pad_to_limit.size(), 'x') }, { "id", "exact" } });
    ASSERT_EQ(exact.size(), USAGE_MAX_LINE);
    std::string over = usage_line({ { "pad", std::string(USAGE_MAX_LINE - pad_to_limit.size() + 1, 'x') }, { "id", "over1" } });
    struct Case {
        const char* name;
        std::string text;
        uint64_t entries;
        uint64_t skipped;
    };
    // A line is looked at only if it holds both "usage" and "assistant" in quotes; without them it
    // is neither an entry nor skipped. That is why the "type user" row carries a note with the
    // second word: it gets past this filter and is then skipped for its type. A repeat is dropped
    // only when id and request id both match, and lines with neither are all counted.
    const Case cases[] = {
        { "a line of exactly the limit is read", exact, 1, 0 },
        { "a line one byte longer is skipped", over + usage_line({}), 1, 1 },
        { "no quoted words: no count", "{\"usage\": 1}\nplain text\n\n", 0, 0 },
        { "invalid JSON", "{\"type\":\"assistant\",\"usage\"\n", 0, 1 },
        { "a byte-order mark is not JSON", "\xEF\xBB\xBF" + usage_line({}), 0, 1 },
        { "nested past the limit", usage_line({}).insert(1, R"("x":)" + std::string(600, '[') + std::string(600, ']') + ","), 0, 1 },
        { "type user", usage_line({ { "type", "user" }, { "note", "assistant" } }), 0, 1 },
        { "no message", "{\"type\":\"assistant\",\"usage\":{\"input_tokens\":3},\"timestamp\":\"2026-03-28T10:00:00Z\"}\n", 0, 1 },
        { "usage not an object", usage_line({ { "usage", 5 } }), 0, 1 },
        { "all counts zero", usage_line({ { "usage", { { "input_tokens", 0 }, { "output_tokens", -4 } } } }), 0, 1 },
        { "timestamp refused", usage_line({ { "timestamp", "2026-03-28T10:00:00.Z" } }), 0, 1 },
        { "timestamp not text", usage_line({ { "timestamp", 5 } }), 0, 1 },
        { "third line not UTF-8 ends the file", usage_line({}) + usage_line({}) + "\"usage\" \xff \"assistant\"\n" + usage_line({}), 2, 1 },
        { "UTF-8 beyond ASCII", usage_line({ { "note", "caf\u00e9 \u2615 \U0001F600" } }), 1, 0 },
        { "last line without its end", usage_line({}) + usage_line({}).substr(0, usage_line({}).size() - 1), 2, 0 },
        { "CRLF line ends", usage_line({}).substr(0, usage_line({}).size() - 1) + "\r\n", 1, 0 },
        { "no identifiers: every copy counts", usage_line({}) + usage_line({}), 2, 0 },
        { "same id, other request",
            usage_line({ { "id", "m" }, { "requestId", "r1" } }) + usage_line({ { "id", "m" }, { "requestId", "r2" } }), 2, 0 },
        { "id alone and request alone differ", usage_line({ { "id", "m" } }) + usage_line({ { "requestId", "m" } }), 2, 0 },
        { "same id and request", usage_line({ { "id", "m" }, { "requestId", "r" } }) + usage_line({ { "id", "m" }, { "requestId", "r" } }),
            1, 0 },
    };
    for (const auto& [name, text, entries, skipped] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(root());
        write_log(root() / "p" / "a.jsonl", text, MAR28);
        // Noon of the same day, two hours after the lines' default timestamp.
        Json answer = scan(MAR28 + 12 * HOUR);
        EXPECT_EQ(answer["entries"], entries);
        EXPECT_EQ(answer["skippedLines"], skipped);
        EXPECT_EQ(answer["filesScanned"], 1);
        // Leaves out the two rows with UTF-8 in their names; one of them stops at its third line,
        // so its file is not read to the end.
        if (std::string_view(name).find("UTF-8") == std::string_view::npos)
            EXPECT_EQ(answer["bytesRead"], text.size());
        EXPECT_FALSE(answer["truncated"].get<bool>());
    }
}

TEST_F(UsageScan, reads_newest_files_first_and_keeps_their_copy_of_a_repeat)
{
    // Both copies share id and request id, so only one may count; the model name tells which file
    // it came from.
    std::string line = usage_line({ { "id", "m" }, { "requestId", "r" }, { "model", "old" } });
    write_log(root() / "a" / "older.jsonl", line, MAR28);
    write_log(root() / "b" / "deep" / "newer.jsonl", usage_line({ { "id", "m" }, { "requestId", "r" }, { "model", "new" } }), MAR28 + 1000);
    // The ending must be .jsonl in lower case with a name before it, so this file and the next are
    // passed over.
    write_log(root() / "upper.JSONL", usage_line({}), MAR28);
    write_log(root() / ".jsonl", usage_line({}), MAR28);
    // Eight days before MAR28 is outside the seven-day window, so the file is left out by its
    // modification time, though the line in it is recent.
    write_log(root() / "stale.jsonl", usage_line({}), MAR28 - 8 * 24 * HOUR);
    // Symbolic links are not followed, neither this one to a file nor the one to a folder below;
    // otherwise filesScanned would go above 2.
    fs::create_symlink(root() / "a" / "older.jsonl", root() / "link.jsonl");
    fs::create_directories(folder.path() / "elsewhere");
    write_log(folder.path() / "elsewhere" / "x.jsonl", usage_line({}), MAR28);
    fs::create_directory_symlink(folder.path() / "elsewhere", root() / "linked-folder");

    // Without a since limit the scan looks back one week from now, as sinceMs confirms.
    Json answer = scan(MAR28 + 12 * HOUR, { std::nullopt, std::nullopt });
    EXPECT_EQ(answer["filesScanned"], 2);
    EXPECT_EQ(answer["entries"], 1);
    EXPECT_EQ(answer["last7d"]["byModel"][0]["model"], "new");
    EXPECT_EQ(answer["roots"], Json::array({ root().string() }));
    EXPECT_EQ(answer["sinceMs"], MAR28 + 12 * HOUR - USAGE_WEEK_MS);
    EXPECT_EQ(answer["dayStartMs"], MAR28);
}

TEST_F(UsageScan, reads_only_the_newest_4000_files)
{
    // One run at the limit and one just past it: the file count stays at 4000, but only the second
    // is marked as truncated.
    for (int count : { 4000, 4001 }) {
        SCOPED_TRACE(count);
        fs::remove_all(root());
        // Files are one second apart in age and spread over folders of 500, so file 0 is the
        // single oldest one wherever it lies.
        for (int i = 0; i < count; ++i)
            write_log(root() / std::to_string(i / 500) / (std::to_string(i) + ".jsonl"),
                usage_line({ { "model", i == 0 ? "oldest" : "other" } }), MAR28 + i * 1000);
        Json answer = scan(MAR28 + 12 * HOUR);
        EXPECT_EQ(answer["filesScanned"], 4000);
        EXPECT_EQ(answer["truncated"], count > 4000);
        // With 4001 files the one dropped is file 0, and the model "oldest" goes with it.
        EXPECT_EQ(answer["last7d"]["byModel"].size(), count > 4000 ? 1u : 2u);
    }
}

// One 400 MiB line without an end: read through without being held, then
// counted; the byte limit stops the scan before the older file.
TEST_F(UsageScan, a_huge_log_reaches_the_byte_limit)
{
    write_log(root() / "old.jsonl", usage_line({}), MAR28);
    // One second newer than old.jsonl, so it is read first.
    write_log(root() / "huge.jsonl", "", MAR28 + 1000);
    // Growing a file this way fills it with zero bytes and no newline. It also updates the
    // modification time, which is why the time is set again below.
    std::filesystem::resize_file(root() / "huge.jsonl", 400 << 20);
    struct timespec times[2] = { { MAR28 / 1000 + 1, 0 }, { MAR28 / 1000 + 1, 0 } };
    ::utimensat(AT_FDCWD, (root() / "huge.jsonl").c_str(), times, 0);
    Json answer = scan(MAR28 + 12 * HOUR);
    EXPECT_EQ(answer["filesScanned"], 1);
    // The endless line counts as one skipped line once the file is over.
    EXPECT_EQ(answer["skippedLines"], 1);
    EXPECT_EQ(answer["bytesRead"], 400u << 20);
    EXPECT_TRUE(answer["truncated"].get<bool>());
    // old.jsonl holds a valid entry, so 0 shows that it was never read.
    EXPECT_EQ(answer["entries"], 0);
}

TEST_F(UsageScan, without_a_root_folder_is_unavailable)
{
    // Nothing has been written, so the root does not exist. The answer still has its full shape,
    // with empty lists and zero totals, and the start of day is worked out from now.
    Json answer = scan(MAR28 + 5);
    EXPECT_FALSE(answer["available"].get<bool>());
    EXPECT_EQ(answer["roots"], Json::array());
    EXPECT_EQ(answer["dayStartMs"], MAR28);
    EXPECT_EQ(answer["today"]["byModel"], Json::array());
    EXPECT_EQ(answer["last7d"]["totalTokens"], 0);
    EXPECT_TRUE(answer["activeBlock"].is_null());
}

// Entries at fixed instants; the periods and the open block at several
// "now"s, around a UTC midnight and a local midnight given as the start of today.
TEST_F(UsageScan, totals_periods_and_the_open_block)
{
    const int64_t MAR29 = MAR28 + 24 * HOUR;
    const int64_t MADRID_MAR29 = MAR29 - HOUR; // 00:00 CET is 23:00 UTC the day before
    struct Stamp {
        int64_t ms;
        const char* model;
        uint64_t tokens;
    };
    // In order of time, because each case writes only the first few of them. The first is nine
    // days old: it adds to entries but to none of the periods.
    const Stamp stamps[] = {
        { MAR28 - 9 * 24 * HOUR, "ancient", 1 },
        { MAR28 + 20 * HOUR + 20 * 60'000, "b", 10 },
        { MAR28 + 23 * HOUR + 30 * 60'000, "a", 10 },
        { MAR29 + HOUR - 1, "b", 100 },
        { MAR29 + 4 * HOUR, "a", 1000 },
    };
    // day_start replaces UTC midnight as the start of today when given. block_start is nullopt
    // when no block is open at now.
    struct Case {
        const char* name;
        int64_t now;
        size_t written;
        std::optional<int64_t> day_start;
        uint64_t today, last5h, last7d;
        std::optional<int64_t> block_start;
        uint64_t block_tokens;
    };
    // 01:20 on 29 March, exactly five hours after the 20:20 entry. That entry still counts at this
    // instant and is out one millisecond later, so last5h falls from 120 to 110.
    const int64_t FIVE_BACK = MAR28 + 25 * HOUR + 20 * 60'000;
    // Blocks: 20:00-01:00 (20:20, 23:30, 00:59:59.999), then 04:00-09:00.
    const Case cases[] = {
        { "just before midnight", MAR28 + 23 * HOUR + 59 * 60'000, 3, std::nullopt, 20, 20, 20, MAR28 + 20 * HOUR, 20 },
        { "entry exactly at now, after midnight", MAR29 + HOUR - 1, 4, std::nullopt, 100, 120, 120, MAR28 + 20 * HOUR, 120 },
        { "block ended", MAR29 + HOUR, 4, std::nullopt, 100, 120, 120, std::nullopt, 0 },
        { "local midnight as today", MAR29 + HOUR, 4, MADRID_MAR29, 110, 120, 120, std::nullopt, 0 },
        { "second block open", MAR29 + 8 * HOUR + 59 * 60'000, 5, std::nullopt, 1100, 1000, 1120, MAR29 + 4 * HOUR, 1000 },
        { "entry after now", MAR29 + 3 * HOUR, 5, std::nullopt, 100, 1110, 1120, MAR29 + 4 * HOUR, 1000 },
        { "exactly five hours back", FIVE_BACK, 4, std::nullopt, 100, 120, 120, std::nullopt, 0 },
        { "one ms more than five hours back", FIVE_BACK + 1, 4, std::nullopt, 100, 110, 120, std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (size_t i = 0; i < c.written; ++i)
            text += usage_line({ { "timestamp", stamp(stamps[i].ms) }, { "model", stamps[i].model },
                { "usage", { { "output_tokens", stamps[i].tokens } } } });
        // The file is overwritten for each case. Its modification time plays no part here, as the
        // since limit is 0.
        write_log(root() / "s.jsonl", text, MAR28);
        Json answer = scan(c.now, { 0, c.day_start });
        EXPECT_EQ(answer["entries"], c.written);
        EXPECT_EQ(answer["today"]["totalTokens"], c.today);
        EXPECT_EQ(answer["last5h"]["totalTokens"], c.last5h);
        EXPECT_EQ(answer["last7d"]["totalTokens"], c.last7d);
        if (c.block_start) {
            ASSERT_TRUE(answer["activeBlock"].is_object());
            EXPECT_EQ(answer["activeBlock"]["startMs"], *c.block_start);
            EXPECT_EQ(answer["activeBlock"]["endMs"], *c.block_start + 5 * HOUR);
            EXPECT_EQ(answer["activeBlock"]["totalTokens"], c.block_tokens);
        } else {
            EXPECT_TRUE(answer["activeBlock"].is_null());
        }
    }
    std::string text;
    for (size_t i = 0; i < 4; ++i)
        text += usage_line(
            { { "timestamp", stamp(stamps[i].ms) }, { "model", stamps[i].model }, { "usage", { { "output_tokens", stamps[i].tokens } } } });
    write_log(root() / "s.jsonl", text, MAR28);
    // The block from 20:00 to 01:00 is open at this instant and holds three entries: b with 10 and
    // 100, a with 10.
    Json answer = scan(MAR29 + HOUR - 1);
    Json by_model = answer["activeBlock"]["byModel"];
    ASSERT_EQ(by_model.size(), 2u);
    // Models are listed by tokens, largest first: b has 110 and a has 10.
    EXPECT_EQ(by_model[0]["model"], "b");
    EXPECT_EQ(by_model[0]["totalTokens"], 110);
    EXPECT_EQ(by_model[0]["messages"], 2);
    EXPECT_EQ(answer["activeBlock"]["lastActivityMs"], MAR29 + HOUR - 1);
}

TEST_F(UsageScan, models_tie_by_name_and_unnamed_ones_are_unknown)
{
    // A null model and a missing one are both taken as "unknown", which so gets two tokens and
    // comes first. An empty name remains a name of its own and ties at one token with "a" and
    // "ab", so those three are in order of name.
    std::string text = usage_line({ { "model", "ab" } }) + usage_line({ { "model", "a" } }) + usage_line({ { "model", nullptr } })
        + usage_line({ { "model", "" } });
    // A message without "model" at all.
    text += "{\"type\":\"assistant\",\"timestamp\":\"2026-03-28T10:00:00Z\",\"message\":{\"usage\":{\"input_tokens\":1}}}\n";
    write_log(root() / "m.jsonl", text, MAR28);
    Json by_model = scan(MAR28 + 11 * HOUR)["today"]["byModel"];
    std::vector<std::string> names;
    for (const auto& row : by_model)
        names.push_back(row["model"]);
    EXPECT_EQ(names, (std::vector<std::string> { "unknown", "", "a", "ab" }));
}

TEST(UsageScanner, a_second_call_while_one_runs_joins_it)
{
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock, as is scans; both are shared between the test and the scanning thread.
    bool release = false;
    int scans = 0;
    UsageScanner* self = nullptr;
    // Stands still inside the scan until release is set, which keeps the first call running for as
    // long as the test needs. The wait gives up the lock meanwhile, so the test can read scans and
    // set release.
    UsageScanner scanner([&](const UsageArgs&, int64_t now) {
        std::unique_lock held(lock);
        ++scans;
        changed.notify_all();
        changed.wait(held, [&] { return release; });
        // Returning now shows whose scan an answer came from.
        return Json { { "nowMs", now } };
    });
    self = &scanner;
    Json first, second;
    std::thread a([&] { first = self->run({ 1000, 5 }, 1); });
    {
        std::unique_lock held(lock);
        // The second call may start only when the first is known to be inside its scan; otherwise
        // either could be the one that scans.
        changed.wait(held, [&] { return scans == 1; });
    }
    // Its first argument and its now differ from the running call's, yet it joins that call and
    // gets the same answer.
    std::thread b([&] { second = self->run({ 1500, 5 }, 2); });
    // Released any earlier, the first scan could end before the second call joined, and that call
    // would start a scan of its own.
    while (scanner.joiners() == 0)
        std::this_thread::yield();
    {
        // Set under the lock so the waiting scan cannot miss the change between its check and its
        // sleep.
        std::lock_guard held(lock);
        release = true;
    }
    changed.notify_all();
    // first and second are written by the threads, so they are read only after both joins.
    a.join();
    b.join();
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(first, second);
    // With no scan running, the same arguments lead to a new one, so a finished result is not
    // reused. release is still true, so this call does not block.
    EXPECT_EQ(scanner.run({ 1500, 5 }, 3)["nowMs"], 3);
    EXPECT_EQ(scans, 2);
}

} // namespace
} // namespace assistant
