#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace files {

struct FolderEntry {
    std::string path;
    std::string name;
    uint64_t size = 0;
    std::string extension;
    std::optional<uint64_t> modified_ms;
    bool operator==(const FolderEntry&) const = default;

    static constexpr base::Fields fields {
        "FolderEntry",
        base::field("path", &FolderEntry::path),
        base::field("name", &FolderEntry::name),
        base::field("size", &FolderEntry::size),
        base::field("extension", &FolderEntry::extension),
        base::field("modifiedMs", &FolderEntry::modified_ms),
    };
};

struct FolderListing {
    std::string folder;
    std::vector<FolderEntry> entries;
    uint64_t total = 0;
    bool truncated = false;
    bool operator==(const FolderListing&) const = default;

    static constexpr base::Fields fields {
        "FolderListing",
        base::field("folder", &FolderListing::folder),
        base::field("entries", &FolderListing::entries),
        base::field("total", &FolderListing::total),
        base::field("truncated", &FolderListing::truncated),
    };
};

constexpr size_t FOLDER_ENTRY_CAP = 20000;

// Trimmed, without leading dots, lower-cased; empty items dropped.
std::vector<std::string> normalize_extensions(const std::optional<std::vector<std::string>>& extensions);
// Absent: 50; then 0 → 1 and above 500 → 500.
size_t listing_limit(std::optional<uint64_t> limit);
// The files directly in `folder` (links and folders left out), newest first.
tl::expected<FolderListing, std::string> list_folder_entries(
    const std::string& folder, const std::vector<std::string>& filter, size_t limit, size_t entry_cap = FOLDER_ENTRY_CAP);
// The command's checks before the listing: trimmed, not empty, home expanded.
tl::expected<std::string, std::string> resolve_listing_path(std::string_view path);

// Documents, images, audio and video that open_document hands to the desktop.
bool is_openable_extension(std::string_view extension);
// The checks of open_document; answers the path to open.
tl::expected<std::string, std::string> openable_document(std::string_view path);

} // namespace files
