#pragma once

#include "files/file_records.h"
#include "platform/sysinfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// A mounted disk volume: what dir_usage_volume answers from.
struct MountedDisk {
    std::string mount;
    std::string label;
    uint64_t total = 0;
    uint64_t available = 0;
};

// The system's disk list (the one the system monitor lists) with each
// disk's own label; the system's error text when it refuses the list.
tl::expected<std::vector<MountedDisk>, std::string> mounted_disks(
    const platform::SystemRoots& roots, const platform::VolumeSpaceReader& space = platform::volume_space);

// The volume holding `path` (an absolute path): the longest mount that is
// the path itself or a parent of it by whole components; the first on a tie.
// Nothing when one of `other_mounts` (no disk volumes) holds it more closely.
std::optional<DirUsageVolume> volume_for_path(
    const std::vector<MountedDisk>& disks, std::string_view path, const std::vector<std::string>& other_mounts = {});
// The command's body, over the machine's disks.
tl::expected<DirUsageVolume, std::string> dir_usage_volume(std::string_view path);

} // namespace files
