/*
 * Checks how a path is matched to a mounted volume and how the list of mounts is built. The
 * matching test uses a handwritten disk list, and the listing test reads a fixture tree with a
 * fixed space lookup, so neither depends on the machine's own disks. The last test asks the real
 * machine and skips when it has no volume to report for the root.
 */
#include "files/volumes.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace files {
namespace {

namespace fs = std::filesystem;

TEST(Volumes, a_path_belongs_to_the_longest_mount_by_whole_components)
{
    // The second /home and the zero-sized /empty must never be picked: the first of two equal
    // mounts wins, and /empty/x falls back to the root.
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
             // /homework begins with the letters of /home but is another component, so it belongs
             // to the root, whose empty label makes the name fall back to the mount.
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
    // Used is total less free: 1000 - 400 = 600.
    EXPECT_EQ(volume_for_path(disks, "/x")->used_bytes, 600u);
}

TEST(Volumes, disks_carry_their_labels_and_leave_out_empty_volumes)
{
    fs::path root = fs::path(TROVANE_SOURCE_DIR) / "tests" / "fixtures" / "sysmon" / "desktop";
    platform::SystemRoots roots { root / "proc", root / "sys", root / "dev" };
    auto space = [](const std::string& mount) -> std::optional<platform::VolumeSpace> {
        // Zero total space is what keeps /boot/efi out of the list expected below.
        if (mount == "/boot/efi")
            return platform::VolumeSpace { 0, 0 };
        return platform::VolumeSpace { 1000, 400 };
    };
    auto disks = mounted_disks(roots, space);
    ASSERT_TRUE(disks) << disks.error();
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& disk : *disks)
        seen.emplace_back(disk.mount, disk.label);
    EXPECT_EQ(seen,
        (std::vector<std::pair<std::string, std::string>> {
            { "/", "Debian" }, { "/media/USB Stick", "USB Stick" }, { "/home", "pool" }, { "/.snapshots", "pool" } }));
    EXPECT_EQ(volume_for_path(*disks, "/home/me")->name, "pool");

    auto refused = mounted_disks({ root / "nothing", root / "sys", root / "dev" }, space);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no se puede leer " + (root / "nothing" / "self" / "mountinfo").string());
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
