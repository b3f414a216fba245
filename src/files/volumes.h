#pragma once

#include "files/file_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// One line of /proc/self/mountinfo, the escapes ("\040") read back.
struct MountEntry {
    std::string root;
    std::string mount;
    std::string fs_type;
    std::string source;
};

std::vector<MountEntry> parse_mountinfo(std::string_view text);

// A mounted disk volume: what the volume commands answer from.
struct MountedDisk {
    std::string mount;
    std::string label;
    uint64_t total = 0;
    uint64_t available = 0;
};

// Disk volumes only: no kernel, memory, network or optical file systems,
// no bind mounts of a folder, none of zero size.
bool is_disk_volume(const MountEntry& entry);
// The mounted disks, read afresh: mountinfo, statvfs and the labels of /dev/disk/by-label.
std::vector<MountedDisk> list_disks();

// The volume holding `path` (an absolute path): the longest mount that is
// the path itself or a parent of it by whole components; the first on a tie.
std::optional<DirUsageVolume> volume_for_path(const std::vector<MountedDisk>& disks, std::string_view path);
// The list: "<label> (<mount>)" or the mount alone, repeated volumes dropped.
std::vector<DirUsageVolume> volume_list(const std::vector<MountedDisk>& disks);

// The commands' bodies.
tl::expected<DirUsageVolume, std::string> dir_usage_volume(std::string_view path);
std::vector<DirUsageVolume> dir_usage_volumes();

} // namespace files
