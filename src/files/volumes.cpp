#include "files/volumes.h"

#include "base/try.h"
#include "config/folders.h"
#include "files/dir_usage.h"

#include <fmt/format.h>

namespace files {

namespace {

bool holds(std::string_view mount, std::string_view path)
{
    if (path.substr(0, mount.size()) != mount)
        return false;
    if (path.size() == mount.size() || (!mount.empty() && mount.back() == '/'))
        return true;
    return path[mount.size()] == '/';
}

std::string trimmed(std::string_view text)
{
    auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(begin, end - begin + 1));
}

uint64_t used_bytes(uint64_t total, uint64_t available)
{
    return available > total ? 0 : total - available;
}

} // namespace

tl::expected<std::vector<MountedDisk>, std::string> mounted_disks(
    const platform::SystemRoots& roots, const platform::VolumeSpaceReader& space)
{
    std::string error;
    auto mounts = platform::read_mounts(roots, &error);
    if (!mounts)
        return tl::unexpected(std::move(error));
    std::vector<MountedDisk> disks;
    for (const auto& mount : *mounts) {
        auto figures = space(mount.mount);
        if (figures && figures->total > 0)
            disks.push_back({ mount.mount, mount.label, figures->total, figures->available });
    }
    return disks;
}

std::optional<DirUsageVolume> volume_for_path(
    const std::vector<MountedDisk>& disks, std::string_view path, const std::vector<std::string>& other_mounts)
{
    const MountedDisk* best = nullptr;
    for (const auto& disk : disks) {
        if (disk.total == 0 || !holds(disk.mount, path))
            continue;
        if (!best || disk.mount.size() > best->mount.size())
            best = &disk;
    }
    if (!best)
        return std::nullopt;
    // A share or a memory file system mounted deeper than the disk holds the path.
    for (const auto& mount : other_mounts) {
        if (mount.size() > best->mount.size() && holds(mount, path))
            return std::nullopt;
    }
    std::string name = trimmed(best->label).empty() ? best->mount : best->label;
    return DirUsageVolume { display_text(best->mount), display_text(name), best->total, best->available,
        used_bytes(best->total, best->available) };
}

tl::expected<DirUsageVolume, std::string> dir_usage_volume(std::string_view path)
{
    auto expanded = TRY(config::expand_home(path));
    auto roots = platform::system_roots();
    auto disks = TRY(mounted_disks(roots));
    auto volume = volume_for_path(disks, expanded, platform::read_other_mount_points(roots));
    if (!volume)
        return tl::unexpected(fmt::format("no encontré el volumen de «{}»", display_text(expanded)));
    return *volume;
}

} // namespace files
