// Kept as one file because the usage logs' discovery, line reader and totals share the
// scan's private records and its one pass over each file.

#include "assistant/usage_scan.h"

#include "base/json_text.h"
#include "base/unicode.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace assistant {

namespace fs = std::filesystem;
using host::Json;

namespace {

// Keeps an unset variable (no value) apart from one set to an empty string.
std::optional<std::string> usage_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool usable_text(const std::optional<std::string>& value)
{
    return value && base::is_valid_utf8(*value);
}

// A two-character field: digits, a sign in place of the first digit allowed.
std::optional<int64_t> signed_field(std::string_view text)
{
    // Callers pass slices of two or four characters, so the value cannot overflow. "+5" gives 5
    // and "-5" gives -5, while a lone sign or any other character gives no value; range checks are
    // left to the caller.
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    size_t start = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Rounds toward minus infinity where C++ division rounds toward zero: -1 by 400 gives quotient 0
// and remainder -1, the signs differ, and the result is -1. Times before 1970 depend on this. The
// unit must not be zero.
int64_t floor_div(int64_t value, int64_t unit)
{
    int64_t quotient = value / unit;
    if ((value % unit != 0) && ((value < 0) != (unit < 0)))
        --quotient;
    return quotient;
}

struct UsageEntry {
    std::string model;
    // Identifies the message for duplicate removal; an entry without a key is always kept.
    std::optional<std::string> key;
    // Milliseconds since 1970 in UTC, as parse_usage_timestamp returns them.
    int64_t timestamp = 0;
    uint64_t input = 0;
    uint64_t output = 0;
    uint64_t cache_creation = 0;
    uint64_t cache_read = 0;
    uint64_t total = 0;
};

struct UsageTotals {
    uint64_t input = 0;
    uint64_t output = 0;
    uint64_t cache_creation = 0;
    uint64_t cache_read = 0;
    uint64_t total = 0;
    uint64_t messages = 0;

    void add(const UsageEntry& entry)
    {
        input += entry.input;
        output += entry.output;
        cache_creation += entry.cache_creation;
        cache_read += entry.cache_read;
        total += entry.total;
        messages += 1;
    }

    void write(Json& out) const
    {
        out["inputTokens"] = input;
        out["outputTokens"] = output;
        out["cacheCreationInputTokens"] = cache_creation;
        out["cacheReadInputTokens"] = cache_read;
        out["totalTokens"] = total;
        out["messages"] = messages;
    }
};

// Every entry goes into both the overall totals and its model's row, so the rows add up to the
// totals.
struct UsageAccumulator {
    UsageTotals totals;
    std::unordered_map<std::string, UsageTotals> models;

    void add(const UsageEntry& entry)
    {
        totals.add(entry);
        models[entry.model].add(entry);
    }

    // The totals, then "byModel": largest total first, ties by name.
    void finish(Json& out) const
    {
        totals.write(out);
        std::vector<std::pair<std::string, UsageTotals>> rows(models.begin(), models.end());
        // The map has no defined order. Model names are unique in it, so comparing total and then
        // name gives the same output for the same entries.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            if (a.second.total != b.second.total)
                return a.second.total > b.second.total;
            return a.first < b.first;
        });
        Json by_model = Json::array();
        for (const auto& row : rows) {
            Json item = Json::object();
            item["model"] = row.first;
            row.second.write(item);
            by_model.push_back(std::move(item));
        }
        out["byModel"] = std::move(by_model);
    }
};

Json finish_period(const UsageAccumulator& accumulator)
{
    Json out = Json::object();
    accumulator.finish(out);
    return out;
}

// A usage count: a non-negative integer, else 0.
uint64_t token_count(const Json& usage, const char* name)
{
    auto found = usage.find(name);
    if (found == usage.end())
        return 0;
    // Unsigned values are read first, so a count above the signed 64-bit range is not forced
    // through int64_t. A fractional number such as 12.0 is not an integer and falls through to 0.
    if (found->is_number_unsigned())
        return found->get<uint64_t>();
    if (found->is_number_integer()) {
        auto value = found->get<int64_t>();
        return value < 0 ? 0 : static_cast<uint64_t>(value);
    }
    return 0;
}

std::optional<std::string> text_member(const Json& value, const char* name)
{
    if (!value.is_object())
        return std::nullopt;
    auto found = value.find(name);
    if (found == value.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Most log lines are ASCII: eight bytes at a time up to the first byte
// above 0x7f, then the full check from there.
bool usage_line_is_utf8(std::string_view line)
{
    size_t at = 0;
    for (; at + 8 <= line.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, line.data() + at, 8);
        // The mask tests the top bit of all eight bytes at once. On a hit the byte loop finds the
        // exact place: with the first such byte at 13, the word at 0 passes, the word at 8 stops
        // the loop, and the full check starts at 13. Only ASCII lies before that point, so no
        // character is cut in two.
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (at < line.size() && static_cast<unsigned char>(line[at]) < 0x80)
        ++at;
    return at == line.size() || base::is_valid_utf8(line.substr(at));
}

bool contains(std::string_view line, std::string_view word)
{
    return ::memmem(line.data(), line.size(), word.data(), word.size()) != nullptr;
}

// Passed means the line is not about usage and goes uncounted; Skipped means it looked like usage
// but gave no entry, and is counted. The entry passed to read_usage_line is complete only with
// Entry.
enum class LineVerdict { Passed, Skipped, Entry };

LineVerdict read_usage_line(std::string_view line, UsageEntry& entry)
{
    // A plain text search spares most lines the JSON parse. It can match words elsewhere in the
    // line, so the type and the usage object are still checked after parsing.
    if (!contains(line, "\"usage\"") || !contains(line, "\"assistant\""))
        return LineVerdict::Passed;
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == '\t'))
        --end;
    // A parse failure becomes null, which the object test below turns into Skipped.
    Json value = base::read_json(line.substr(0, end), { .byte_order_mark = false }).value_or(nullptr);
    if (!value.is_object())
        return LineVerdict::Skipped;
    if (text_member(value, "type") != std::optional<std::string>("assistant"))
        return LineVerdict::Skipped;
    auto message = value.find("message");
    if (message == value.end())
        return LineVerdict::Skipped;
    if (!message->is_object())
        return LineVerdict::Skipped;
    auto usage = message->find("usage");
    if (usage == message->end() || !usage->is_object())
        return LineVerdict::Skipped;
    entry.input = token_count(*usage, "input_tokens");
    entry.output = token_count(*usage, "output_tokens");
    entry.cache_creation = token_count(*usage, "cache_creation_input_tokens");
    entry.cache_read = token_count(*usage, "cache_read_input_tokens");
    entry.total = entry.input + entry.output + entry.cache_creation + entry.cache_read;
    if (entry.input == 0 && entry.output == 0 && entry.cache_creation == 0 && entry.cache_read == 0)
        return LineVerdict::Skipped;
    auto stamp = text_member(value, "timestamp");
    auto timestamp = stamp ? parse_usage_timestamp(*stamp) : std::nullopt;
    if (!timestamp)
        return LineVerdict::Skipped;
    entry.timestamp = *timestamp;
    entry.model = text_member(*message, "model").value_or("unknown");
    auto id = text_member(*message, "id");
    auto request = text_member(value, "requestId");
    // The \x01 byte marks which part is which: the text "a" gives "a\x01" as an id alone but
    // "\x01a" as a request alone, so the two do not count as duplicates of each other.
    if (id && request)
        entry.key = *id + '\x01' + *request;
    else if (id)
        entry.key = *id + '\x01';
    else if (request)
        entry.key = '\x01' + *request;
    else
        entry.key.reset();
    return LineVerdict::Entry;
}

// State carried across all files of one scan. Because seen spans files, a message repeated in a
// later file is dropped, and the copy read first wins.
struct Collection {
    uint64_t files_scanned = 0;
    uint64_t bytes_read = 0;
    uint64_t skipped_lines = 0;
    bool truncated = false;
    std::vector<UsageEntry> entries;
    std::unordered_set<std::string> seen;
    // Ends the whole scan, whereas truncated only reports that something was left out and is also
    // set when the file list is cut.
    bool stopped = false;

    // One line of n bytes, line end included; `kept` holds it unless longer than the limit.
    // False ends the file (an invalid line or the byte limit).
    bool take_line(std::string_view kept, uint64_t length)
    {
        bool file_goes_on = true;
        // The length is tested first because kept is empty for an over-long line. Such a line
        // costs only itself, while invalid UTF-8 gives up the rest of the file; later files are
        // still read.
        if (length > USAGE_MAX_LINE) {
            ++skipped_lines;
        } else if (!usage_line_is_utf8(kept)) {
            ++skipped_lines;
            file_goes_on = false;
        } else {
            UsageEntry entry;
            switch (read_usage_line(kept, entry)) {
            case LineVerdict::Passed:
                break;
            case LineVerdict::Skipped:
                ++skipped_lines;
                break;
            case LineVerdict::Entry:
                // A duplicate is dropped silently: it is neither an entry nor a skipped line.
                if (!entry.key || seen.insert(*entry.key).second)
                    entries.push_back(std::move(entry));
                break;
            }
        }
        // Bytes count whatever became of the line. The limit is tested after the line is handled,
        // so that line's entry is kept and the total may pass the limit by part of a line.
        bytes_read += length;
        if (bytes_read >= USAGE_MAX_BYTES) {
            truncated = true;
            stopped = true;
            return false;
        }
        return file_goes_on;
    }

    // Line by line through an 8,192-byte buffer; a line over the limit is
    // counted but not held.
    void read_file(const fs::path& path)
    {
        // The "e" flag closes the descriptor on exec. A file that cannot be opened is left out of
        // files_scanned.
        std::FILE* file = std::fopen(path.c_str(), "rbe");
        if (!file)
            return;
        ++files_scanned;
        char buffer[8192];
        std::string line;
        uint64_t length = 0;
        bool going = true;
        while (going) {
            size_t got = std::fread(buffer, 1, sizeof buffer, file);
            if (got == 0) {
                // A read error drops the unfinished line and counts it as one skipped line. At a
                // normal end of file, a last line without a line break is still taken.
                if (std::ferror(file))
                    ++skipped_lines;
                else if (length > 0)
                    take_line(line, length);
                break;
            }
            size_t at = 0;
            while (at < got) {
                const char* newline = static_cast<const char*>(std::memchr(buffer + at, '\n', got - at));
                size_t piece = newline ? static_cast<size_t>(newline - (buffer + at)) + 1 : got - at;
                // Length keeps growing after the text is dropped, so each later piece of the same
                // line fails this test too and the line stays empty. With a limit of 10 and pieces
                // of 8, 5 and 1 bytes, the text is dropped at 13 and take_line sees length 14.
                if (length + piece <= USAGE_MAX_LINE)
                    line.append(buffer + at, piece);
                else
                    line.clear();
                length += piece;
                at += piece;
                if (newline) {
                    going = take_line(line, length);
                    line.clear();
                    length = 0;
                    if (!going)
                        break;
                }
            }
        }
        std::fclose(file);
    }
};

// Gives the same fields as a full scan, with zero counts and a null block, so readers of the
// answer need no second shape.
Json unavailable_scan(int64_t now, int64_t since, int64_t day_start)
{
    Json out = Json::object();
    out["available"] = false;
    out["roots"] = Json::array();
    out["filesScanned"] = 0;
    out["bytesRead"] = 0;
    out["entries"] = 0;
    out["skippedLines"] = 0;
    out["truncated"] = false;
    out["nowMs"] = now;
    out["sinceMs"] = since;
    out["dayStartMs"] = day_start;
    UsageAccumulator empty;
    out["today"] = finish_period(empty);
    out["last5h"] = finish_period(empty);
    out["last7d"] = finish_period(empty);
    out["activeBlock"] = nullptr;
    return out;
}

} // namespace

UsageEnvironment usage_environment()
{
    return { usage_variable("CLAUDE_CONFIG_DIR"), usage_variable("HOME"), usage_variable("XDG_CONFIG_HOME") };
}

// Only builds candidate paths; scan_usage_logs drops those that are not folders. A config variable
// that names at least one folder replaces the home locations entirely: "/a, /b," gives /a/projects
// and /b/projects. If it holds only blanks and commas, the home locations are used.
std::vector<fs::path> usage_roots(const UsageEnvironment& environment)
{
    std::vector<fs::path> roots;
    if (usable_text(environment.claude_config_dir)) {
        std::string_view rest = *environment.claude_config_dir;
        while (true) {
            size_t comma = rest.find(',');
            auto piece = base::trim_white_space(rest.substr(0, comma));
            if (!piece.empty())
                roots.push_back(fs::path(std::string(piece)) / "projects");
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        if (!roots.empty())
            return roots;
    }
    // A relative home would be read from the working folder.
    if (!usable_text(environment.home) || !fs::path(*environment.home).is_absolute())
        return roots;
    fs::path home(*environment.home);
    roots.push_back(home / ".claude" / "projects");
    if (usable_text(environment.xdg_config_home) && fs::path(*environment.xdg_config_home).is_absolute())
        roots.push_back(fs::path(*environment.xdg_config_home) / "claude" / "projects");
    else
        roots.push_back(home / ".config" / "claude" / "projects");
    return roots;
}

// Returns days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which
// puts the leap day last, and grouped into 400-year eras of 146,097 days. For 1970-01-01: y is
// 1969, era 4, yoe 369, doy 306 and doe 135,080, so 584,388 + 135,080 - 719,468 is 0.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day)
{
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

std::optional<int64_t> parse_usage_timestamp(std::string_view text)
{
    // The size test comes first because the fixed positions up to 18 are read without further
    // checks.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' '))
        return std::nullopt;
    if (text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto year = signed_field(text.substr(0, 4));
    auto month = signed_field(text.substr(5, 2));
    auto day = signed_field(text.substr(8, 2));
    auto hour = signed_field(text.substr(11, 2));
    auto minute = signed_field(text.substr(14, 2));
    auto second = signed_field(text.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // Second 60 is let through for leap seconds and lands on the first second of the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || *second < 0
        || *second > 60)
        return std::nullopt;
    size_t at = 19;
    int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits after the third are dropped, not rounded, and short fractions are padded
            // below: ".5" gives 500 and ".1239" gives 123.
            if (digits < 3)
                millis = millis * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0)
            return std::nullopt;
        for (size_t i = digits; i < 3; ++i)
            millis *= 10;
    }
    std::string_view zone = text.substr(at);
    int64_t offset = 0;
    // A time without a zone is taken as UTC.
    if (zone.empty() || zone == "Z" || zone == "z") {
        offset = 0;
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() >= 5) {
        auto zone_hours = signed_field(zone.substr(1, 2));
        std::optional<int64_t> zone_minutes;
        // Both "+05:30" and "+0530" are read, each giving 19,800 seconds. The colon form needs a
        // sixth character before its minutes can be sliced.
        if (zone[3] == ':') {
            if (zone.size() < 6)
                return std::nullopt;
            zone_minutes = signed_field(zone.substr(4, 2));
        } else {
            zone_minutes = signed_field(zone.substr(3, 2));
        }
        if (!zone_hours || !zone_minutes)
            return std::nullopt;
        offset = (*zone_hours * 60 + *zone_minutes) * 60;
        if (zone[0] == '-')
            offset = -offset;
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 1970-01-01T02:00:00.5+02:00 gives 7,200 - 7,200 = 0
    // seconds, then 500 ms.
    int64_t seconds = days_from_civil(*year, *month, *day) * 86'400 + *hour * 3'600 + *minute * 60 + *second - offset;
    return seconds * 1'000 + millis;
}

// Walks the folder tree and appends to a list shared by all levels and roots, so the listing limit
// holds for the whole scan. A folder that cannot be opened is passed over without stopping its
// siblings.
void list_usage_files(const fs::path& folder, int64_t since_ms, std::vector<UsageFile>& list)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        if (list.size() >= USAGE_MAX_FILES_LISTED)
            return;
        const fs::path& path = it->path();
        struct stat info { };
        // lstat describes the link itself, so links to files and folders are both left out and a
        // link cycle cannot trap the recursion.
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode))
            continue;
        if (S_ISDIR(info.st_mode)) {
            list_usage_files(path, since_ms, list);
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        std::string name = path.filename().string();
        // A file named just ".jsonl" has its only dot at position 0 and is not taken.
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "jsonl")
            continue;
        int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000 + info.st_mtim.tv_nsec / 1'000'000;
        if (modified < 0)
            modified = 0;
        if (modified >= since_ms)
            list.push_back({ path, modified });
    }
}

Json scan_usage_logs(const UsageArgs& args, int64_t now, const std::vector<fs::path>& roots)
{
    if (now < 0)
        now = 0;
    // This bound selects files by modification time, not entries: an older entry in a recently
    // changed file is still read and counted in "entries".
    int64_t since = args.since_ms.value_or(now - USAGE_WEEK_MS);
    // Without a given day start, the day begins at midnight UTC: now = 90,000,000 gives
    // 86,400,000. A local midnight has to come from the caller.
    int64_t day_start = args.day_start_ms.value_or(floor_div(now, 86'400'000) * 86'400'000);
    int64_t week_start = now - USAGE_WEEK_MS;

    std::vector<fs::path> existing;
    for (const auto& root : roots) {
        std::error_code error;
        if (fs::is_directory(root, error))
            existing.push_back(root);
    }
    if (existing.empty())
        return unavailable_scan(now, since, day_start);

    std::vector<UsageFile> files;
    for (const auto& root : existing)
        list_usage_files(root, since, files);
    // Newest files first, so the file and byte limits cut off the oldest logs.
    std::stable_sort(files.begin(), files.end(), [](const UsageFile& a, const UsageFile& b) { return a.modified_ms > b.modified_ms; });
    Collection collection;
    if (files.size() > USAGE_MAX_FILES_READ) {
        collection.truncated = true;
        files.resize(USAGE_MAX_FILES_READ);
    }
    for (const auto& file : files) {
        if (collection.bytes_read >= USAGE_MAX_BYTES) {
            collection.truncated = true;
            break;
        }
        collection.read_file(file.path);
        if (collection.stopped)
            break;
    }

    auto& entries = collection.entries;
    // The block search below needs entries in time order, because it compares each one only with
    // the block opened last.
    std::stable_sort(entries.begin(), entries.end(), [](const UsageEntry& a, const UsageEntry& b) { return a.timestamp < b.timestamp; });
    UsageAccumulator today, last5h, last7d;
    // The three periods overlap, so one entry can count in all of them.
    for (const auto& entry : entries) {
        if (day_start <= entry.timestamp && entry.timestamp <= now)
            today.add(entry);
        if (entry.timestamp >= now - USAGE_BLOCK_MS)
            last5h.add(entry);
        if (entry.timestamp >= week_start)
            last7d.add(entry);
    }
    // Five-hour blocks from the whole hour of their first entry; only the last can be open.
    size_t block_first = 0;
    int64_t block_start = 0;
    int64_t last_activity = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        int64_t ts = entries[i].timestamp;
        // The first entry always opens a block, since block_start holds no real time yet. An entry
        // at 10:20 opens the block from 10:00 to 15:00; one at 14:59 joins it, and one at 15:00
        // opens the next.
        if (i > 0 && ts < block_start + USAGE_BLOCK_MS) {
            last_activity = ts;
            continue;
        }
        block_first = i;
        block_start = floor_div(ts, 3'600'000) * 3'600'000;
        last_activity = ts;
    }
    Json active = nullptr;
    // Everything from block_first to the end belongs to the last block. If that block is already
    // over, activeBlock stays null.
    if (!entries.empty() && now < block_start + USAGE_BLOCK_MS) {
        UsageAccumulator block;
        for (size_t i = block_first; i < entries.size(); ++i)
            block.add(entries[i]);
        active = Json::object();
        active["startMs"] = block_start;
        active["endMs"] = block_start + USAGE_BLOCK_MS;
        active["lastActivityMs"] = last_activity;
        block.finish(active);
    }

    Json out = Json::object();
    out["available"] = true;
    Json root_texts = Json::array();
    // Path bytes need not be UTF-8, so they are decoded with replacement before they go into the
    // JSON answer.
    for (const auto& root : existing)
        root_texts.push_back(base::decode_utf8_lossy(root.string()));
    out["roots"] = std::move(root_texts);
    out["filesScanned"] = collection.files_scanned;
    out["bytesRead"] = collection.bytes_read;
    out["entries"] = static_cast<uint64_t>(entries.size());
    out["skippedLines"] = collection.skipped_lines;
    out["truncated"] = collection.truncated;
    out["nowMs"] = now;
    out["sinceMs"] = since;
    out["dayStartMs"] = day_start;
    out["today"] = finish_period(today);
    out["last5h"] = finish_period(last5h);
    out["last7d"] = finish_period(last7d);
    out["activeBlock"] = std::move(active);
    return out;
}

// Shared by the caller that scans and those waiting on it, with done and answer guarded by m_lock.
// Each holds a shared_ptr, so it outlives the reset of m_running.
struct UsageScanner::Running {
    UsageArgs args;
    bool done = false;
    Json answer;
    std::condition_variable finished;
};

// The function given here is called without the lock, and calls that do not join each other can
// run it at the same time, so it must allow that.
UsageScanner::UsageScanner(Scan scan)
    : m_scan(std::move(scan))
{
}

namespace {

bool joins(const UsageArgs& running, const UsageArgs& next)
{
    if (running.day_start_ms != next.day_start_ms || running.since_ms.has_value() != next.since_ms.has_value())
        return false;
    if (!running.since_ms)
        return true;
    // Start times less than a minute apart share a scan: a gap of 59,999 ms joins, 60,000 does
    // not. The day start must match exactly, because it decides what counts as today.
    int64_t gap = *running.since_ms - *next.since_ms;
    return gap > -60'000 && gap < 60'000;
}

} // namespace

// Lets a call with matching arguments wait for a scan already under way instead of reading the
// logs again. A joiner gets the first caller's answer, computed with that caller's now_ms and
// since_ms.
Json UsageScanner::run(const UsageArgs& args, int64_t now_ms)
{
    std::shared_ptr<Running> running;
    {
        std::unique_lock lock(m_lock);
        if (m_running && joins(m_running->args, args)) {
            running = m_running;
            ++m_joiners;
            // Waiting releases m_lock, so the scanning caller can take it to store the answer; the
            // predicate covers spurious wakeups.
            running->finished.wait(lock, [&running] { return running->done; });
            --m_joiners;
            return running->answer;
        }
        running = std::make_shared<Running>();
        running->args = args;
        m_running = running;
    }
    // Runs with the lock released, so that other callers can join or start their own scan
    // meanwhile.
    Json answer = m_scan(args, now_ms);
    std::lock_guard lock(m_lock);
    running->answer = answer;
    running->done = true;
    // A call that could not join may have put its own scan in m_running by now; that one must stay
    // for others to join.
    if (m_running == running)
        m_running.reset();
    running->finished.notify_all();
    return answer;
}

size_t UsageScanner::joiners() const
{
    std::lock_guard lock(m_lock);
    return m_joiners;
}

} // namespace assistant
