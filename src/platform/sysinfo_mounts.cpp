// The mounted volumes of mountinfo, their labels and their free space.
#include "platform/sysinfo.h"
#include "platform/sysinfo_readers.h"

#include <map>
#include <set>
#include <sys/statvfs.h>

namespace platform {

namespace fs = std::filesystem;
using namespace sysinfo_detail;

namespace {

// "\040" and the other octal escapes of mountinfo.
std::string unescape_mount(std::string_view text)
{
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 3 < text.size()) {
            auto code = parse_number<unsigned>(text.substr(at + 1, 3), 8);
            if (code && *code < 256) {
                out += static_cast<char>(*code);
                at += 3;
                continue;
            }
        }
        out += text[at];
    }
    return out;
}

// A link or a device node, its links followed as far as they lead.
fs::path resolved(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// "\x20" and friends in the names of udev's links.
std::string read_hex_escapes(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            unsigned value = 0;
            auto [end, failure] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
            if (failure == std::errc() && end == text.data() + i + 4) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The device each label of <dev>/disk/by-label leads to, with its label.
std::vector<std::pair<fs::path, std::string>> disk_labels(const fs::path& dev)
{
    std::vector<std::pair<fs::path, std::string>> labels;
    for (const auto& link : sorted_entries(dev / "disk" / "by-label"))
        labels.emplace_back(resolved(link), read_hex_escapes(link.filename().string()));
    return labels;
}

// `path` is `root` or lies under it, by whole components.
bool path_within(std::string_view path, std::string_view root)
{
    if (root == "/")
        return true;
    if (path.substr(0, root.size()) != root)
        return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

// The fields of one line of mountinfo that the mount readers use.
struct MountLine {
    std::string device;
    std::string root;
    std::string mount;
    std::string fs_type;
    std::string source;
};

std::vector<MountLine> mount_lines(std::string_view text)
{
    std::vector<MountLine> parsed;
    for (auto line : lines_of(text)) {
        auto words = split_blanks(line);
        auto separator = std::find(words.begin(), words.end(), std::string_view("-"));
        if (words.size() < 6 || separator == words.end() || separator + 2 >= words.end())
            continue;
        parsed.push_back({ std::string(words[2]), unescape_mount(words[3]), unescape_mount(words[4]), std::string(*(separator + 1)),
            unescape_mount(*(separator + 2)) });
    }
    return parsed;
}

// A file system of a block device; network shares, memory file systems and
// squashfs images are none.
bool is_disk_mount(const MountLine& line)
{
    return line.source.rfind("/dev/", 0) == 0 && line.fs_type != "squashfs";
}

} // namespace

std::optional<std::vector<MountEntry>> read_mounts(const SystemRoots& roots, std::string* error)
{
    auto text = read_text(roots.proc / "self" / "mountinfo");
    if (!text) {
        if (error)
            *error = "no se puede leer " + (roots.proc / "self" / "mountinfo").string();
        return std::nullopt;
    }
    auto labels = disk_labels(roots.dev);
    std::vector<MountEntry> mounts;
    std::map<std::string, std::vector<std::string>> roots_of_device;
    for (auto& line : mount_lines(*text)) {
        if (!is_disk_mount(line))
            continue;
        MountEntry entry;
        entry.mount = std::move(line.mount);
        entry.fs_type = std::move(line.fs_type);
        entry.source = std::move(line.source);
        const std::string& root = line.root;
        // A folder of a volume already listed, mounted again elsewhere.
        auto& listed = roots_of_device[line.device];
        bool inside_listed = std::any_of(listed.begin(), listed.end(), [&](const std::string& other) { return path_within(root, other); });
        if (root != "/" && inside_listed)
            continue;
        listed.push_back(root);
        auto block = roots.sys / "dev" / "block" / line.device;
        auto removable = read_number<int>(block / "removable");
        if (!removable)
            removable = read_number<int>(block / ".." / "removable");
        entry.removable = removable.value_or(0) == 1;
        auto node = resolved(roots.dev / entry.source.substr(5));
        for (const auto& [target, label] : labels) {
            if (target == node) {
                entry.label = label;
                break;
            }
        }
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<std::string> read_other_mount_points(const SystemRoots& roots)
{
    std::vector<std::string> points;
    auto text = read_text(roots.proc / "self" / "mountinfo");
    if (!text)
        return points;
    for (auto& line : mount_lines(*text)) {
        if (!is_disk_mount(line))
            points.push_back(std::move(line.mount));
    }
    return points;
}

std::optional<VolumeSpace> volume_space(const std::string& mount)
{
    struct statvfs figures { };
    if (::statvfs(mount.c_str(), &figures) != 0)
        return std::nullopt;
    return VolumeSpace { static_cast<uint64_t>(figures.f_blocks) * figures.f_frsize,
        static_cast<uint64_t>(figures.f_bavail) * figures.f_frsize };
}

} // namespace platform
