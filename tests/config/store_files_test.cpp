/*
 * Exercises the clean-up of store files on disk, the lookup of one application setting, and the
 * commands that rename, delete or set aside a config file. The first tests call functions on plain
 * temporary folders, write files there and compare the folder listing afterwards. The fixture
 * tests build a whole application, because rename and delete must also release stores that a
 * window holds open. Files are written before stores are opened, the command runs, and both the
 * disk and the count of open stores are then checked.
 */
#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "config/folders.h"
#include "config/store_files.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/store.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using shell_test::read_file;
using shell_test::ScopedEnv;
using shell_test::TempFolder;
using shell_test::write_file;

// Lists one level only, with subfolders included by name. A set makes comparisons independent of
// the order in which the directory iterator yields entries. The iterator throws if the folder does
// not exist.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(PruneEmptyStoreFiles, deletes_only_leftovers_and_stores_that_hold_nothing)
{
    TempFolder folder;
    struct Fixture {
        const char* name;
        const char* contents;
        // Whether the file must survive the prune. The expected listing is built from this flag,
        // so a new row needs no other change.
        bool kept;
    };
    // A file goes when it is blank, an empty object, or an object whose only content is an empty
    // "data" object; staged copies of a .json file go even with data in them. Anything doubtful
    // stays: a "data" array, cut or trailing text, a byte that is not valid UTF-8, an upper-case
    // extension. manifest.json stays because of its name, since "{}" alone would condemn it.
    const std::vector<Fixture> files = {
        { "a.json", "  {}\n", false },
        { "b.json", "{\"data\":{}}", false },
        { "blank.json", " \r\n\t", false },
        { "c.json.tmp", "{\"data\":{\"x\":1}}", false },
        // Staged by a save of several stores together that did not finish.
        { "c2.json.all.tmp", "{\"data\":{\"x\":1}}", false },
        { "notes.txt.all.tmp", "kept", true },
        { "d.json", "{\"data\":[]}", true },
        { "e.json", "{\"data\":{\"x\":1}}", true },
        { "manifest.json", "{}", true },
        { "f.JSON", "{}", true },
        { "g.json", "{\"data\":{}", true },
        { "h.json", "{\"data\":{}} {}", true },
        { "latin1.json", "\xff{}", true },
        { "tasks.json.corrupt-17", "{}", true },
    };
    for (const auto& file : files)
        write_file(folder.path() / file.name, file.contents);
    // At the top level "{}" would be deleted, so the survival of inner.json shows that the prune
    // does not descend into subfolders.
    fs::create_directories(folder.path() / "sub");
    write_file(folder.path() / "sub" / "inner.json", "{}");

    config::prune_empty_store_files(folder.path(), 1);

    // Starts with the subfolder because names_in reports directories as well as files.
    std::set<std::string> expected { "sub" };
    for (const auto& file : files) {
        if (file.kept)
            expected.insert(file.name);
    }
    EXPECT_EQ(names_in(folder.path()), expected);
    EXPECT_TRUE(fs::exists(folder.path() / "sub" / "inner.json"));
    // A missing folder is left alone without complaint.
    config::prune_empty_store_files(folder.path() / "missing", 1);
}

TEST(PruneEmptyStoreFiles, profile_folder_is_pruned_once_and_after_the_config_folder)
{
    using Folders = std::vector<fs::path>;
    EXPECT_EQ(config::store_dirs_to_prune("/a/config", std::nullopt), Folders { "/a/config" });
    EXPECT_EQ(config::store_dirs_to_prune("/a/config", fs::path("/a/config")), Folders { "/a/config" });
    // The doubled slash does not make a second folder: fs::path compares element by element, so
    // both spellings are equal and the folder is listed once.
    EXPECT_EQ(config::store_dirs_to_prune("/a/config", fs::path("/a//config")), Folders { "/a/config" });
    // The extra parentheses keep the comma inside the braces from being read by the macro as an
    // argument separator.
    EXPECT_EQ(
        config::store_dirs_to_prune("/a/config", fs::path("/a/profiles/p-abc123")), (Folders { "/a/config", "/a/profiles/p-abc123" }));
}

TEST(QuarantineStore, sets_aside_only_files_that_do_not_parse)
{
    // The time is passed in so that the name of the copy is predictable: cut.json becomes
    // cut.json.corrupt-1700000000123.
    constexpr uint64_t now_ms = 1'700'000'000'123;
    struct Case {
        std::string path;
        std::optional<std::string> contents; // nothing: no file
        // True means the file was set aside, false that there was nothing to do (healthy, blank or
        // absent), and an error that the path itself was refused.
        tl::expected<bool, std::string> expected;
    };
    // Blank files count as healthy here, although a strict parser rejects them. Paths are judged
    // as text before the disk matters: an absolute path, a leading dot, a parent step, a backslash
    // or an embedded NUL is refused, while a doubled slash or an inner dot is accepted. The
    // explicit lengths, 14 and 18, keep the NULs that a plain C string would drop: 11 characters
    // of JSON plus three NULs, and 15 of path plus a NUL and two more.
    const std::vector<Case> cases = {
        { "config/empty.json", "", false },
        { "config/blank.json", " \r\n\t\n", false },
        { "config/array.json", "[]", false },
        { "config/string.json", "\"text\"", false },
        { "config/object.json", " {\"data\":{\"a\":1}}\n", false },
        { "config/cut.json", "{\"data\":{\"a\":", true },
        { "config/trailing.json", "{\"data\":{}} garbage", true },
        // The parser would stop at the first NUL and call the rest valid.
        { "config/nuls.json", std::string("{\"data\":{}}\0\0\0", 14), true },
        { "config//sub/./nested.json", "{oops", true },
        { "config/missing.json", std::nullopt, false },
        { "", std::nullopt, false },
        // A drive prefix is ordinary text on Linux: a relative name like any other.
        { "C:/config/x.json", std::nullopt, false },
        { "/etc/passwd", std::nullopt, tl::unexpected(std::string("ruta de store inválida")) },
        { "config/../x.json", std::nullopt, tl::unexpected(std::string("ruta de store inválida")) },
        { "..", std::nullopt, tl::unexpected(std::string("ruta de store inválida")) },
        { "./config/x.json", std::nullopt, tl::unexpected(std::string("ruta de store inválida")) },
        { "config\\x.json", std::nullopt, tl::unexpected(std::string("ruta de store inválida")) },
        // Valid JSON, but deeper than the store reads: set aside like text that does not parse.
        { "config/deep.json", std::string(600, '[') + std::string(600, ']'), true },
        { "config/shallow.json", std::string(500, '[') + std::string(500, ']'), false },
        // The file the name would reach once cut at the NUL is corrupt, and stays.
        { std::string("config/cut.json\0.x", 18), "{", tl::unexpected(std::string("ruta de store inválida")) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        TempFolder app_folder;
        fs::path file = app_folder.path() / test.path;
        if (test.contents) {
            fs::create_directories(file.parent_path());
            write_file(file, *test.contents);
        }
        // Only the top level is recorded. A copy set aside inside config leaves this listing
        // unchanged, so a difference would mean that something was written in the wrong folder.
        auto before = names_in(app_folder.path());

        auto result = config::quarantine_store_if_corrupt(app_folder.path(), test.path, now_ms);

        EXPECT_EQ(result, test.expected);
        if (result && *result) {
            // The copy must lie beside the original, in the same subfolder, with the suffix added
            // after the full file name.
            fs::path aside = file.parent_path() / (file.filename().string() + ".corrupt-1700000000123");
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(read_file(aside), *test.contents);
        } else if (test.contents) {
            // Covers healthy files and refused paths alike: in both cases the contents must be
            // exactly what was written.
            EXPECT_EQ(read_file(file), *test.contents);
        }
        EXPECT_EQ(names_in(app_folder.path()), before);
    }
}

// A store past the size limit is set aside unread, at start-up and when
// the page asks; what is no regular file is never opened for reading.
TEST(QuarantineStore, a_store_past_the_size_limit_is_set_aside_unread_and_a_fifo_is_left_alone)
{
    constexpr uint64_t now_ms = 1'700'000'000'123;
    // Extends an empty file to the wanted length without writing data, so on a file system with
    // sparse files even the file of 2^40 bytes takes almost no space.
    auto sparse = [](const fs::path& file, uint64_t size) {
        write_file(file, "");
        fs::resize_file(file, size);
    };
    TempFolder app_folder;
    fs::path stores = app_folder.path() / "config";
    fs::create_directories(stores);
    // Holes read as NULs; a read of the whole file would be the fault.
    sparse(stores / "huge.json", uint64_t(1) << 40);
    // One byte over the limit, 67108865 against 67108864, which pins the comparison at its
    // boundary.
    sparse(stores / "big.json", host::MAX_STORE_FILE_BYTES + 1);
    // Sixteen NULs are neither blank nor valid JSON, yet the prune leaves the file in place: at
    // start-up only size causes a file to be set aside.
    sparse(stores / "fits.json", 16);
    // Opening a FIFO for reading normally blocks until a writer appears, so code that opened this
    // one would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((stores / "pipe.json").c_str(), 0600), 0);
    write_file(stores / "empty.json", "{}");

    test_support::LogCapture log;
    config::prune_empty_store_files(stores, now_ms);
    EXPECT_EQ(names_in(stores),
        (std::set<std::string> { "huge.json.corrupt-1700000000123", "big.json.corrupt-1700000000123", "fits.json", "pipe.json" }));

    // Created after the prune, so only the quarantine call below can have moved it.
    sparse(stores / "later.json", host::MAX_STORE_FILE_BYTES + 1);
    EXPECT_EQ(config::quarantine_store_if_corrupt(app_folder.path(), "config/later.json", now_ms), true);
    EXPECT_TRUE(fs::exists(stores / "later.json.corrupt-1700000000123"));
    // The line gives the reason and the new file name.
    EXPECT_EQ(log.count_so_far("storage: big.json existe (67108865 bytes) y pasa del límite de 67108864 bytes de un store — copia "
                               "apartada en big.json.corrupt-1700000000123;"),
        1u);
    EXPECT_EQ(log.count_so_far("storage: config/later.json existe (67108865 bytes) y pasa del límite de 67108864 bytes de un store — "
                               "copia apartada en later.json.corrupt-1700000000123;"),
        1u);
    // The message for text that does not parse must be absent, which shows that size alone
    // decided.
    EXPECT_EQ(log.count("NO parsea"), 0u);
    EXPECT_EQ(config::quarantine_store_if_corrupt(app_folder.path(), "config/pipe.json", now_ms), false);
    EXPECT_EQ(fs::symlink_status(stores / "pipe.json").type(), fs::file_type::fifo);
}

TEST(ReadAppConfigString, answers_the_text_under_data_or_the_default)
{
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        std::string expected;
    };
    // An empty string is a real value and is returned as it is. The default stands in for a wrong
    // type, a missing level, broken JSON or a missing file, none of which is reported as an error.
    const std::vector<Case> cases = {
        { "text", "{\"data\":{\"hotkey\":\"ctrl+KeyK\"}}", "ctrl+KeyK" },
        { "empty text", "{\"data\":{\"hotkey\":\"\"}}", "" },
        { "number", "{\"data\":{\"hotkey\":5}}", "fallback" },
        { "no data", "{\"hotkey\":\"ctrl+KeyK\"}", "fallback" },
        { "data not an object", "{\"data\":\"x\"}", "fallback" },
        { "key missing", "{\"data\":{}}", "fallback" },
        { "not json", "{\"data\":", "fallback" },
        { "no file", std::nullopt, "fallback" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        if (test.contents)
            write_file(folder.path() / "app.config.json", *test.contents);
        EXPECT_EQ(config::read_app_config_string(folder.path(), "hotkey", "fallback"), test.expected);
    }
}

// An application whose folders live in a temporary folder, with its store service.
class ConfigFileCommands : public ::testing::Test {
protected:
    // The members below are already built when this runs, so APPDATA points at the temporary
    // folder before the application is created and asked for its config folder.
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.context = test_support::context_of("com.test.trovane");
        options.monitors = std::nullopt;
        auto built = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);
        folder = config::config_dir(*app).value();
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when the application may
        // not have been built.
        if (app)
            app->cleanup();
    }

    // Opens the store of `name` for the window "main", as a page does.
    void open_store(const std::string& name) { ASSERT_TRUE(app->stores().load("main", "config/" + name + ".json", {})); }
    // Counts what the window "main" holds, the same label open_store uses. A drop in this number
    // is how the tests see that a command released a store.
    size_t open_stores() const { return app->stores().resource_count("main"); }

    // The order of these members matters. The variable takes its value from roaming, and
    // destruction runs in reverse, so the application goes before the variable and the folder it
    // uses.
    TempFolder roaming;
    ScopedEnv app_data { "APPDATA", roaming.path().string() };
    std::unique_ptr<host::App> app;
    fs::path folder;
};

TEST_F(ConfigFileCommands, rename_moves_the_file_after_releasing_its_store)
{
    // The dots in the name are deliberate: ".json" must be appended, since replacing an extension
    // would turn notes.a into notes.json.
    write_file(folder / "notes.a.json", "{\"data\":{\"x\":1}}");
    open_store("notes.a");

    ASSERT_TRUE(config::rename_config_file(*app, folder, "notes.a", "notes.a.trash"));

    EXPECT_FALSE(fs::exists(folder / "notes.a.json"));
    EXPECT_EQ(read_file(folder / "notes.a.trash.json"), "{\"data\":{\"x\":1}}");
    EXPECT_EQ(open_stores(), 0u);
}

TEST_F(ConfigFileCommands, rename_without_source_changes_nothing_even_over_a_destination)
{
    write_file(folder / "b.json", "{\"data\":{\"keep\":true}}");
    open_store("b");

    // A missing source is a success, and it is noticed before the destination is looked at;
    // otherwise the existing b.json would cause a refusal. The store of b stays open for the same
    // reason.
    ASSERT_TRUE(config::rename_config_file(*app, folder, "a", "b"));

    EXPECT_EQ(read_file(folder / "b.json"), "{\"data\":{\"keep\":true}}");
    EXPECT_EQ(open_stores(), 1u);
}

TEST_F(ConfigFileCommands, rename_onto_an_existing_file_is_refused_and_touches_nothing)
{
    write_file(folder / "a.json", "{\"data\":{\"a\":1}}");
    write_file(folder / "b.json", "{\"data\":{\"b\":1}}");
    open_store("a");
    open_store("b");

    auto renamed = config::rename_config_file(*app, folder, "a", "b");

    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), "Ya existe un config con ese nombre.");
    EXPECT_EQ(read_file(folder / "a.json"), "{\"data\":{\"a\":1}}");
    EXPECT_EQ(read_file(folder / "b.json"), "{\"data\":{\"b\":1}}");
    // Both stores are still open, so the refusal has to come before any store is released.
    EXPECT_EQ(open_stores(), 2u);
}

// The destination appears after the check for it and before the rename, on
// the file systems with and without an atomic refusal.
fs::path g_appearing;

// Stands in for the system call that rename_config_file takes as its last argument. It creates the
// destination at the latest possible moment and then makes the real call, which must refuse.
int appear_then_rename(const char* from, const char* to)
{
    write_file(g_appearing, "{\"data\":{\"late\":1}}");
    return platform::rename_noreplace_syscall(from, to);
}

int appear_then_refuse_the_flag(const char*, const char*)
{
    write_file(g_appearing, "{\"data\":{\"late\":1}}");
    // EINVAL is how Linux reports a file system that does not support the no-replace flag. It is
    // set last because writing the file could change errno.
    errno = EINVAL;
    return -1;
}

TEST_F(ConfigFileCommands, rename_never_replaces_a_file_that_appears_meanwhile)
{
    for (auto call : { appear_then_rename, appear_then_refuse_the_flag }) {
        write_file(folder / "a.json", "{\"data\":{\"a\":1}}");
        // The first round leaves b.json behind. Without the removal, the second would be refused
        // by the early check and the injected call would not run.
        fs::remove(folder / "b.json");
        g_appearing = folder / "b.json";

        auto renamed = config::rename_config_file(*app, folder, "a", "b", call);

        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error(), "Ya existe un config con ese nombre.");
        EXPECT_EQ(read_file(folder / "a.json"), "{\"data\":{\"a\":1}}");
        // The "late" contents prove two things: the injected call did run, and the file it created
        // was not overwritten.
        EXPECT_EQ(read_file(folder / "b.json"), "{\"data\":{\"late\":1}}");
    }
}

TEST_F(ConfigFileCommands, delete_releases_the_store_whether_or_not_the_file_exists)
{
    write_file(folder / "present.json", "{\"data\":{\"x\":1}}");
    open_store("present");
    // Opening a store needs no file on disk, so a store can be open for a name whose file does not
    // exist.
    open_store("absent");

    ASSERT_TRUE(config::delete_config_file(*app, folder, "present"));
    ASSERT_TRUE(config::delete_config_file(*app, folder, "absent"));

    EXPECT_FALSE(fs::exists(folder / "present.json"));
    EXPECT_EQ(open_stores(), 0u);
}

TEST_F(ConfigFileCommands, refused_names_fail_before_any_file_is_touched)
{
    write_file(roaming.path() / "outside.json", "{\"data\":{\"x\":1}}");
    write_file(folder / "inside.json", "{\"data\":{\"x\":1}}");
    struct Case {
        std::string old_name;
        std::string new_name;
        std::string error;
    };
    // No file exists for the empty name or for "con", and a missing source counts as success, so
    // these errors show that names are checked before the disk. "con" is a reserved device name on
    // Windows and is refused on every platform the test runs on.
    const std::vector<Case> cases = {
        { "../../outside", "inside2", "Nombre de config inválido: ../../outside" },
        { "inside", "../../outside2", "Nombre de config inválido: ../../outside2" },
        { "inside", "a\\b", "Nombre de config inválido: a\\b" },
        { "", "inside2", "Nombre vacío." },
        { "con", "inside2", "Nombre de config inválido: con" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.old_name + " -> " + test.new_name);
        auto renamed = config::rename_config_file(*app, folder, test.old_name, test.new_name);
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error(), test.error);
    }
    auto deleted = config::delete_config_file(*app, folder, "../../outside");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "Nombre de config inválido: ../../outside");
    EXPECT_TRUE(fs::exists(roaming.path() / "outside.json"));
    EXPECT_EQ(names_in(folder), std::set<std::string> { "inside.json" });
}

TEST_F(ConfigFileCommands, quarantine_joins_the_path_onto_the_application_folder)
{
    write_file(folder / "tasks.json", "{\"data\":");

    auto result = config::quarantine_store_if_corrupt(*app, "config/tasks.json");

    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_FALSE(fs::exists(folder / "tasks.json"));
    auto names = names_in(folder);
    ASSERT_EQ(names.size(), 1u);
    // This overload takes no time argument, so only the prefix of the new name can be checked.
    EXPECT_TRUE(names.begin()->starts_with("tasks.json.corrupt-"));
}

// The store client's open of a damaged file: load, see no data, set the
// file aside; from then on the store writes a fresh file as usual.
TEST_F(ConfigFileCommands, changes_after_a_file_is_set_aside_reach_the_next_start)
{
    write_file(folder / "tasks.json", "{\"data\":{\"items\":[1,");
    auto rid = app->stores().load("main", "config/tasks.json", {});
    ASSERT_TRUE(rid) << rid.error();
    // Loading a damaged file succeeds but yields no value: null, with false for "not present".
    // That is the state in which the client asks for the quarantine.
    ASSERT_EQ(app->stores().get("main", *rid, "data"), (std::pair { host::Json(nullptr), false }));
    ASSERT_EQ(config::quarantine_store_if_corrupt(*app, "config/tasks.json"), true);

    ASSERT_TRUE(app->stores().set("main", *rid, "data", { { "items", { 7 } } }));
    auto saved = app->stores().save("main", *rid);
    ASSERT_TRUE(saved) << saved.error();

    // A second service on the same application folder plays the part of a restart: it has to read
    // the value from disk, not from the memory of the first.
    host::StoreService next_start({ [this] { return std::optional(folder.parent_path()); }, nullptr });
    auto reopened = next_start.load("main", "config/tasks.json", {});
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(next_start.get("main", *reopened, "data"), (std::pair { host::Json { { "items", { 7 } } }, true }));
    auto names = names_in(folder);
    // The fresh tasks.json and one copy set aside: saving neither replaced the damaged copy nor
    // made another.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.starts_with("tasks.json.corrupt-"); }), 1);
}

} // namespace
