#pragma once

#include "host/json.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace assistant {

// Limits of one scan of the coding assistant's usage logs.
inline constexpr size_t USAGE_MAX_FILES_LISTED = 50'000;
inline constexpr size_t USAGE_MAX_FILES_READ = 4'000;
inline constexpr uint64_t USAGE_MAX_BYTES = 402'653'184;
inline constexpr size_t USAGE_MAX_LINE = 1'048'576;
inline constexpr int64_t USAGE_WEEK_MS = 604'800'000;
inline constexpr int64_t USAGE_BLOCK_MS = 18'000'000;

// The environment the log roots come from; nothing for an unset variable.
struct UsageEnvironment {
    std::optional<std::string> claude_config_dir;
    std::optional<std::string> home;
    std::optional<std::string> xdg_config_home;
};

UsageEnvironment usage_environment();

// "CLAUDE_CONFIG_DIR"'s comma-separated folders, each with "projects";
// else "~/.claude/projects" and the XDG config folder's "claude/projects".
std::vector<std::filesystem::path> usage_roots(const UsageEnvironment& environment);

int64_t days_from_civil(int64_t year, int64_t month, int64_t day);
std::optional<int64_t> parse_usage_timestamp(std::string_view text);

struct UsageFile {
    std::filesystem::path path;
    int64_t modified_ms = 0;
};

// Appends the ".jsonl" files of the folder's sub-tree modified at or after
// `since_ms`, depth first; links are never followed.
void list_usage_files(const std::filesystem::path& folder, int64_t since_ms, std::vector<UsageFile>& list);

struct UsageArgs {
    std::optional<int64_t> since_ms;
    std::optional<int64_t> day_start_ms;
};

// The whole scan: collection and totals, as the command's answer.
host::Json scan_usage_logs(const UsageArgs& args, int64_t now_ms, const std::vector<std::filesystem::path>& roots);

// Runs scans so that a second call while one runs with the same arguments
// (start of the period within a minute) waits for that scan's answer.
class UsageScanner {
public:
    using Scan = std::function<host::Json(const UsageArgs&, int64_t now_ms)>;
    explicit UsageScanner(Scan scan);
    host::Json run(const UsageArgs& args, int64_t now_ms);
    // Calls waiting for the running scan's answer.
    size_t joiners() const;

private:
    struct Running;
    Scan m_scan;
    mutable std::mutex m_lock;
    size_t m_joiners = 0;
    std::shared_ptr<Running> m_running;
};

} // namespace assistant
