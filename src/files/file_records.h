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

struct GitRootResult {
    std::string path;
    std::string name;
    // FIXME: the git scanner's repository record replaces the plain JSON.
    std::vector<base::Json> repos;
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
