#include "files/volumes.h"

#include <gtest/gtest.h>

namespace files {
namespace {

TEST(Volumes, mountinfo_lines_keep_escaped_blanks_and_leave_out_what_is_no_disk)
{
    auto entries = parse_mountinfo("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                   "23 22 0:5 / /proc rw - proc proc rw\n"
                                   "24 22 8:2 / /mnt/my\\040disk rw - ext4 /dev/sda2 rw\n"
                                   "25 22 8:1 /var/lib/x /etc/hosts rw - ext4 /dev/sda1 rw\n"
                                   "26 22 0:30 / /run rw - tmpfs tmpfs rw\n"
                                   "broken line\n");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2].mount, "/mnt/my disk");
    EXPECT_EQ(entries[2].source, "/dev/sda2");
    std::vector<std::string> disks;
    for (const auto& entry : entries) {
        if (is_disk_volume(entry))
            disks.push_back(entry.mount);
    }
    EXPECT_EQ(disks, (std::vector<std::string> { "/", "/mnt/my disk" }));
}

TEST(Volumes, a_path_belongs_to_the_longest_mount_by_whole_components)
{
    std::vector<MountedDisk> disks {
        { "/", "", 1000, 400 },
        { "/home", "Data", 500, 100 },
        { "/home", "Again", 500, 100 },
        { "/empty", "", 0, 0 },
    };
    struct Case {
        std::string path;
        std::optional<std::string> mount;
        std::string name;
    };
    for (const auto& [path, mount, name] : {
             Case { "/home/me/x", "/home", "Data" },
             Case { "/home", "/home", "Data" },
             Case { "/homework", "/", "/" },
             Case { "/empty/x", "/", "/" },
             Case { "relative/x", std::nullopt, "" },
         }) {
        SCOPED_TRACE(path);
        auto volume = volume_for_path(disks, path);
        ASSERT_EQ(volume.has_value(), mount.has_value());
        if (volume) {
            EXPECT_EQ(volume->mount, *mount);
            EXPECT_EQ(volume->name, name);
        }
    }
    EXPECT_EQ(volume_for_path(disks, "/x")->used_bytes, 600u);
}

TEST(Volumes, the_list_names_volumes_by_label_and_mount)
{
    std::vector<MountedDisk> disks {
        { "/", "", 1000, 400 },
        { "/data/", "  Data ", 500, 600 },
        { "/data/", "  Data ", 500, 600 },
        { "/zero", "Zero", 0, 0 },
    };
    auto volumes = volume_list(disks);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].name, "/");
    EXPECT_EQ(volumes[1].name, "Data (/data)");
    EXPECT_EQ(volumes[1].mount, "/data/");
    EXPECT_EQ(volumes[1].used_bytes, 0u);
}

TEST(Volumes, the_machine_lists_the_volume_of_its_temporary_folder)
{
    auto volume = dir_usage_volume("/");
    if (!volume)
        GTEST_SKIP() << volume.error();
    EXPECT_GT(volume->total_bytes, 0u);
    EXPECT_EQ(dir_usage_volume("not/absolute").error(), "no encontré el volumen de «not/absolute»");
}

} // namespace
} // namespace files
