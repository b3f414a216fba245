#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace files {

// The file tools' command results.

struct DirUsageVolume {
    std::string mount;
    std::string name;
    uint64_t total_bytes = 0;
    uint64_t free_bytes = 0;
    uint64_t used_bytes = 0;
    bool operator==(const DirUsageVolume&) const = default;

    static constexpr base::Fields fields {
        "DirUsageVolume",
        base::field("mount", &DirUsageVolume::mount),
        base::field("name", &DirUsageVolume::name),
        base::field("totalBytes", &DirUsageVolume::total_bytes),
        base::field("freeBytes", &DirUsageVolume::free_bytes),
        base::field("usedBytes", &DirUsageVolume::used_bytes),
    };
};

// The state of one repository as the git scanner read it.
struct GitRepoStatus {
    std::string name;
    std::string path;
    std::optional<std::string> branch;
    bool detached = false;
    uint32_t dirty = 0;
    std::optional<uint32_t> ahead;
    std::optional<uint32_t> behind;
    bool has_upstream = false;
    std::optional<std::string> remote;
    std::optional<std::string> fetch_error;
    std::optional<std::string> error;
    bool operator==(const GitRepoStatus&) const = default;

    static constexpr base::Fields fields {
        "GitRepoStatus",
        base::field("name", &GitRepoStatus::name),
        base::field("path", &GitRepoStatus::path),
        base::field("branch", &GitRepoStatus::branch),
        base::field("detached", &GitRepoStatus::detached),
        base::field("dirty", &GitRepoStatus::dirty),
        base::field("ahead", &GitRepoStatus::ahead),
        base::field("behind", &GitRepoStatus::behind),
        base::field("hasUpstream", &GitRepoStatus::has_upstream),
        base::field("remote", &GitRepoStatus::remote),
        base::field("fetchError", &GitRepoStatus::fetch_error),
        base::field("error", &GitRepoStatus::error),
    };
};

struct GitRootResult {
    std::string path;
    std::string name;
    std::vector<GitRepoStatus> repos;
    std::optional<std::string> error;
    bool operator==(const GitRootResult&) const = default;

    static constexpr base::Fields fields {
        "GitRootResult",
        base::field("path", &GitRootResult::path),
        base::field("name", &GitRootResult::name),
        base::field("repos", &GitRootResult::repos),
        base::field("error", &GitRootResult::error),
    };
};

} // namespace files
