#pragma once

#include "files/file_records.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace files {

// Bumped by every git scan; a scan whose generation is no longer current stops.
extern std::atomic<uint64_t> GIT_SCAN_GEN;

// A ".git" folder or file directly inside `folder` (links followed).
bool is_git_repo(const std::string& folder);

// The configuration every git command is given on top of the repository's:
// nothing the repository configures is run (hooks, fsmonitor, credential
// helpers, ssh commands, proxies, alternate-refs commands), and only the
// file, ssh, git, http and https transports are allowed.
std::vector<std::pair<std::string, std::string>> git_safety_configuration();
// The environment changes of every git command: no prompts, no ask-pass
// programs or proxy commands, a protocol allow-list, no inherited repository
// location, and the safety configuration followed by `extra`.
std::vector<std::pair<std::string, std::optional<std::string>>> git_environment(
    const std::vector<std::pair<std::string, std::string>>& extra);

// A remote address with any credentials taken out:
// "https://user:token@host/x" → "https://host/x".
std::string without_credentials(std::string_view text);

// "12\t3" → {12, 3}; a missing or malformed word gives none.
std::optional<uint32_t> read_count(std::string_view word);

// The driver names of `git config -z --name-only --get-regexp '^filter\.'`,
// as bytes: a name may hold "=", dots or bytes that are not UTF-8.
std::set<std::string> listed_filter_drivers(std::string_view listed);
// `git rev-list --left-right --count` output, "3\t1" → {3, 1}.
std::pair<std::optional<uint32_t>, std::optional<uint32_t>> read_left_right_counts(std::string_view text);

// The trimmed output of one git command in `folder`, or none when it could
// not start or failed.
std::optional<std::string> run_git(const std::string& folder, const std::vector<std::string>& arguments);
GitRepoStatus git_repo_status(const std::string& folder, bool fetch);

tl::expected<std::vector<GitRootResult>, std::string> git_scan_roots(const std::vector<std::string>& roots, bool fetch);

} // namespace files
