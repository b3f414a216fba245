#include "../shell/test_folders.h"
#include "../support/kill_loop.h"
#include "config/json_value.h"
#include "platform/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using shell_test::read_file;
using shell_test::TempFolder;
using shell_test::write_file;

std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileAtomic, replaces_the_destination_and_leaves_no_sibling)
{
    TempFolder folder;
    fs::path path = folder.path() / "device.json";
    write_file(path, "old contents that are longer than the new ones");

    ASSERT_TRUE(platform::write_file_atomic(path, "{\"data\":{}}"));

    EXPECT_EQ(read_file(path), "{\"data\":{}}");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string> { "device.json" });
}

TEST(WriteFileAtomic, failures_answer_the_reason_and_leave_nothing_behind)
{
    TempFolder folder;
    struct Case {
        const char* name;
        fs::path destination;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "missing folder", folder.path() / "missing" / "state.json", "No such file or directory" },
        { "no file name", folder.path() / "", "destination has no file name" },
        { "destination is a folder", folder.path() / "taken", "Is a directory" },
    };
    fs::create_directory(folder.path() / "taken");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto written = platform::write_file_atomic(test.destination, "{}");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), test.error);
        EXPECT_EQ(entries(folder.path()), std::vector<std::string> { "taken" });
    }
}

constexpr size_t PAD_SIZE = 256 * 1024;

// The shape each round writes: big enough that a kill often lands inside a write.
std::string state_text(uint64_t iteration)
{
    return "{\"data\":{\"iteration\":" + std::to_string(iteration) + ",\"pad\":\"" + std::string(PAD_SIZE, 'x') + "\"}}";
}

TEST(WriteFileAtomic, killed_writer_leaves_the_old_or_the_new_file)
{
    test_support::KillLoopFolder folder;
    fs::path path = folder.path() / "icloud-state.json";
    ASSERT_TRUE(platform::write_file_atomic(path, state_text(0)));

    auto sound = [&]() -> std::optional<std::string> {
        auto text = read_file(path);
        auto value = config::parse_json_value(text);
        if (!value)
            return "cut or empty file of " + std::to_string(text.size()) + " bytes";
        if ((*value)["data"]["pad"].get<std::string>().size() != PAD_SIZE)
            return std::string("padding cut");
        return std::nullopt;
    };
    EXPECT_TRUE(test_support::survives_kill_loop(
        [&](uint64_t iteration) { (void)platform::write_file_atomic(path, state_text(iteration)); }, sound));
}

// The loop itself must see a writer that cuts files, or it proves nothing.
TEST(WriteFileAtomic, kill_loop_catches_a_writer_that_writes_in_place)
{
    test_support::KillLoopFolder folder;
    fs::path path = folder.path() / "in-place.json";
    write_file(path, state_text(0));
    auto sound = [&]() -> std::optional<std::string> {
        if (!config::parse_json_value(read_file(path)))
            return std::string("cut");
        return std::nullopt;
    };
    // The text is made before the file is cut, and written in small flushed
    // pieces, so the writer spends nearly all its time with a cut file and a
    // kill finds one however the machine schedules it.
    auto write_in_place = [&](uint64_t iteration) {
        std::string text = state_text(iteration);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (size_t offset = 0; offset < text.size(); offset += 1024)
            out.write(text.data() + offset, static_cast<std::streamsize>(std::min<size_t>(1024, text.size() - offset))).flush();
    };
    // Stops at the first cut file; the many rounds only matter on a machine
    // so loaded that most kills land between writes.
    test_support::KillLoopOptions options;
    options.rounds = 1000;
    options.longest_delay = std::chrono::milliseconds(20);
    EXPECT_FALSE(test_support::survives_kill_loop(write_in_place, sound, options));
}

mode_t mode_of(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Under the usual umask, what the program keeps for itself is its user's alone.
TEST(PrivateFiles, files_are_0600_and_new_folders_0700)
{
    mode_t previous = ::umask(022);
    TempFolder folder;
    auto file = folder.path() / "store.json";
    write_file(file, "{}");
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(platform::write_file_atomic(file, "{\"a\":1}"));
    EXPECT_EQ(mode_of(file), 0600u) << "a rewritten file";
    // A sibling left behind by a failed write does not pass its mode on.
    write_file(folder.path() / "fresh.json.tmp", "");
    ::chmod((folder.path() / "fresh.json.tmp").c_str(), 0666);
    ASSERT_TRUE(platform::write_file_atomic(folder.path() / "fresh.json", "{}"));
    EXPECT_EQ(mode_of(folder.path() / "fresh.json"), 0600u);
    ASSERT_TRUE(platform::write_file_atomic(folder.path() / "entry.desktop", "[Desktop Entry]\n", platform::FileAccess::Shared));
    EXPECT_EQ(mode_of(folder.path() / "entry.desktop"), 0644u);

    fs::create_directory(folder.path() / "existing");
    ::chmod((folder.path() / "existing").c_str(), 0755);
    EXPECT_FALSE(platform::create_private_folders(folder.path() / "existing/a/b"));
    EXPECT_EQ(mode_of(folder.path() / "existing"), 0755u);
    EXPECT_EQ(mode_of(folder.path() / "existing/a"), 0700u);
    EXPECT_EQ(mode_of(folder.path() / "existing/a/b"), 0700u);
    EXPECT_FALSE(platform::create_private_folders(folder.path() / "existing/a/b"));
    EXPECT_EQ(platform::create_private_folders(file / "below-a-file"), std::errc::not_a_directory);

    platform::make_folder_private(folder.path() / "existing");
    EXPECT_EQ(mode_of(folder.path() / "existing"), 0700u);
    fs::create_directory_symlink(folder.path() / "existing", folder.path() / "link");
    ::chmod((folder.path() / "existing").c_str(), 0755);
    platform::make_folder_private(folder.path() / "link");
    EXPECT_EQ(mode_of(folder.path() / "existing"), 0755u) << "a link is not followed";
    ::umask(previous);
}

TEST(CreateFileExclusive, never_writes_over_or_through_an_existing_entry)
{
    TempFolder folder;
    TempFolder outside;
    fs::path target = outside.path() / "victim.txt";
    write_file(folder.path() / "file.txt", "mine");
    fs::create_directory(folder.path() / "folder.txt");
    fs::create_symlink(target, folder.path() / "dangling.txt");
    fs::create_symlink(folder.path() / "file.txt", folder.path() / "link.txt");

    for (const char* name : { "file.txt", "folder.txt", "dangling.txt", "link.txt" }) {
        SCOPED_TRACE(name);
        auto created = platform::create_file_exclusive(folder.path() / name, "new");
        ASSERT_TRUE(created);
        EXPECT_FALSE(*created);
    }
    EXPECT_EQ(read_file(folder.path() / "file.txt"), "mine");
    EXPECT_FALSE(fs::exists(target));

    auto fresh = platform::create_file_exclusive(folder.path() / "fresh.txt", "new");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(*fresh);
    EXPECT_EQ(read_file(folder.path() / "fresh.txt"), "new");
}

TEST(ReadFilePrefix, stops_at_the_limit)
{
    TempFolder folder;
    write_file(folder.path() / "a.txt", "abcdef");
    EXPECT_EQ(platform::read_file_prefix(folder.path() / "a.txt", 4).value(), "abcd");
    EXPECT_EQ(platform::read_file_bytes(folder.path() / "a.txt").value(), "abcdef");
    EXPECT_EQ(platform::read_file_bytes(folder.path() / "none.txt").error(), "No such file or directory");
}

// A file system whose rename cannot refuse an existing name.
int rename_unsupported(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

int rename_not_implemented(const char*, const char*)
{
    errno = ENOSYS;
    return -1;
}

TEST(RenameNoReplace, refuses_an_existing_name_and_renames_otherwise_on_every_road)
{
    struct Road {
        const char* name;
        platform::RenameNoReplaceCall call;
    };
    const std::vector<Road> roads = {
        { "renameat2", platform::rename_noreplace_syscall },
        { "link and unlink after EINVAL", rename_unsupported },
        { "link and unlink after ENOSYS", rename_not_implemented },
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        TempFolder folder;
        fs::path from = folder.path() / "a.json";
        fs::path to = folder.path() / "b.json";
        write_file(from, "a");
        write_file(to, "b");

        EXPECT_EQ(platform::rename_no_replace(from, to, road.call), false);
        EXPECT_EQ(read_file(from), "a");
        EXPECT_EQ(read_file(to), "b");

        fs::remove(to);
        EXPECT_EQ(platform::rename_no_replace(from, to, road.call), true);
        EXPECT_EQ(entries(folder.path()), std::vector<std::string> { "b.json" });
        EXPECT_EQ(read_file(to), "a");

        auto missing = platform::rename_no_replace(folder.path() / "none.json", from, road.call);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "No such file or directory");
    }
}

} // namespace
