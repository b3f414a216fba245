/*
 * Checks which stored JSON files count as a widget's own and what an export of them returns. The
 * naming rule is tested alone, then the collector runs on a profile folder and a configuration
 * folder under one temporary root, and at the end the same export is requested as a command on a
 * test app. Profile files are found by their names, while those in the configuration folder take
 * part when the caller names them. A bad id or too much data gives an error text, whereas an
 * unusable file is just left out.
 */
#include "../commands/recorded_call.h"
#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "config/profiles.h"
#include "widgets/widget_data.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using host::Json;
using shell_test::TempFolder;
using shell_test::write_file;

TEST(WidgetData, store_files_of_a_widget_are_its_own_name_or_its_dotted_parts)
{
    struct Case {
        const char* file_name;
        bool belongs;
    };
    // The id must be followed by a dot, so tasksx fails, and the name must end in .json without an
    // empty part. A last part of "cache" rules a file out, even after another part as in
    // tasks.feed.cache.json.
    const std::vector<Case> cases = {
        { "tasks.json", true },
        { "tasks.data.json", true },
        { "tasks.view.json", true },
        { "tasks.cache.json", false },
        { "tasks.feed.cache.json", false },
        { "tasksx.data.json", false },
        { "tasks..json", false },
        { "tasks.json.tmp", false },
        { "tasks.data.json.corrupt-17", false },
        { "todo.data.json", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file_name);
        EXPECT_EQ(widgets::is_widget_store_file("tasks", test.file_name), test.belongs);
    }
}

class WidgetDataFolders : public ::testing::Test {
protected:
    TempFolder folders;
    fs::path profile = folders.path() / "profiles" / "p-abc123";
    fs::path config = folders.path() / "config";

    void SetUp() override
    {
        fs::create_directories(profile);
        fs::create_directories(config);
    }
};

TEST_F(WidgetDataFolders, exports_the_widget_stores_of_the_profile_and_the_named_global_ones)
{
    write_file(profile / "tasks.data.json", R"({"data":{"items":[1,2]}})");
    write_file(profile / "tasks.config.json", R"({"data":{"sort":"due"}})");
    write_file(profile / "tasks.cache.json", R"({"data":{"entries":{}}})");
    // Neither this file nor the next stops the export: one does not parse, the other has no "data"
    // key, and both are passed over.
    write_file(profile / "tasks.broken.json", R"({"data":)");
    write_file(profile / "tasks.empty.json", R"({"other":1})");
    write_file(profile / "notes.data.json", R"({"data":{"text":"x"}})");
    write_file(config / "tasks.global.json", R"({"data":{"g":true}})");
    // Shares its name with a profile store but is not among the named globals, so the profile's
    // items must be the ones exported.
    write_file(config / "tasks.data.json", R"({"data":{"items":["config, not the profile"]}})");

    // A named global without a file, or with path pieces in its name, adds nothing and raises no
    // error.
    auto exported = widgets::collect_widget_data(profile, config, "tasks", { "tasks.global", "tasks.missing", "../escape" });

    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->dump(),
        Json::parse(R"([
        {"name":"tasks.config","data":{"sort":"due"}},
        {"name":"tasks.data","data":{"items":[1,2]}},
        {"name":"tasks.global","data":{"g":true}}
    ])")
            .dump());
}

TEST_F(WidgetDataFolders, the_default_profile_counts_a_global_store_once_and_nothing_gives_an_empty_list)
{
    write_file(config / "alarms.data.json", R"({"data":{"alarms":[]}})");
    // Profile and configuration are the same folder here, so the file can be reached twice: as a
    // profile store and by its global name.
    auto exported = widgets::collect_widget_data(config, config, "alarms", { "alarms.data" });
    ASSERT_TRUE(exported) << exported.error();
    // Compared as raw text, which also fixes the order of the keys: name before data.
    EXPECT_EQ(exported->dump(), R"([{"name":"alarms.data","data":{"alarms":[]}}])");

    auto nothing = widgets::collect_widget_data(profile, config, "pomodoro", {});
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(nothing->dump(), "[]");
}

TEST_F(WidgetDataFolders, refuses_a_bad_id_and_data_over_eight_megabytes)
{
    for (const std::string& id : std::vector<std::string> { "", "../tasks", "tasks.data", std::string(65, 'a') }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(widgets::collect_widget_data(profile, config, id, {}).error(), "Id de widget inválido: " + id);
    }
    // 64 characters is the longest id accepted, and finding no files for it is still a success.
    EXPECT_TRUE(widgets::collect_widget_data(profile, config, std::string(64, 'a'), {}));

    // The JSON around the text adds 11 bytes to each half, so either file passes alone and the two
    // together exceed the limit by 22 bytes.
    std::string half(widgets::WIDGET_DATA_LIMIT / 2, 'x');
    write_file(profile / "media.a.json", R"({"data":")" + half + R"("})");
    write_file(profile / "media.b.json", R"({"data":")" + half + R"("})");
    EXPECT_EQ(widgets::collect_widget_data(profile, config, "media", {}).error(), "Los datos de este widget superan los 8 MB.");
}

TEST_F(WidgetDataFolders, sizes_count_before_parsing_up_to_exactly_eight_megabytes)
{
    // Two files of exactly 8 MiB together, the second no JSON at all.
    std::string head = R"({"data":")";
    // head has 9 bytes and the closing quote and brace 2, so 4,194,304 - 11 = 4,194,293 x's make
    // the file exactly half the limit.
    std::string first = head + std::string(widgets::WIDGET_DATA_LIMIT / 2 - head.size() - 2, 'x') + R"("})";
    write_file(profile / "media.a.json", first);
    write_file(profile / "media.b.json", std::string(widgets::WIDGET_DATA_LIMIT / 2, '{'));
    // The spaces around the id are dropped before it is matched. The one entry is media.a, since
    // media.b does not parse.
    auto exactly = widgets::collect_widget_data(profile, config, " media ", {});
    ASSERT_TRUE(exactly) << exactly.error();
    EXPECT_EQ(exactly->size(), 1u);
    // One byte more tips the total, although this file could not be exported anyway: its size
    // counts whatever it contains.
    write_file(profile / "media.b.json", std::string(widgets::WIDGET_DATA_LIMIT / 2 + 1, '{'));
    EXPECT_EQ(widgets::collect_widget_data(profile, config, "media", {}).error(), "Los datos de este widget superan los 8 MB.");
}

TEST_F(WidgetDataFolders, names_stay_inside_their_folder_and_system_stores_belong_to_no_widget)
{
    // Lies one level above the configuration folder, where note/../../x.json would lead from
    // there. A name used as a plain path would export "outside".
    write_file(folders.path() / "x.json", R"({"data":"outside"})");
    write_file(config / "app.config.json", R"({"data":{"theme":"dark"}})");
    write_file(profile / "app.config.json", R"({"data":{"theme":"dark"}})");
    write_file(profile / "app.json", R"({"data":1})");
    write_file(config / "note.settings.json", R"({"data":"global"})");
    write_file(profile / "note.settings.json", R"({"data":"profile"})");
    // A null value is still exported: what counts is that the "data" key is present.
    write_file(profile / "note.json", R"({"data":null})");

    struct Case {
        std::string widget;
        std::vector<std::string> globals;
        std::string exported;
    };
    for (const auto& each : std::vector<Case> {
             { "note", { "note./../../x", "note/../../x", "note..x" },
                 R"([{"name":"note","data":null},{"name":"note.settings","data":"profile"}])" },
             { "app", { "app.config" }, R"([{"name":"app","data":1}])" },
             // A global name is read from the configuration folder only, once.
             { "note", { " note.settings ", "note.settings", "other", "note.cache" },
                 R"([{"name":"note","data":null},{"name":"note.settings","data":"global"}])" },
         }) {
        // Reads the first global name for the trace, so a case needs at least one.
        SCOPED_TRACE(each.widget + " " + each.globals.front());
        auto exported = widgets::collect_widget_data(profile, config, each.widget, each.globals);
        ASSERT_TRUE(exported) << exported.error();
        EXPECT_EQ(exported->dump(), Json::parse(each.exported).dump());
    }
    EXPECT_FALSE(widgets::is_widget_store_name("note", "note./../../x"));
    EXPECT_FALSE(widgets::is_widget_store_name("layout", "layout"));
    EXPECT_TRUE(widgets::is_widget_store_name("note", "note.stickies"));
}

// Links among the store files are passed over as folders are: nothing of
// theirs is exported and nothing is logged about them.
TEST(WidgetDataCommand, links_among_the_store_files_are_passed_over_without_a_word)
{
    TempFolder root;
    // Set before the app is built, so that the store folder it resolves lies under the temporary
    // root.
    shell_test::ScopedEnv appdata("APPDATA", (root.path() / "roaming").string());
    auto app = test_support::test_app({ .context = test_support::context_of() });
    ASSERT_TRUE(app);
    auto store = config::effective_store_dir(*app);
    ASSERT_TRUE(store) << store.error();
    fs::create_directories(*store);
    write_file(*store / "notes.json", R"({"data":1})");
    write_file(root.path() / "elsewhere.json", R"({"data":"outside"})");
    // The target comes first, the link second. The three links lead outside the store, to a store
    // that is exported anyway, and to nothing; following them would add entries or a failed read.
    fs::create_symlink(root.path() / "elsewhere.json", *store / "notes.outside.json");
    fs::create_symlink(*store / "notes.json", *store / "notes.alias.json");
    fs::create_symlink(root.path() / "missing.json", *store / "notes.dangling.json");

    test_support::LogCapture log;
    cmd::testing::RecordedCall call("widget_data_export", Json { { "widgetId", "notes" }, { "globalStores", Json::array() } }, app.get());
    ASSERT_TRUE(cmd::dispatch_command(cmd::program_commands(), call.message));
    EXPECT_EQ(call.wait(), cmd::testing::ok(Json::parse(R"([{"name":"notes","data":1}])")));
    EXPECT_FALSE(log.contains("no pude leer")) << "a link was logged as unreadable";
    app->cleanup();
}

} // namespace
