#include "files/volumes.h"

#include "config/folders.h"
#include "files/dir_usage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>

namespace files {

namespace {

// "\040" and friends: mountinfo writes blanks, tabs, newlines and "\" as octal.
std::string read_octal_escapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            auto digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// "\x20" in the names of /dev/disk/by-label.
std::string read_hex_escapes(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            char digits[3] = { text[i + 2], text[i + 3], 0 };
            char* end = nullptr;
            long value = std::strtol(digits, &end, 16);
            if (end == digits + 2) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<std::string_view> split_blanks(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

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

std::vector<MountEntry> parse_mountinfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto fields = split_blanks(text.substr(start, end - start));
        start = end + 1;
        auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (fields.size() < 5 || separator == fields.end() || fields.end() - separator < 3)
            continue;
        entries.push_back(
            { read_octal_escapes(fields[3]), read_octal_escapes(fields[4]), std::string(separator[1]), read_octal_escapes(separator[2]) });
    }
    return entries;
}

bool is_disk_volume(const MountEntry& entry)
{
    static constexpr std::array<std::string_view, 35> NOT_DISKS
        = { "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs", "securityfs",
              "pstore", "bpf", "autofs", "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "efivarfs", "nsfs", "squashfs", "rpc_pipefs",
              "nfs", "nfs4", "cifs", "smb3", "smbfs", "iso9660", "udf", "fuse.sshfs", "fuse.gvfsd-fuse", "fuse.portal", "9p", "selinuxfs" };
    if (entry.root != "/")
        return false;
    return std::find(NOT_DISKS.begin(), NOT_DISKS.end(), entry.fs_type) == NOT_DISKS.end();
}

std::vector<MountedDisk> list_disks()
{
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::pair<std::string, std::string>> labels;
    std::error_code error;
    for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
        auto target = std::filesystem::canonical(link.path(), error);
        if (!error)
            labels.emplace_back(target.string(), read_hex_escapes(link.path().filename().string()));
    }
    std::vector<MountedDisk> disks;
    for (const auto& entry : parse_mountinfo(text.str())) {
        if (!is_disk_volume(entry))
            continue;
        struct statvfs volume;
        if (::statvfs(entry.mount.c_str(), &volume) != 0)
            continue;
        MountedDisk disk;
        disk.mount = entry.mount;
        disk.total = static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize;
        disk.available = static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize;
        if (disk.total == 0)
            continue;
        auto source = std::filesystem::weakly_canonical(entry.source, error);
        for (const auto& [device, label] : labels) {
            if (!error && device == source.string())
                disk.label = label;
        }
        disks.push_back(std::move(disk));
    }
    return disks;
}

std::optional<DirUsageVolume> volume_for_path(const std::vector<MountedDisk>& disks, std::string_view path)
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
    std::string name = trimmed(best->label).empty() ? best->mount : best->label;
    return DirUsageVolume { display_text(best->mount), display_text(name), best->total, best->available,
        used_bytes(best->total, best->available) };
}

std::vector<DirUsageVolume> volume_list(const std::vector<MountedDisk>& disks)
{
    std::vector<DirUsageVolume> volumes;
    for (const auto& disk : disks) {
        if (disk.total == 0)
            continue;
        std::string shortened = disk.mount;
        while (!shortened.empty() && shortened.back() == '/')
            shortened.pop_back();
        if (shortened.empty())
            shortened = disk.mount;
        auto label = trimmed(disk.label);
        std::string name = label.empty() ? shortened : fmt::format("{} ({})", label, shortened);
        DirUsageVolume volume { display_text(disk.mount), display_text(name), disk.total, disk.available,
            used_bytes(disk.total, disk.available) };
        bool repeated = std::any_of(volumes.begin(), volumes.end(), [&](const DirUsageVolume& seen) {
            return seen.name == volume.name && seen.total_bytes == volume.total_bytes && seen.free_bytes == volume.free_bytes;
        });
        if (!repeated)
            volumes.push_back(std::move(volume));
    }
    return volumes;
}

tl::expected<DirUsageVolume, std::string> dir_usage_volume(std::string_view path)
{
    auto expanded = TRY(config::expand_home(path));
    auto volume = volume_for_path(list_disks(), expanded);
    if (!volume)
        return tl::unexpected(fmt::format("no encontré el volumen de «{}»", display_text(expanded)));
    return *volume;
}

std::vector<DirUsageVolume> dir_usage_volumes()
{
    return volume_list(list_disks());
}

} // namespace files
