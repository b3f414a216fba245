/*
 * Checks folder scans against du and against trees whose figures are known. A start puts a new
 * scan in the state and returns its id; the walk then runs on other threads and reports through a
 * sink, so a test waits for the event marked done before it relies on the figures. The state holds
 * one current scan, and a newer start takes its place. Drill-downs and rescans name a scan by id
 * and a folder by path, and work on the tree that the state holds. The last tests call the option
 * reader, the path helpers and the tree functions directly, with no scan.
 */
#include "../support/unprivileged.h"
#include "base/json_reader.h"
#include "files/dir_usage.h"
#include "scanner_fixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace files {
namespace {

using scanner_test::du_total;
using scanner_test::Folder;

// The progress events of the scans, kept by whoever still holds them.
struct Received {
    // Guards events, which the scans' threads fill while the test reads them.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Json> events;

    // The sink owns a share of the object, so a replaced walk that is still running can deliver
    // its events even after the fixture has let go.
    static ProgressSink sink_of(const std::shared_ptr<Received>& received)
    {
        return [received](const Json& event) {
            {
                // The inner block gives the lock back before the notification, so a woken waiter
                // can take it at once.
                std::lock_guard guard(received->lock);
                received->events.push_back(event);
            }
            received->changed.notify_all();
        };
    }

    // Blocks, without a time limit, until the given scan has sent its last event.
    Json final_event(const std::string& scan_id)
    {
        std::unique_lock guard(lock);
        Json found;
        // The condition looks through all events kept so far, so one that came before the wait is
        // not missed. The id has to match because several scans may share the list.
        changed.wait(guard, [&] {
            for (const auto& event : events) {
                if (event["scanId"] == scan_id && event["done"] == true) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

class DirUsage : public ::testing::Test {
protected:
    std::string start(const std::string& root, std::optional<ScanOpts> opts = std::nullopt)
    {
        // The last value is the number of workers. The time moves on with each start, so no two
        // scans of a fixture get the same one.
        auto id = dir_usage_start(state, { root, std::move(opts), ++clock_ms, 4 }, Received::sink_of(received));
        EXPECT_TRUE(id) << (id ? "" : id.error());
        return id.value_or("");
    }
    Json scan(const std::string& root, std::optional<ScanOpts> opts = std::nullopt)
    {
        auto id = start(root, std::move(opts));
        return received->final_event(id);
    }
    // Without a path this asks for the scan's root.
    Json children(const std::string& id, std::optional<std::string> path = std::nullopt, std::optional<uint32_t> top = std::nullopt)
    {
        auto answer = dir_usage_children(state, id, path, top);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error());
        return answer.value_or(Json());
    }
    std::string held_id()
    {
        // The current scan may be replaced, so its pointer is read under the lock.
        std::lock_guard lock(state.lock);
        return state.current ? state.current->id : "";
    }

    DirUsageState state;
    std::shared_ptr<Received> received = std::make_shared<Received>();
    uint64_t clock_ms = 1'700'000'000'000;
};

// Hard links, a sparse file, links to files and folders, a link loop, an
// empty folder and names that are not UTF-8: the totals are du's.
TEST_F(DirUsage, totals_equal_du_on_a_tree_with_links_and_sparse_files)
{
    Folder tree;
    tree.file("a/one.bin", 5000);
    tree.file("a/b/two.bin", 1);
    tree.file("a/b/c/three.bin", 70000);
    tree.folder("empty");
    // One file under three names, in two different folders, so it has to be recognised across
    // folders to be counted once.
    auto original = tree.file("linked/original.bin", 123456);
    std::filesystem::create_hard_link(original, tree / "linked/second-name.bin");
    std::filesystem::create_hard_link(original, tree / "a/third-name.bin");
    {
        int sparse = ::open((tree / "sparse.img").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(sparse, 0);
        // Gives the file 50 MiB of length without any content. The single byte written at 10 MiB
        // is all that needs disk space.
        ASSERT_EQ(::ftruncate(sparse, 50 * 1024 * 1024), 0);
        ASSERT_EQ(::pwrite(sparse, "x", 1, 10 * 1024 * 1024), 1);
        ::close(sparse);
    }
    std::filesystem::create_symlink(tree / "a/one.bin", tree / "link-to-file");
    std::filesystem::create_directory_symlink(tree / "a", tree / "link-to-folder");
    // Each of the two links points at the other, so following either would never arrive anywhere.
    std::filesystem::create_symlink(tree / "loop-b", tree / "loop-a");
    std::filesystem::create_symlink(tree / "loop-a", tree / "loop-b");
    // Neither byte can occur in UTF-8, so the walk has to handle names as plain bytes.
    tree.file(std::string("odd-\xff\xfe-name/inside.txt"), 300);

    auto final_event = scan(tree.path().string());
    auto root = children(final_event["scanId"]);
    // du's -b counts apparent sizes, and -B1 prints the space taken on disk in single bytes.
    EXPECT_EQ(root["logicalBytes"], du_total("-sb", tree.path()));
    EXPECT_EQ(root["diskBytes"], du_total("-sB1", tree.path()));
    EXPECT_EQ(final_event["logicalBytes"], root["logicalBytes"]);
    EXPECT_EQ(final_event["diskBytes"], root["diskBytes"]);
    EXPECT_EQ(final_event["skipped"], 0);
    // The hard-linked file counts once; the four links count as files of their own size.
    EXPECT_EQ(root["fileCount"], 6 + 4);
    // These are a, a/b, a/b/c, empty, linked and the oddly named folder. The root does not count
    // itself.
    EXPECT_EQ(root["dirCount"], 6);
    // Counting the hole in the sparse file would take the total past this.
    EXPECT_LT(root["diskBytes"].get<uint64_t>(), 50ull * 1024 * 1024);
}

// Takes a chain of "d" folders apart from the top, lifting the rest of it one
// level at a time, since no path reaches its bottom in one piece.
void remove_chain(const std::filesystem::path& top)
{
    int root = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    for (;;) {
        int level = ::openat(root, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // No "d" is left below the top, so the whole chain is gone.
        if (level < 0)
            break;
        // closedir closes the descriptor it was given, and level is still needed for the removals,
        // so the listing gets a duplicate.
        DIR* listing = ::fdopendir(::dup(level));
        // The names are gathered first, so that nothing is removed from the folder while it is
        // being listed.
        std::vector<std::pair<std::string, bool>> names;
        while (struct dirent* entry = ::readdir(listing)) {
            std::string_view name = entry->d_name;
            if (name != "." && name != ".." && name != "d")
                names.emplace_back(name, entry->d_type == DT_DIR);
        }
        ::closedir(listing);
        for (const auto& [name, folder] : names)
            ::unlinkat(level, name.c_str(), folder ? AT_REMOVEDIR : 0);
        // Moves the next level up beside the current one, which leaves "d" empty so that it can be
        // removed. "d.next" then takes its name, and the loop starts again one level shorter. At
        // the bottom there is nothing to lift, the rename fails and the loop ends after this
        // removal.
        bool deeper = ::renameat(level, "d", root, "d.next") == 0;
        ::close(level);
        ASSERT_EQ(::unlinkat(root, "d", AT_REMOVEDIR), 0);
        if (!deeper || ::renameat(root, "d.next", root, "d") != 0)
            break;
    }
    ::close(root);
}

// A chain of 10,000 folders, five times longer in bytes than a path may be,
// with two leaf folders beside each of its first 2,000 links, walked by one
// worker under a descriptor limit of 256: every folder is measured, and the
// leaves waiting their turn do not hold a descriptor each.
TEST_F(DirUsage, a_chain_past_the_path_limit_is_measured_whole_within_the_descriptor_limit)
{
    constexpr int depth = 10'000;
    constexpr int with_leaves = 2'000;
    Folder tree;
    int folder = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth; ++level) {
        // The chain's link sits between the leaves whichever way the folder lists them,
        // so one leaf waits while the walk goes down.
        bool leaves = level < with_leaves;
        ASSERT_TRUE(!leaves || ::mkdirat(folder, "a", 0755) == 0);
        ASSERT_EQ(::mkdirat(folder, "d", 0755), 0);
        ASSERT_TRUE(!leaves || ::mkdirat(folder, "z", 0755) == 0);
        // The next level is opened relative to this one before this one is closed, so the chain is
        // built with two descriptors at most and no long path.
        int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(next, 0);
        folder = next;
    }
    int file = ::openat(folder, "bottom.bin", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(file, "0123456789", 10), 10);
    ::close(file);
    ::close(folder);

    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // The minimum keeps a limit that is already lower than 256 from being raised.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    // The limit holds for the whole process, so it is lowered just for the walk and put back once
    // the final event is in.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Starts the scan directly, because the fixture's helper would use four workers instead of
    // one.
    auto id = dir_usage_start(state, { tree.path().string(), std::nullopt, ++clock_ms, 1 }, Received::sink_of(received));
    ASSERT_TRUE(id);
    auto final_event = received->final_event(*id);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(final_event["skipped"], 0) << final_event["skippedSamples"].dump();
    // The event counts the root as well: 1 + 10,000 + 4,000 = 14,001. The root's own dirCount
    // leaves it out and is one less.
    EXPECT_EQ(final_event["dirs"], 1 + depth + 2 * with_leaves);
    auto root = children(*id);
    EXPECT_EQ(root["dirCount"], depth + 2 * with_leaves);
    EXPECT_EQ(root["fileCount"], 1);
    // The only file lies at the bottom, so the root holds it in its total but not as its own.
    EXPECT_EQ(root["ownFileCount"], 0);
    remove_chain(tree.path());
}

TEST_F(DirUsage, unreadable_folder_is_one_skipped_entry_and_totals_still_equal_du)
{
    // Permission bits do not hold root back, so the refusal this test needs can only be seen by an
    // ordinary user.
    if (test_support::ran_as_unprivileged_user())
        return;
    Folder tree;
    tree.file("open/file.bin", 10000);
    auto closed = tree.folder("closed");
    tree.file("closed/hidden.bin", 40000);
    ::chmod(closed.c_str(), 0);

    auto final_event = scan(tree.path().string());
    EXPECT_EQ(final_event["skipped"], 1);
    ASSERT_EQ(final_event["skippedSamples"].size(), 1u);
    EXPECT_EQ(final_event["skippedSamples"][0]["path"], closed);
    // Error 13 is EACCES on Linux.
    EXPECT_NE(final_event["skippedSamples"][0]["reason"].get<std::string>().find("(os error 13)"), std::string::npos);
    auto root = children(final_event["scanId"]);
    // du cannot look inside the closed folder either, so both leave out the hidden 40000 bytes
    // while counting the folder itself.
    EXPECT_EQ(root["logicalBytes"], du_total("-sb", tree.path()));
    EXPECT_EQ(root["diskBytes"], du_total("-sB1", tree.path()));
    // The count says how many entries were skipped; the flag says that their size is missing from
    // the totals.
    EXPECT_EQ(root["skipped"], (Json { { "count", 1 }, { "bytesUnknown", true } }));
    ::chmod(closed.c_str(), 0755);
}

TEST_F(DirUsage, depth_limit_folds_deeper_folders_into_their_ancestor)
{
    Folder tree;
    tree.file("x/y/z/deep.bin", 9000);
    tree.file("x/shallow.bin", 100);
    tree.file("top.bin", 10);
    struct Case {
        uint32_t depth;
        // Folders below the root that have no node of their own and are counted in the root's
        // figures.
        uint64_t root_own_dirs;
        size_t root_children;
    };
    // At depth 0 the root is the only node and takes in x, y and z, so it has three folders of its
    // own and no children. At depth 1, x gets a node and takes in y and z, which leaves the root
    // with none of its own.
    for (auto [depth, own_dirs, listed] : { Case { 0, 3, 0 }, Case { 1, 0, 1 } }) {
        SCOPED_TRACE(depth);
        ScanOpts opts;
        opts.max_depth = depth;
        auto id = scan(tree.path().string(), opts)["scanId"].get<std::string>();
        // The nodes are read directly here, so the tree's own lock is needed.
        std::lock_guard lock(state.current->tree->lock);
        const auto& root = state.current->tree->nodes[0];
        EXPECT_EQ(root.own_dir_count, own_dirs);
        EXPECT_EQ(root.children.size(), listed);
        // The depth changes only where figures are kept, so the totals stay those of a full scan.
        EXPECT_EQ(root.logical_bytes, du_total("-sb", tree.path()));
        EXPECT_EQ(root.dir_count, 3u);
        EXPECT_EQ(root.file_count, 3u);
    }
}

TEST_F(DirUsage, exclusions_match_folder_names_exactly_and_paths_as_formed)
{
    Folder tree;
    tree.file("node_modules/big.bin", 50000);
    tree.file("Node_Modules/kept.bin", 10);
    tree.file("sub/node_modules", 20); // a file of that name is counted
    tree.file("skip/me/x.bin", 30000);
    // Left out although the options do not name it.
    tree.file("System Volume Information/x.bin", 30000);
    ScanOpts opts;
    // A bare name excludes folders of that name wherever they are; a path excludes that one
    // folder.
    opts.excludes = { "node_modules", tree / "skip/me" };
    auto root = children(scan(tree.path().string(), opts)["scanId"]);
    // The two files are kept.bin and the plain file called node_modules.
    EXPECT_EQ(root["fileCount"], 2);
    // An excluded folder is not a skipped one, so nothing is reported here.
    EXPECT_EQ(root["skipped"], nullptr);
    std::vector<std::string> names;
    for (const auto& child : root["children"])
        names.push_back(child["name"]);
    std::sort(names.begin(), names.end());
    // "skip" is still listed, since only the folder inside it was excluded.
    EXPECT_EQ(names, (std::vector<std::string> { "Node_Modules", "skip", "sub" }));
}

TEST_F(DirUsage, drill_down_orders_children_and_sums_the_rest)
{
    Folder tree;
    // Same size as "B/f" below, so the two folders tie on disk space and their names decide.
    tree.file("b/f", 4096 * 3);
    tree.file("B/f", 4096 * 3);
    tree.file("big/f", 4096 * 20);
    tree.file("ab/f", 1);
    tree.file("abc/f", 1);
    tree.file("big/inner/f", 10);
    auto id = scan(tree.path().string())["scanId"].get<std::string>();

    auto names = [](const Json& node) {
        std::vector<std::string> list;
        for (const auto& child : node["children"])
            list.push_back(child["name"]);
        return list;
    };
    auto all = children(id);
    // The largest on disk comes first. Ties go by byte order, which puts "B" before "b" and "ab"
    // before "abc".
    EXPECT_EQ(names(all), (std::vector<std::string> { "big", "B", "b", "ab", "abc" }));
    EXPECT_FALSE(all.contains("rest"));
    EXPECT_TRUE(all["children"][0]["hasChildren"]);
    EXPECT_FALSE(all["children"][1]["hasChildren"]);
    // An answer reaches one level down. A child's own list is empty even when hasChildren is true,
    // and has to be asked for by path.
    EXPECT_EQ(all["children"][0]["children"], Json::array());

    auto two = children(id, std::nullopt, 2);
    EXPECT_EQ(names(two), (std::vector<std::string> { "big", "B" }));
    // The three left out are b, ab and abc, and their disk space is summed in rest.
    EXPECT_EQ(two["rest"]["count"], 3);
    uint64_t rest_disk = 0;
    for (size_t i = 2; i < 5; ++i)
        rest_disk += all["children"][i]["diskBytes"].get<uint64_t>();
    EXPECT_EQ(two["rest"]["diskBytes"], rest_disk);
    // Zero lists no child and puts all five in rest; it does not mean unlimited.
    EXPECT_EQ(children(id, std::nullopt, 0)["rest"]["count"], 5);

    // Other spellings of the same folder find it; letter case does not.
    for (std::string spelling : { tree / "big", tree / "big/", tree.path().string() + "//big/./" }) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(children(id, spelling)["name"], "big");
    }
    EXPECT_EQ(dir_usage_children(state, id, tree / "BIG", std::nullopt).error(), "esa carpeta no está en este scan");
    // An id that is not held gives a different error from a folder that the scan does not contain.
    EXPECT_EQ(dir_usage_children(state, "scan-0-0", std::nullopt, std::nullopt).error(), "ese scan ya no está en memoria");
}

TEST_F(DirUsage, names_that_are_not_utf8_are_shown_escaped_and_found_again)
{
    Folder tree;
    tree.file(std::string("caf\xe9/file.bin"), 777);
    // A real backslash in a name is shown as it is, not doubled.
    tree.file("back\\slash/file.bin", 5);
    auto id = scan(tree.path().string())["scanId"].get<std::string>();
    auto root = children(id);
    std::vector<std::string> shown;
    for (const auto& child : root["children"])
        shown.push_back(child["path"]);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string> { tree / "back\\slash", tree / "caf\\xe9" }));
    // The shown text works as a path in later requests, so a caller never needs the raw bytes.
    EXPECT_EQ(children(id, tree / "caf\\xe9")["ownFileCount"], 1);
    EXPECT_EQ(children(id, tree / "back\\slash")["ownFileCount"], 1);
}

TEST_F(DirUsage, rescan_replaces_the_subtree_and_corrects_the_ancestors)
{
    Folder tree;
    tree.file("keep/file.bin", 10000);
    tree.file("work/cache/a.bin", 200000);
    tree.file("work/cache/deeper/b.bin", 30000);
    tree.file("work/other/c.bin", 100);
    auto id = scan(tree.path().string())["scanId"].get<std::string>();
    ASSERT_EQ(children(id)["children"][0]["name"], "work");

    // This changes only the disk. The held tree keeps its old figures until the rescan.
    std::filesystem::remove_all(tree / "work/cache");
    tree.file("work/fresh/new.bin", 900000);
    tree.file("work/other/more.bin", 500);
    // The path may end in a slash; the answer gives it without one.
    auto rescanned = dir_usage_rescan(state, id, tree / "work/", 3);
    ASSERT_TRUE(rescanned) << rescanned.error();
    EXPECT_EQ((*rescanned)["path"], tree / "work");

    auto root = children(id);
    EXPECT_EQ(root["logicalBytes"], du_total("-sb", tree.path()));
    EXPECT_EQ(root["diskBytes"], du_total("-sB1", tree.path()));
    EXPECT_EQ(root["children"][0]["name"], "work");
    // These are keep, work, work/fresh and work/other. The first scan had five, with cache and
    // deeper in place of fresh.
    EXPECT_EQ(root["dirCount"], 4);
    EXPECT_EQ(dir_usage_children(state, id, tree / "work/cache", std::nullopt).error(), "esa carpeta no está en este scan");
    // Folders below the one that vanished must leave the index too, not just its top.
    EXPECT_EQ(dir_usage_rescan(state, id, tree / "work/cache/deeper", 2).error(), "esa carpeta no está en este scan");

    // Rescanning the root rebuilds the whole tree to the same figures.
    auto whole = dir_usage_rescan(state, id, tree.path().string(), 2);
    ASSERT_TRUE(whole);
    EXPECT_EQ((*whole)["logicalBytes"], root["logicalBytes"]);
    EXPECT_EQ((*whole)["dirCount"], root["dirCount"]);
}

// A file linked inside and outside the rescanned folder stays counted once,
// whichever side the scan counted it on, rescan after rescan.
TEST_F(DirUsage, rescans_count_a_hard_linked_file_once)
{
    Folder tree;
    tree.file("inside/plain.bin", 12288);
    auto original = tree.file("inside/deep/linked.bin", 1'000'000);
    tree.folder("outside");
    // With this link and the next, the file has one name outside and two inside at different
    // depths, so a rescan can cover some of its names and not others.
    std::filesystem::create_hard_link(original, tree / "outside/other-name.bin");
    std::filesystem::create_hard_link(original, tree / "inside/second-name.bin");
    auto id = scan(tree.path().string())["scanId"].get<std::string>();
    // Nothing on disk changes during the loop, so du is asked only once.
    auto logical = du_total("-sb", tree.path());
    auto disk = du_total("-sB1", tree.path());
    ASSERT_EQ(children(id)["logicalBytes"], logical);

    // The order alternates sides, goes to a nested folder and passes through the whole tree (the
    // empty name). A rescan may therefore drop the name under which the file was counted, or meet
    // it again when it is already counted elsewhere.
    for (const char* folder : { "inside", "outside", "inside/deep", "inside", "", "outside", "inside/deep" }) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(dir_usage_rescan(state, id, tree / folder, 2));
        auto root = children(id);
        EXPECT_EQ(root["logicalBytes"], logical);
        EXPECT_EQ(root["diskBytes"], disk);
        // These are plain.bin and the linked file, whatever its number of names.
        EXPECT_EQ(root["fileCount"], 2);
    }
    // A folder whose copy of the file is gone counts it where it still is.
    std::filesystem::remove(tree / "outside/other-name.bin");
    ASSERT_TRUE(dir_usage_rescan(state, id, tree / "outside", 2));
    ASSERT_TRUE(dir_usage_rescan(state, id, tree / "inside", 2));
    EXPECT_EQ(children(id)["logicalBytes"], du_total("-sb", tree.path()));
}

TEST_F(DirUsage, start_refuses_what_is_not_a_folder_and_keeps_the_held_scan)
{
    Folder tree;
    auto file = tree.file("plain.txt", 3);
    auto held = start(tree.path().string());
    struct Case {
        std::string root;
        std::string error;
    };
    // The last case has blanks around the path. They are trimmed before the check, so the message
    // shows the path without them.
    for (const auto& [root, error] : {
             Case { file, "«" + file + "» no es una carpeta" },
             Case { tree / "missing", "no se puede leer «" + (tree / "missing") + "»: No such file or directory (os error 2)" },
             Case { "  " + file + "  ", "«" + file + "» no es una carpeta" },
         }) {
        SCOPED_TRACE(root);
        // No sink is needed, because these calls are refused before a walk could report anything.
        auto answer = dir_usage_start(state, { root, std::nullopt, 1, 2 }, nullptr);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
        // A refused start must not have displaced the scan that was there.
        EXPECT_EQ(held_id(), held);
    }
    // Waits for the walk, so that it does not run on while its folder is being removed.
    received->final_event(held);
}

TEST_F(DirUsage, a_newer_scan_replaces_the_older_one)
{
    Folder tree;
    tree.file("a/f", 10);
    auto first = start(tree.path().string());
    auto second = start(tree.path().string());
    ASSERT_NE(first, second);
    EXPECT_EQ(dir_usage_status(state, first), nullptr);
    // Cancelling by the old id must not reach the scan that took its place, which the check on the
    // second final event confirms.
    dir_usage_cancel(state, first);
    EXPECT_EQ(dir_usage_children(state, first, std::nullopt, std::nullopt).error(), "ese scan ya no está en memoria");
    // A replaced scan still sends its final event, so waiting for it does not hang.
    auto first_final = received->final_event(first);
    auto second_final = received->final_event(second);
    EXPECT_FALSE(second_final["cancelled"]);
    EXPECT_EQ(dir_usage_status(state, std::nullopt)["scanId"], second);
    EXPECT_EQ(dir_usage_status(state, second)["done"], true);
    // The replaced scan was told to stop; if its walk had ended already, it stays uncancelled.
    EXPECT_EQ(first_final["done"], true);
}

// Only the held scan keeps its tree: a replaced one's goes once its walk has
// ended, whoever held it last.
TEST_F(DirUsage, a_replaced_scan_frees_its_tree)
{
    Folder tree;
    for (int index = 0; index < 50; ++index)
        tree.file(fmt::format("d{}/f", index), 10);
    std::vector<std::weak_ptr<DirTree>> replaced;
    std::string last;
    for (int round = 0; round < 4; ++round) {
        last = start(tree.path().string());
        std::lock_guard lock(state.lock);
        // Kept as weak pointers, so the test itself does not hold any of the trees it expects to
        // go.
        replaced.push_back(state.current->tree);
    }
    auto held = replaced.back();
    // The last scan is still the current one, so its tree is checked separately, for being there.
    replaced.pop_back();
    received->final_event(last);
    // The replaced walks end on their own threads, after their final events.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto gone = [&] { return std::all_of(replaced.begin(), replaced.end(), [](const auto& weak) { return weak.expired(); }); };
    // Nothing announces the end of a thread, so this polls for up to ten seconds.
    while (!gone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(gone());
    EXPECT_FALSE(held.expired());
}

// What the walk's threads put in the tree (the nodes' texts, their lists of
// children, the index) lives in the tree's own memory, which goes with it:
// none of it is left among the threads' heaps.
TEST_F(DirUsage, a_walked_tree_keeps_everything_in_its_own_memory)
{
    Folder tree;
    // Names this long do not fit inside a string object and need allocated memory, which is what
    // the test is about.
    for (int index = 0; index < 30; ++index)
        tree.file(fmt::format("folder-with-a-long-name-{}/below-it-another-long-name/f", index), 10);
    auto id = start(tree.path().string());
    received->final_event(id);
    std::shared_ptr<DirTree> walked;
    {
        std::lock_guard lock(state.lock);
        // The copied pointer keeps the tree alive once the state's lock is released.
        walked = state.current->tree;
    }
    std::lock_guard lock(walked->lock);
    // The root, 30 folders and one folder inside each: 1 + 30 + 30 = 61.
    ASSERT_EQ(walked->nodes.size(), 61u);
    // Compares addresses: the container's memory resource must be this very tree's, not the
    // default one.
    auto own = [&](const auto& container) { return container.get_allocator().resource() == &walked->memory; };
    for (const auto& node : walked->nodes) {
        SCOPED_TRACE(std::string(node.path));
        EXPECT_TRUE(own(node.path) && own(node.name) && own(node.children));
    }
    for (const auto& [key, index] : walked->path_index)
        EXPECT_TRUE(own(key)) << key;
}

TEST_F(DirUsage, cancel_stops_the_walk_and_the_final_event_says_so)
{
    Folder tree;
    for (int i = 0; i < 40; ++i)
        tree.file("d" + std::to_string(i) + "/f", 10);
    auto id = start(tree.path().string());
    dir_usage_cancel(state, id);
    auto final_event = received->final_event(id);
    // A walk that ended before the cancel arrived is complete; one that did not says so.
    if (!final_event["cancelled"].get<bool>()) {
        // The 40 folders and the root.
        EXPECT_EQ(final_event["dirs"], 41);
    }
    EXPECT_TRUE(final_event["done"]);
    // A cancelled scan must not look like one that ran out of time.
    EXPECT_FALSE(final_event["timeLimited"]);
    // The status shows the cancel even when the walk had ended before it arrived, unlike the final
    // event.
    EXPECT_TRUE(dir_usage_status(state, id)["cancelled"]);
    // A cancel of another id changes nothing.
    dir_usage_cancel(state, "scan-1-2");
    EXPECT_EQ(dir_usage_status(state, std::nullopt)["scanId"], id);
    // The final event is the scan's last.
    std::lock_guard lock(received->lock);
    EXPECT_EQ(received->events.back()["scanId"], id);
    EXPECT_TRUE(received->events.back()["done"]);
    // No earlier event is marked done, so a listener can stop at the first that is.
    for (size_t i = 0; i + 1 < received->events.size(); ++i)
        EXPECT_FALSE(received->events[i]["done"]);
}

TEST_F(DirUsage, a_rescan_waits_for_the_walk_to_end)
{
    Folder tree;
    tree.file("a/f", 10);
    auto id = start(tree.path().string());
    // The walk may or may not be over by now, so both outcomes are accepted; after the final event
    // only success is.
    auto early = dir_usage_rescan(state, id, tree / "a", 2);
    received->final_event(id);
    // Either refused because the walk still ran, or measured after it ended.
    if (!early) {
        EXPECT_EQ(early.error(), "el scan todavía está midiendo; re-medí cuando termine");
    }
    EXPECT_TRUE(dir_usage_rescan(state, id, tree / "a", 2));
}

TEST(ScanOptsReader, reads_objects_arrays_and_refuses_bad_values)
{
    struct Case {
        Json value;
        // No value means that the options must be read without an error.
        std::optional<std::string> error;
    };
    // Null stands for an unset depth or time limit, but is refused for a boolean. Unknown keys are
    // ignored. An array gives the fields by position and may not hold more than the five.
    // 4294967296 is 2^32, one more than a u32 can hold.
    const Case cases[] = {
        { Json::parse(R"({"maxDepth":null,"timeLimitSecs":null,"other":1})"), std::nullopt },
        { Json::parse(R"([3,true,false,["x"],0])"), std::nullopt },
        { Json::parse(R"([1,false,false,[],null,5])"), "invalid length 6, expected struct ScanOpts with 5 elements" },
        { Json::parse(R"({"maxDepth":4294967296})"), "invalid value: integer `4294967296`, expected u32" },
        { Json::parse(R"({"timeLimitSecs":-1})"), "invalid value: integer `-1`, expected u64" },
        { Json::parse(R"({"timeLimitSecs":2.5})"), "invalid type: floating point `2.5`, expected u64" },
        { Json::parse(R"({"followSymlinks":null})"), "invalid type: null, expected a boolean" },
        { Json::parse(R"({"excludes":[1]})"), "invalid type: integer `1`, expected a string" },
        { Json("x"), "invalid type: string \"x\", expected struct ScanOpts" },
    };
    for (const auto& [value, error] : cases) {
        SCOPED_TRACE(value.dump());
        auto read = base::ArgType<ScanOpts>::read(value);
        if (error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), *error);
        } else {
            EXPECT_TRUE(read) << read.error();
        }
    }
    auto listed = *base::ArgType<ScanOpts>::read(Json::parse(R"([3,true,false,["x"],0])"));
    EXPECT_EQ(listed.max_depth, 3u);
    EXPECT_TRUE(listed.follow_symlinks);
    EXPECT_EQ(listed.excludes, std::vector<std::string> { "x" });
    // Zero is kept as a value of its own and does not turn into an unset limit.
    EXPECT_EQ(listed.time_limit_secs, 0u);
}

TEST(DirUsagePaths, keys_and_display_texts)
{
    struct Case {
        std::string path;
        std::string key;
    };
    // Repeated slashes and "." parts go, except a "." at the very start. ".." stays, because
    // behind a symbolic link its meaning cannot be told from the text alone. A backslash is an
    // ordinary character.
    for (const auto& [path, key] : {
             Case { "/a//b/./c/", "/a/b/c" },
             Case { "/", "/" },
             Case { "./x/.", "./x" },
             Case { "a\\b", "a\\b" },
             Case { "", "" },
             Case { ".", "." },
             Case { "/a/b", "/a/b" },
             Case { "a/b/", "a/b" },
             Case { "/.", "/" },
             Case { "//", "/" },
             Case { "a/.", "a" },
             Case { "/a/./b", "/a/b" },
             Case { "/a/../b", "/a/../b" },
             Case { "/.hidden/x.", "/.hidden/x." },
         }) {
        EXPECT_EQ(path_key(path), key) << path;
    }
    EXPECT_EQ(display_text("ok-ñ"), "ok-ñ");
    // The literal is split because "\xffb" would be read as one hexadecimal escape that takes in
    // the b.
    EXPECT_EQ(display_text("a\xff"
                           "b"),
        "a\\xffb");
    EXPECT_EQ(last_component("/x/y/"), "y");
    // The root has no component to give, so it stands for itself.
    EXPECT_EQ(last_component("/"), "/");
}

TEST(DirUsageTree, remove_and_roll_up_keep_the_totals_consistent)
{
    DirTree tree;
    size_t root = add_tree_node(tree, "/r", std::nullopt);
    size_t a = add_tree_node(tree, "/r/a", root);
    size_t b = add_tree_node(tree, "/r/a/b", a);
    // The children are linked by hand here, since the totals are summed through these lists.
    tree.nodes[root].children = { a };
    tree.nodes[a].children = { b };
    // Amounts of 1, 10 and 100 make each sum show which nodes went into it: 111 is all three, and
    // 11 is the root and a.
    tree.nodes[root].own_disk_bytes = 1;
    tree.nodes[a].own_disk_bytes = 10;
    tree.nodes[b].own_disk_bytes = 100;
    roll_up_totals(tree, root);
    EXPECT_EQ(tree.nodes[root].disk_bytes, 111u);
    EXPECT_EQ(tree.nodes[root].dir_count, 2u);

    EXPECT_EQ(remove_subtree(tree, b), 1u);
    // The list must be emptied before the next sum, or a would still refer to the slot that was
    // freed.
    tree.nodes[a].children.clear();
    // The folder is summed first and its ancestors after it, because they build on its new total:
    // 10 for a, then 1 + 10 = 11 for the root.
    roll_up_totals(tree, a);
    roll_up_ancestors(tree, a);
    EXPECT_EQ(tree.nodes[root].disk_bytes, 11u);
    EXPECT_EQ(tree.nodes[root].dir_count, 1u);
    EXPECT_FALSE(find_node(tree, "/r/a/b"));
    // The freed slot is reused, and an equal path points at the newer node.
    EXPECT_EQ(add_tree_node(tree, "/r/a/c", a), b);
    size_t again = add_tree_node(tree, "/r/a", root);
    EXPECT_EQ(find_node(tree, "/r/a/"), again);
}

} // namespace
} // namespace files
