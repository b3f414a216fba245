/*
 * Tests of the application's store service, which keeps JSON objects in files below the
 * application's folder and hands each window resource ids for them. The StoreService fixture
 * builds a whole application over a temporary folder, sends it commands by window label and
 * records the change events it emits; other tests build host::StoreService directly, to hold up,
 * fail or cut short its file writes. A typical test loads a path to get an id, changes the store
 * through that id, then compares the answers, the recorded events and the bytes on disk. Writers
 * and readers may answer on other threads, so the tests that use callbacks wait on a condition
 * variable or a promise before they look at a result.
 */
#include "../shell/test_folders.h"
#include "../support/kill_loop.h"
#include "../support/test_app.h"
#include "base/json_text.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/host_commands.h"
#include "host/store.h"
#include "platform/files.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <future>
#include <glib.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::Json;
using shell_test::read_file;
using shell_test::write_file;

// Label patterns that receive the store commands: "widget-a" falls under "widget-*" and "float-a"
// under "float-*".
const std::vector<std::string> ALL = { "main", "widget-*", "float-*" };

host::AppContext store_context()
{
    host::AppContext context;
    context.identity = { "Trovane", "1.2.3", "com.example.trovane" };
    for (const char* op :
        { "load", "get", "set", "delete", "has", "keys", "values", "entries", "length", "clear", "reset", "save", "save_all", "reload" })
        context.grants.add(std::string("plugin:store|") + op, ALL);
    context.grants.add("plugin:resources|close", ALL);
    // Confines labels matching "float-*" to stores named "app.config" or "float.*". The name is
    // compared without its folder and ".json": "profiles/p-abc123/float.view.json" counts as
    // "float.view" and is admitted, while "config/actions.json" is not.
    context.grants.confine({ { "float-*" }, { "app.config", "float.*" } });
    // Two windows are declared. The tests also call as "float-a", which has no entry here: its
    // rights come from the label patterns above.
    for (const char* label : { "main", "widget-a" }) {
        host::WindowOptions options;
        options.label = label;
        options.inner_size = { 400, 300 };
        options.visible = false;
        options.focus = false;
        context.windows.push_back(options);
    }
    return context;
}

// One recorded event: the label whose listener heard it, and the payload as sent. A store open in
// two windows therefore yields two records for one change.
struct Change {
    std::string window;
    Json payload;
};

// A built application over a fresh roaming folder, with the store change
// events of both windows recorded.
class StoreService : public testing::Test {
protected:
    // Monitors are given as an empty list and the windows stay hidden. A failed build ends SetUp
    // with a fatal failure, and GoogleTest then skips the test body, so the tests may use m_app
    // without checking it.
    void SetUp() override
    {
        test_support::TestAppOptions options;
        options.monitors = std::vector<host::Monitor> {};
        options.runtime_threads = 0;
        options.context = store_context();
        auto app = test_support::build_test_app(std::move(options));
        ASSERT_TRUE(app) << app.error();
        m_app = std::move(*app);
        for (const char* label : { "main", "widget-a" }) {
            // The label is captured as a pointer to a string literal, which outlives the loop. The
            // tests read m_changes straight after a command returns, so they rely on the events
            // having been delivered by then.
            m_app->events().listen_native(
                host::STORE_CHANGE_EVENT,
                [this, label](const std::string&, const Json& payload) {
                    m_changes.push_back({ label, payload });
                },
                host::EventTarget::any_label(label));
        }
    }

    // The last part has to equal the identifier given in store_context(), or the tests would look
    // for files in a folder the application does not use.
    fs::path app_dir() const { return m_roaming.path() / "com.example.trovane"; }

    // Hands back the failure as a value, for the tests that expect a refusal; ok() is for calls
    // that must succeed.
    host::JsonResult call(const std::string& label, const std::string& name, const Json& args)
    {
        return host::call_host_command(*m_app, label, name, args);
    }

    // A failed call is reported without ending the test, and the caller goes on with a null value.
    Json ok(const std::string& label, const std::string& name, const Json& args)
    {
        auto result = call(label, name, args);
        EXPECT_TRUE(result) << name << ": " << result.error();
        return result ? *result : Json();
    }

    // Opens a store and returns the new resource id. Loading a path again in the same window opens
    // another resource, so two loads need two closes before the store is let go.
    uint64_t load(const std::string& label, const std::string& path, const Json& options = Json::object())
    {
        return ok(label, "plugin:store|load", { { "path", path }, { "options", options } }).get<uint64_t>();
    }

    // The order of these members matters: the environment variable needs the folder's path, and
    // the application is built once both exist. Destruction runs in reverse, so the application
    // ends while its folder is still there.
    shell_test::TempFolder m_roaming;
    shell_test::ScopedEnv m_appdata { "APPDATA", m_roaming.path().string() };
    std::unique_ptr<host::App> m_app;
    std::vector<Change> m_changes;
};

struct PathCase {
    std::string path;
    // The resolved path below the application folder, or nothing when refused.
    std::optional<std::string> below;
};

// Names are refused rather than tidied up: "./config/a.json" and "config//a.json" fail although a
// lenient reading would find a plain path in them.
TEST(StorePath, only_plain_relative_names_resolve)
{
    // The NUL case passes an explicit length of 16, since a plain conversion from the literal
    // would stop at "config/a". The length limits come from 255 bytes a name: ".all.tmp" takes 8,
    // which leaves 247 for the file's own name, while a folder gets no such sibling and may use
    // all 255.
    const std::vector<PathCase> cases = {
        { "config/app.config.json", "config/app.config.json" },
        { "profiles/p-abc123/tasks.data.json", "profiles/p-abc123/tasks.data.json" },
        { "a..b.json", "a..b.json" },
        // A drive prefix is ordinary text on Linux.
        { "C:/x.json", "C:/x.json" },
        { "", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { "../outside.json", std::nullopt },
        { "config/../../outside.json", std::nullopt },
        { "./config/a.json", std::nullopt },
        { "config/./a.json", std::nullopt },
        { "config//a.json", std::nullopt },
        { "config/a.json/", std::nullopt },
        { "config/..", std::nullopt },
        { "config\\..\\..\\outside.json", std::nullopt },
        { std::string("config/a\0b.json", 16), std::nullopt },
        // A file in place of one of the application's own folders would block it.
        { "config", std::nullopt },
        { "profiles", std::nullopt },
        { "plugins", std::nullopt },
        { "profiles/p-abc123", std::nullopt },
        { "plugins/some.plugin", std::nullopt },
        { "config/profiles", "config/profiles" },
        { "configs", "configs" },
        { "plugins/some.plugin/settings.json", "plugins/some.plugin/settings.json" },
        // No name past what the file system takes, the file's own leaving
        // room for its temporary siblings ("<file>.all.tmp").
        { "config/" + std::string(247, 'n'), "config/" + std::string(247, 'n') },
        { "config/" + std::string(248, 'n'), std::nullopt },
        { std::string(255, 'f') + "/a.json", std::string(255, 'f') + "/a.json" },
        { std::string(256, 'f') + "/a.json", std::nullopt },
    };
    const fs::path app_dir = "/home/user/.config/com.example.trovane";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        auto resolved = host::resolve_store_path(app_dir, test.path);
        // A refusal is checked by its common opening here; the full wording is compared in the
        // test of the arguments below.
        if (!test.below) {
            ASSERT_FALSE(resolved);
            EXPECT_TRUE(resolved.error().starts_with("invalid store path")) << resolved.error();
            continue;
        }
        ASSERT_TRUE(resolved) << resolved.error();
        EXPECT_EQ(*resolved, app_dir / *test.below);
    }
}

// The messages are compared whole, so a change in wording, or in which of two checks comes first,
// shows up here.
TEST_F(StoreService, arguments_are_checked_before_any_file_is_touched)
{
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    // A real id is needed for the case that leaves out the key: with a bad id as well, the
    // complaint could be about either.
    uint64_t rid = load("main", "config/a.json");
    // The long name has 300 letters and the 5 bytes of ".json", hence 305 in the message. An id of
    // -1 is no id at all, while rid + 100 is well formed but was never opened, so the two fail
    // with different errors.
    const std::vector<Case> cases = {
        { "plugin:store|load", { { "path", "../a.json" } }, "invalid store path `../a.json`: \".\" and \"..\" are not allowed" },
        { "plugin:store|load", { { "path", "config/" + std::string(300, 'n') + ".json" } },
            "invalid store path `config/" + std::string(300, 'n') + ".json`: a name of 305 bytes, longer than 247" },
        { "plugin:store|load", Json::object(),
            "invalid args `path` for command `plugin:store|load`: command plugin:store|load missing required key path" },
        { "plugin:store|load", { { "path", "config/b.json" }, { "options", { { "defaults", Json::array() } } } },
            "invalid args `options` for command `plugin:store|load`: `defaults` must be an object" },
        { "plugin:store|get", { { "key", "data" } }, "invalid args `rid` for command `plugin:store|get`: expected a resource id" },
        { "plugin:store|get", { { "rid", -1 }, { "key", "data" } },
            "invalid args `rid` for command `plugin:store|get`: expected a resource id" },
        { "plugin:store|get", { { "rid", rid } },
            "invalid args `key` for command `plugin:store|get`: command plugin:store|get missing required key key" },
        { "plugin:store|get", { { "rid", rid + 100 }, { "key", "data" } },
            fmt::format("store resource {} is not open in this window", rid + 100) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name + " " + test.args.dump());
        auto result = call("main", test.name, test.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), test.error);
    }
    // This is where "../a.json" would have landed, one level above the application's folder.
    EXPECT_FALSE(fs::exists(m_roaming.path() / "a.json"));
    // The one resource is the load at the top; a refused load leaves none behind.
    EXPECT_EQ(m_app->stores().resource_count("main"), 1u);
}

// A confined window opens only the stores its scope names, in either folder
// and in either form of the load; nothing of another store is read.
TEST_F(StoreService, a_confined_window_opens_only_its_own_stores)
{
    struct Case {
        std::string path;
        bool admitted;
    };
    // The last case has an admitted name, "app.config", and is still refused: the scope reaches
    // stores in config and in a profile, not those in a plugin's folder.
    const std::vector<Case> cases = {
        { "config/app.config.json", true },
        { "profiles/p-abc123/float.view.json", true },
        { "config/actions.json", false },
        { "profiles/p-abc123/actions.json", false },
        { "plugins/x/app.config.json", false },
    };
    for (const auto& test : cases) {
        // Runs each path through both overloads of call_host_command, the one that returns its
        // answer and the one that passes it to a callback, as the scope has to hold in both.
        for (bool later : { false, true }) {
            SCOPED_TRACE(test.path + (later ? " later" : " now"));
            Json args = { { "path", test.path } };
            std::mutex lock;
            std::condition_variable answered;
            std::optional<host::JsonResult> result;
            if (later) {
                // The callback may run on another thread. It notifies while it holds the lock, so
                // the waiter cannot wake up and destroy the condition variable before notify_all
                // has returned.
                host::call_host_command(*m_app, "float-a", "plugin:store|load", args, [&](host::JsonResult answer) {
                    std::lock_guard guard(lock);
                    result = std::move(answer);
                    answered.notify_all();
                });
            } else {
                result = call("float-a", "plugin:store|load", args);
            }
            std::unique_lock guard(lock);
            // After the returning form the result is already there and the wait ends at once.
            answered.wait(guard, [&] { return result.has_value(); });
            ASSERT_EQ(result->has_value(), test.admitted);
            if (!test.admitted)
                EXPECT_EQ(result->error(), fmt::format("store `{}` not allowed by ACL", test.path));
        }
    }
    // Two admitted paths, each loaded in both forms, make four resources: refused loads add
    // nothing, and a second load of a path counts again.
    EXPECT_EQ(m_app->stores().resource_count("float-a"), 4u);
    // The windows that host widgets are not confined.
    load("main", "config/actions.json");
}

// Windows that load the same path share one set of contents, but each knows it under its own id,
// so an event has to carry the id of the window it goes to.
TEST_F(StoreService, a_write_reaches_every_window_holding_the_path_with_its_own_id)
{
    uint64_t in_main = load("main", "config/app.config.json");
    uint64_t in_widget = load("widget-a", "config/app.config.json");
    uint64_t other = load("widget-a", "config/other.json");
    ASSERT_NE(in_main, in_widget);

    ok("main", "plugin:store|set", { { "rid", in_main }, { "key", "data" }, { "value", { { "accent", "red" } } } });
    ok("widget-a", "plugin:store|set", { { "rid", other }, { "key", "data" }, { "value", 1 } });
    // The widget deletes through its own id the key that main set through another, which works
    // because both ids lead to the same contents. The answer tells whether the key was there.
    EXPECT_TRUE(ok("widget-a", "plugin:store|delete", { { "rid", in_widget }, { "key", "data" } }).get<bool>());
    // Deleting what is not there changes nothing and tells no one.
    EXPECT_FALSE(ok("widget-a", "plugin:store|delete", { { "rid", in_widget }, { "key", "data" } }).get<bool>());

    // A removed key is announced with a null value and "exists" false, which is why passing
    // nullptr here stands for a delete.
    auto payload = [](uint64_t rid, std::string path, Json value) {
        bool exists = !value.is_null();
        return Json { { "path", path }, { "resourceId", rid }, { "key", "data" }, { "exists", exists }, { "value", value } };
    };
    // Five events in all: two for the set in the shared store, one for the set in the store that
    // the widget alone holds, two for the first delete and none for the second.
    const std::vector<std::pair<std::string, Json>> expected = {
        { "main", payload(in_main, "config/app.config.json", { { "accent", "red" } }) },
        { "widget-a", payload(in_widget, "config/app.config.json", { { "accent", "red" } }) },
        { "widget-a", payload(other, "config/other.json", 1) },
        { "main", payload(in_main, "config/app.config.json", nullptr) },
        { "widget-a", payload(in_widget, "config/app.config.json", nullptr) },
    };
    // Fatal on purpose: the loop below indexes m_changes by the expected count and would run past
    // its end if events were missing.
    ASSERT_EQ(m_changes.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(m_changes[index].window, expected[index].first);
        EXPECT_EQ(m_changes[index].payload, expected[index].second);
    }
}

TEST_F(StoreService, save_writes_the_whole_object_and_a_later_open_reads_it)
{
    uint64_t rid = load("main", "profiles/p-abc123/tasks.data.json");
    ok("main", "plugin:store|set", { { "rid", rid }, { "key", "data" }, { "value", { { "items", { 1, 2 } } } } });
    ok("main", "plugin:store|set", { { "rid", rid }, { "key", "extra" }, { "value", true } });
    EXPECT_EQ(ok("main", "plugin:store|keys", { { "rid", rid } }), Json::array({ "data", "extra" }));
    EXPECT_EQ(ok("main", "plugin:store|length", { { "rid", rid } }), 2);
    EXPECT_EQ(ok("main", "plugin:store|entries", { { "rid", rid } }),
        Json::array({ Json::array({ "data", { { "items", { 1, 2 } } } }), Json::array({ "extra", true }) }));
    // Nothing reaches the disk before the save.
    fs::path file = app_dir() / "profiles/p-abc123/tasks.data.json";
    // The store was opened without autoSave, so its changes stay in memory until a save is asked
    // for.
    EXPECT_FALSE(fs::exists(file));
    ok("main", "plugin:store|save", { { "rid", rid } });
    EXPECT_EQ(Json::parse(read_file(file)), (Json { { "data", { { "items", { 1, 2 } } } }, { "extra", true } }));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // The last resource gone, the store is forgotten and read back from the file.
    ok("main", "plugin:resources|close", { { "rid", rid } });
    // The closed id is refused even though the file it stood for still exists.
    EXPECT_FALSE(call("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } }));
    // Changes the file behind the service's back. Reading 3 below, and not the saved 1 and 2,
    // proves that the contents came from the disk and not from memory.
    write_file(file, R"({"data":{"items":[3]}})");
    uint64_t again = load("widget-a", "profiles/p-abc123/tasks.data.json");
    // A get answers with a pair, the value and whether the key exists, so that a stored null can
    // be told from a missing key.
    EXPECT_EQ(ok("widget-a", "plugin:store|get", { { "rid", again }, { "key", "data" } }), Json::array({ { { "items", { 3 } } }, true }));
}

// The file does not exist, so the store starts as {"a":1,"b":2}. The two sets make it
// {"a":5,"b":2,"c":3}, and the reset brings back the defaults.
TEST_F(StoreService, defaults_fill_an_absent_file_and_reset_returns_to_them)
{
    uint64_t rid = load("main", "config/s.json", { { "defaults", { { "a", 1 }, { "b", 2 } } } });
    EXPECT_EQ(ok("main", "plugin:store|get", { { "rid", rid }, { "key", "a" } }), Json::array({ 1, true }));
    ok("main", "plugin:store|set", { { "rid", rid }, { "key", "a" }, { "value", 5 } });
    ok("main", "plugin:store|set", { { "rid", rid }, { "key", "c" }, { "value", 3 } });
    // Drops the events of the two sets, so that the counts below belong to the reset alone.
    m_changes.clear();

    ok("main", "plugin:store|reset", { { "rid", rid } });
    // "b" held its default all along, so it is in the entries but not among the announced changes.
    EXPECT_EQ(ok("main", "plugin:store|entries", { { "rid", rid } }), Json::array({ Json::array({ "a", 1 }), Json::array({ "b", 2 }) }));
    // Only the keys that changed are announced: "a" back to 1, "c" gone.
    ASSERT_EQ(m_changes.size(), 2u);
    EXPECT_EQ(m_changes[0].payload["key"], "a");
    EXPECT_EQ(m_changes[0].payload["value"], 1);
    EXPECT_EQ(m_changes[1].payload["key"], "c");
    EXPECT_EQ(m_changes[1].payload["exists"], false);

    m_changes.clear();
    ok("main", "plugin:store|clear", { { "rid", rid } });
    EXPECT_EQ(ok("main", "plugin:store|length", { { "rid", rid } }), 0);
    // One event each for "a" and "b", the keys the reset had left. Unlike reset, clear does not
    // bring the defaults back.
    EXPECT_EQ(m_changes.size(), 2u);
    EXPECT_EQ(ok("main", "plugin:store|has", { { "rid", rid }, { "key", "a" } }), false);
}

TEST_F(StoreService, an_unparsable_file_opens_empty_and_is_never_written_over)
{
    fs::create_directories(app_dir() / "config");
    fs::path file = app_dir() / "config/tasks.json";
    // Cut off in the middle of the array, as an interrupted write could leave a file.
    const std::string broken = R"({"data": {"items": [1, 2)";
    write_file(file, broken);

    uint64_t rid = load("main", "config/tasks.json");
    // The load succeeds and the broken contents show as an absent key, so the caller learns of the
    // trouble at the save or the reload.
    EXPECT_EQ(ok("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } }), Json::array({ nullptr, false }));
    // Changes are accepted in memory even while the file cannot be saved over.
    ok("main", "plugin:store|set", { { "rid", rid }, { "key", "data" }, { "value", Json::object() } });
    auto saved = call("main", "plugin:store|save", { { "rid", rid } });
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("does not parse"), std::string::npos) << saved.error();
    // The reload fails as well, and it leaves the value set above in memory: the save at the end
    // of this test still writes it.
    EXPECT_FALSE(call("main", "plugin:store|reload", { { "rid", rid } }));
    // Compared byte for byte, as the broken text may be all that is left of the user's data.
    EXPECT_EQ(read_file(file), broken);

    // Once the file was set aside, the store may create it anew.
    fs::rename(file, app_dir() / "config/tasks.json.corrupt-1");
    // The refusal hangs on the file in place, not on the open resource: the same id saves as soon
    // as the path is free.
    ok("main", "plugin:store|save", { { "rid", rid } });
    EXPECT_EQ(Json::parse(read_file(file)), (Json { { "data", Json::object() } }));
}

// Built without recursion, handed over without a copy.
Json nested_array(size_t depth)
{
    // Depth 1 is [], and each round wraps the value once more: a depth of 3 takes two rounds and
    // gives [[[]]]. A depth of 0 gives [] as well.
    Json value = Json::array();
    for (size_t level = 1; level < depth; ++level) {
        Json outer = Json::array();
        // Moving keeps each round cheap; copying would walk the whole nest again at every level.
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

TEST_F(StoreService, a_value_nested_past_the_limit_is_refused_and_the_store_still_saves)
{
    uint64_t rid = load("main", "config/deep.json");
    // The first depth is the smallest that must be refused, the second one far beyond it, where
    // code that recurses once per level would be at risk of exhausting the stack.
    for (size_t depth : { base::MAX_JSON_DEPTH + 1, size_t { 60000 } }) {
        SCOPED_TRACE(depth);
        Json args = Json::object();
        args["rid"] = rid;
        args["key"] = "data";
        args["value"] = nested_array(depth);
        auto set = call("main", "plugin:store|set", args);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), "the value of `data` nests deeper than 512 levels");

        // Defaults are a second way into a store, so they are held to the limit too; otherwise a
        // value that set refuses could come in with the load.
        Json options = Json::object();
        options["defaults"] = Json::object();
        options["defaults"]["data"] = nested_array(depth);
        Json load_args = Json::object();
        load_args["path"] = "config/deep-defaults.json";
        load_args["options"] = std::move(options);
        auto loaded = call("main", "plugin:store|load", load_args);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), "invalid args `options` for command `plugin:store|load`: `defaults` nests deeper than 512 levels");
    }
    Json args = Json::object();
    args["rid"] = rid;
    args["key"] = "data";
    // A value of exactly the limit is still accepted, which fixes the boundary from the other
    // side.
    args["value"] = nested_array(base::MAX_JSON_DEPTH);
    ok("main", "plugin:store|set", args);
    ok("main", "plugin:store|save", { { "rid", rid } });
    // The limit applies to the value. The file wraps it in the store's own object, which adds a
    // level, so the text may nest one deeper than the limit and no more.
    EXPECT_FALSE(base::json_nesting_exceeds(read_file(app_dir() / "config/deep.json"), base::MAX_JSON_DEPTH + 1));
}

// The text below is well-formed JSON; its depth alone makes the service treat it like a file that
// does not parse, with an empty open and refused saves and reloads.
TEST_F(StoreService, a_file_nested_past_the_limit_reads_as_one_that_does_not_parse)
{
    fs::create_directories(app_dir() / "config");
    fs::path file = app_dir() / "config/deep.json";
    // 600 arrays inside the store's object, beyond the 512 levels that the refusals above name.
    const std::string deep = R"({"data":)" + std::string(600, '[') + std::string(600, ']') + "}";
    write_file(file, deep);

    uint64_t rid = load("main", "config/deep.json");
    EXPECT_EQ(ok("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } }), Json::array({ nullptr, false }));
    auto saved = call("main", "plugin:store|save", { { "rid", rid } });
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("does not parse"), std::string::npos) << saved.error();
    EXPECT_FALSE(call("main", "plugin:store|reload", { { "rid", rid } }));
    // The file keeps its text, since the service could not have put back what it never took in.
    EXPECT_EQ(read_file(file), deep);
}

// A link could lead a save out of the application's folder at any step of the path, so each place
// is tried in turn: the file, its temporary sibling and a folder on the way.
TEST_F(StoreService, saving_never_writes_through_a_symbolic_link)
{
    shell_test::TempFolder outside;
    const std::string kept = "outside\n";
    write_file(outside.path() / "target.json", kept);
    fs::create_directories(app_dir() / "config");
    struct Case {
        std::string path;
        // The link planted below the application folder, relative to it.
        std::string link;
        // What the link points at, always in the outside folder.
        fs::path target;
    };
    // The second case leaves the store file itself absent and links the name that the save would
    // use for its temporary file. In the last two the file name is harmless and a folder above it
    // is the link.
    const std::vector<Case> cases = {
        { "config/file.json", "config/file.json", outside.path() / "target.json" },
        { "config/temporary.json", "config/temporary.json.tmp", outside.path() / "target.json" },
        { "linked/x.json", "linked", outside.path() },
        { "config/deeper/x.json", "config/deeper", outside.path() },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        fs::create_symlink(test.target, app_dir() / test.link);
        // Loading through the link succeeds; it is the save that has to refuse.
        uint64_t rid = load("main", test.path);
        ok("main", "plugin:store|set", { { "rid", rid }, { "key", "data" }, { "value", 1 } });
        EXPECT_FALSE(call("main", "plugin:store|save", { { "rid", rid } }));
        // Catches a save that reports a failure but has already written through the link.
        EXPECT_EQ(read_file(outside.path() / "target.json"), kept);
        std::error_code ignored;
        // For the two linked folders the save would have created a new file here rather than
        // changed target.json.
        EXPECT_FALSE(fs::exists(outside.path() / "x.json", ignored));
        // Removes the link and not its target, so the outside file is there for the next case.
        fs::remove(app_dir() / test.link, ignored);
    }
    EXPECT_FALSE(fs::exists(outside.path() / "x.json"));
}

TEST_F(StoreService, a_folder_in_place_of_the_file_opens_empty_and_is_left_alone)
{
    // Creates a folder under the very name of the store's file.
    fs::create_directories(app_dir() / "config/tasks.json");
    uint64_t rid = load("main", "config/tasks.json");
    EXPECT_EQ(ok("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } }), Json::array({ nullptr, false }));
    auto saved = call("main", "plugin:store|save", { { "rid", rid } });
    ASSERT_FALSE(saved);
    // The message differs from the one for broken JSON, as nothing was there to be parsed.
    EXPECT_NE(saved.error().find("not writing over it"), std::string::npos) << saved.error();
    EXPECT_FALSE(call("main", "plugin:store|reload", { { "rid", rid } }));
    EXPECT_TRUE(fs::is_directory(app_dir() / "config/tasks.json"));
}

// With autoSave a set is answered without waiting for its write, so a file that may not be
// replaced has to be spared by the writer as well, not just by an explicit save.
TEST_F(StoreService, an_automatic_store_saves_itself_but_not_over_an_unparsable_file)
{
    fs::create_directories(app_dir() / "config");
    write_file(app_dir() / "config/broken.json", "{");
    uint64_t broken = load("main", "config/broken.json", { { "autoSave", true } });
    uint64_t fine = load("main", "config/fine.json", { { "autoSave", true } });
    // Succeeds although the file is broken: the set changes memory, and the write that follows has
    // no caller to answer to.
    ok("main", "plugin:store|set", { { "rid", broken }, { "key", "k" }, { "value", 1 } });
    ok("main", "plugin:store|set", { { "rid", fine }, { "key", "k" }, { "value", 1 } });
    // The writes run on the stores' writers; closing flushes them.
    ok("main", "plugin:resources|close", { { "rid", broken } });
    ok("main", "plugin:resources|close", { { "rid", fine } });
    // Read after the close, when no write can be pending any more; before it, an untouched file
    // could merely mean that the writer had not got to it.
    EXPECT_EQ(read_file(app_dir() / "config/broken.json"), "{");
    EXPECT_EQ(Json::parse(read_file(app_dir() / "config/fine.json")), (Json { { "k", 1 } }));
}

TEST_F(StoreService, reload_reads_the_file_again_and_announces_what_changed)
{
    fs::create_directories(app_dir() / "config");
    fs::path file = app_dir() / "config/r.json";
    write_file(file, R"({"data":{"v":1},"same":true})");
    uint64_t in_main = load("main", "config/r.json");
    uint64_t in_widget = load("widget-a", "config/r.json");

    // The service is not told of this edit; it takes a reload for the contents in memory to
    // follow.
    write_file(file, R"({"data":{"v":2},"same":true})");
    ok("main", "plugin:store|reload", { { "rid", in_main } });
    // Main asked for the reload and the widget sees the result, as both ids share the contents.
    EXPECT_EQ(ok("widget-a", "plugin:store|get", { { "rid", in_widget }, { "key", "data" } }), Json::array({ { { "v", 2 } }, true }));
    // One changed key in two windows makes two events. "same" kept its value and is not announced,
    // and neither load announced anything.
    ASSERT_EQ(m_changes.size(), 2u);
    EXPECT_EQ(m_changes[1].payload["key"], "data");

    // A file that went away reads as the defaults (none here).
    fs::remove(file);
    ok("main", "plugin:store|reload", { { "rid", in_main } });
    EXPECT_EQ(ok("main", "plugin:store|length", { { "rid", in_main } }), 0);
}

TEST_F(StoreService, resources_belong_to_their_window_and_go_with_it)
{
    uint64_t rid = load("main", "config/w.json");
    // An id is looked up among the calling window's resources, so another window's id gets the
    // same answer as one that was never given out.
    auto foreign = call("widget-a", "plugin:store|get", { { "rid", rid }, { "key", "data" } });
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), fmt::format("store resource {} is not open in this window", rid));
    // Closing is held to the same rule, otherwise one window could take a store away from another.
    EXPECT_FALSE(call("widget-a", "plugin:resources|close", { { "rid", rid } }));

    load("main", "config/x.json");
    EXPECT_EQ(m_app->stores().resource_count("main"), 2u);
    // Drops both of the window's resources at once, without a close for each.
    m_app->stores().forget_window("main");
    EXPECT_EQ(m_app->stores().resource_count("main"), 0u);
    EXPECT_FALSE(call("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } }));
}

// A page that reconnects its socket still holds its ids, so they must stay valid; after a reload
// the ids are lost with the old page, and their resources have to be released for it.
TEST_F(StoreService, a_reconnecting_page_keeps_its_stores_and_a_new_page_drops_them)
{
    struct Opening {
        const char* page;
        bool new_page;
    };
    // One window's event sockets in turn, each after the window loaded a store.
    const std::vector<Opening> openings = {
        { "a1", true }, // first socket
        { "a1", false }, // the same page reconnects
        { "b2", true }, // reloaded: another page id
        { "", true }, // a page without an id is always new
        { "", true },
        { "b2", true },
    };
    auto& stores = m_app->stores();
    for (size_t index = 0; index < openings.size(); ++index) {
        SCOPED_TRACE(index);
        // Loads before the socket opens, so that each opening has a resource to keep or to drop.
        uint64_t rid = load("main", "config/w.json");
        ok("main", "plugin:store|set", { { "rid", rid }, { "key", "data" }, { "value", index } });
        // Taken afresh in each round because the count varies: the reconnect at index 1 keeps its
        // resource, so index 2 begins with it still open and adds another.
        size_t held = stores.resource_count("main");
        // The answer tells whether the page counts as new. "b2" is new again at index 5, since
        // only the latest page of a window is compared and pages without an id came in between.
        EXPECT_EQ(stores.page_opened("main", openings[index].page), openings[index].new_page);
        auto read = call("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } });
        EXPECT_EQ(read.has_value(), !openings[index].new_page);
        EXPECT_EQ(stores.resource_count("main"), openings[index].new_page ? 0u : held);
    }

    // Another window's page and a closed window start afresh.
    uint64_t in_widget = load("widget-a", "config/w.json");
    // "b2" is still main's current page here, so it is no new one; for widget-a, which has had no
    // page yet, the same id is new. Pages are remembered for each window apart.
    EXPECT_FALSE(stores.page_opened("main", "b2"));
    EXPECT_TRUE(stores.page_opened("widget-a", "b2"));
    EXPECT_FALSE(call("widget-a", "plugin:store|get", { { "rid", in_widget }, { "key", "data" } }));
    stores.forget_window("main");
    // Forgetting a window forgets its page id too, so the same id starts afresh.
    EXPECT_TRUE(stores.page_opened("main", "b2"));
}

// Release serves a caller that is about to move or replace the file: the cached contents and the
// ids of all windows go, and nothing is written on the way.
TEST_F(StoreService, release_forgets_the_store_and_its_cached_contents_everywhere)
{
    fs::create_directories(app_dir() / "config");
    fs::path file = app_dir() / "config/inst.json";
    write_file(file, R"({"data":{"v":1}})");
    uint64_t in_main = load("main", "config/inst.json");
    uint64_t in_widget = load("widget-a", "config/inst.json");
    // Left unsaved, so that 9 in memory and 1 on the disk can be told apart below.
    ok("main", "plugin:store|set", { { "rid", in_main }, { "key", "data" }, { "value", { { "v", 9 } } } });

    // By its absolute file path, as a file command names it.
    EXPECT_TRUE(m_app->stores().release(file));
    // Answers whether there was an open store to forget, so a second call finds none.
    EXPECT_FALSE(m_app->stores().release(file));
    // No stale id writes the old contents back after the move.
    EXPECT_FALSE(call("main", "plugin:store|save", { { "rid", in_main } }));
    EXPECT_FALSE(call("widget-a", "plugin:store|save", { { "rid", in_widget } }));
    // The pending 9 was dropped, not flushed: the file has the text it was given at the start.
    EXPECT_EQ(read_file(file), R"({"data":{"v":1}})");

    uint64_t reopened = load("main", "config/inst.json");
    // Reads 1, so the new resource took its contents from the file and not from the released
    // store.
    EXPECT_EQ(ok("main", "plugin:store|get", { { "rid", reopened }, { "key", "data" } }), Json::array({ { { "v", 1 } }, true }));
    // And by the relative store path.
    EXPECT_TRUE(m_app->stores().release("config/inst.json"));
    // A path that leaves the application's folder names no store, and the answer is a plain false.
    EXPECT_FALSE(m_app->stores().release("../config/inst.json"));
}

// What a page's call answers when it reaches the application as the bridge
// hands it over, while the loop never turns; the answer comes on whichever
// thread finishes the call.
std::pair<bool, std::string> answer_without_loop(
    host::App& app, const std::string& label, const std::string& name, const Json& args, const std::function<void()>& on_answer = {})
{
    std::mutex lock;
    std::condition_variable answered;
    std::optional<std::pair<bool, std::string>> answer;
    // Runs on_answer before it stores the answer, so what on_answer observes is the state at the
    // very moment of answering, and the waiter cannot return before it is done.
    auto reply = std::make_shared<host::Reply>([&](bool ok, std::string text) {
        std::lock_guard guard(lock);
        if (on_answer)
            on_answer();
        answer.emplace(ok, std::move(text));
        answered.notify_all();
    });
    app.handle_ipc({ name, label, args, {} }, reply);
    std::unique_lock guard(lock);
    // A bound on a hang only: an answer that waits for the loop never comes.
    if (!answered.wait_for(guard, std::chrono::seconds(60), [&] { return answer.has_value(); }))
        return { false, "no answer without the loop" };
    return *answer;
}

TEST_F(StoreService, a_page_s_store_calls_are_answered_without_the_loop_and_a_save_once_the_file_is_written)
{
    auto loaded = answer_without_loop(*m_app, "main", "plugin:store|load", { { "path", "config/later.json" } });
    ASSERT_TRUE(loaded.first) << loaded.second;
    // Replies arrive as JSON text, so the id has to be parsed; an error is text of the same kind
    // and comes as a quoted string.
    uint64_t rid = Json::parse(loaded.second).get<uint64_t>();
    EXPECT_EQ(answer_without_loop(*m_app, "main", "plugin:store|set", { { "rid", rid }, { "key", "k" }, { "value", "v" } }),
        std::pair(true, std::string("null")));
    EXPECT_EQ(answer_without_loop(*m_app, "main", "plugin:store|get", { { "rid", rid }, { "key", "k" } }),
        std::pair(true, std::string(R"(["v",true])")));

    // The answer expected from a save, with the file's expected contents at the moment it came;
    // without contents the file is not compared.
    struct Case {
        uint64_t rid;
        std::pair<bool, std::string> answer;
        std::optional<Json> on_disk;
    };
    const std::vector<Case> cases {
        { rid, { true, "null" }, Json { { "k", "v" } } },
        { rid + 100, { false, fmt::format("\"store resource {} is not open in this window\"", rid + 100) }, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rid);
        std::string on_disk;
        // The file is read from within the reply. Reading it after the answer would let a write
        // that finished a little late pass unnoticed.
        auto answer = answer_without_loop(
            *m_app, "main", "plugin:store|save", { { "rid", test.rid } }, [&] { on_disk = read_file(app_dir() / "config/later.json"); });
        EXPECT_EQ(answer, test.answer);
        if (test.on_disk) {
            EXPECT_EQ(Json::parse(on_disk), *test.on_disk);
        }
    }
}

// The old page's stores have to be dropped when the new socket opens, not in a task left for the
// loop: a page may load a store before the loop turns, and a late task would then drop that store
// too.
TEST_F(StoreService, a_new_page_keeps_the_stores_it_opens_as_soon_as_its_socket_is_open)
{
    m_app->socket_opened("main", "page-1");
    // Lets the first page settle, so that the load below belongs to it.
    m_app->loop().drain();
    uint64_t earlier = load("main", "config/a.json");

    // The new page's call runs before the loop turns again.
    m_app->socket_opened("main", "page-2");
    auto loaded = answer_without_loop(*m_app, "main", "plugin:store|load", { { "path", "config/a.json" } });
    ASSERT_TRUE(loaded.first) << loaded.second;
    uint64_t rid = Json::parse(loaded.second).get<uint64_t>();
    // Runs whatever the second opening left for the loop; the new page's resource has to survive
    // it.
    m_app->loop().drain();

    // The key was never set, but a live id still answers, with no value; a dropped id makes the
    // call fail.
    EXPECT_TRUE(call("main", "plugin:store|get", { { "rid", rid }, { "key", "k" } }));
    EXPECT_FALSE(call("main", "plugin:store|get", { { "rid", earlier }, { "key", "k" } }));
}

// What is no store file (a FIFO, a file past the size limit, valid JSON
// followed by NULs) opens empty, without blocking and without being read,
// and is never written over.
TEST_F(StoreService, what_cannot_be_a_store_file_opens_empty_and_is_never_written_over)
{
    struct Case {
        const char* name;
        // Puts the unsuitable file in place. It returns nothing because a fatal GoogleTest
        // assertion needs a void function to return from.
        std::function<void(const fs::path&)> make;
    };
    // The NUL case counts 16 bytes of JSON and 4 NULs, so a reader that stops at the first NUL
    // would take it for a good file. Opening a FIFO for reading normally blocks until a writer
    // comes, so a plain open would hang the load.
    const std::vector<Case> cases = {
        { "fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); } },
        { "trailing-nuls", [](const fs::path& file) { write_file(file, std::string("{\"data\":{\"a\":1}}\0\0\0\0", 20)); } },
        // Valid JSON, one byte past the limit.
        { "too-large",
            [](const fs::path& file) {
                std::string text = R"({"data":{"a":1}})";
                // Spaces after a JSON value are allowed, so the size is all that is wrong with
                // this file.
                text.resize(host::MAX_STORE_FILE_BYTES + 1, ' ');
                write_file(file, text);
            } },
    };
    fs::create_directories(app_dir() / "config");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::string path = fmt::format("config/{}.json", test.name);
        fs::path file = app_dir() / path;
        test.make(file);
        // Looks at the file's type without opening it, which matters for the FIFO. Comparing it
        // again later shows that no regular file has taken its place.
        auto before = fs::symlink_status(file).type();

        // Goes through the helper with a time limit, so a load stuck on the FIFO is reported as a
        // missing answer and does not hang the test.
        auto loaded = answer_without_loop(*m_app, "main", "plugin:store|load", { { "path", path } });
        ASSERT_TRUE(loaded.first) << loaded.second;
        uint64_t rid = Json::parse(loaded.second).get<uint64_t>();
        EXPECT_EQ(ok("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } }), Json::array({ nullptr, false }));
        ok("main", "plugin:store|set", { { "rid", rid }, { "key", "data" }, { "value", 2 } });
        EXPECT_FALSE(call("main", "plugin:store|save", { { "rid", rid } }));
        EXPECT_FALSE(answer_without_loop(*m_app, "main", "plugin:store|reload", { { "rid", rid } }).first);
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        // Lets go of the store while the unsuitable file is still there, so the close is a last
        // chance to write over it wrongly.
        ok("main", "plugin:resources|close", { { "rid", rid } });
        fs::remove(file);
    }
}

// The bridge's thread takes every window's calls: a load that has a file
// to read is answered by the service's reader, never on the calling thread.
TEST_F(StoreService, a_page_s_load_reads_the_file_off_the_calling_thread)
{
    fs::create_directories(app_dir() / "config");
    write_file(app_dir() / "config/read.json", R"({"data":{"a":1}})");
    std::mutex lock;
    std::condition_variable answered;
    std::optional<std::thread::id> answered_on;
    std::optional<host::JsonResult> result;
    host::call_host_command(*m_app, "main", "plugin:store|load", { { "path", "config/read.json" } }, [&](host::JsonResult answer) {
        std::lock_guard guard(lock);
        answered_on = std::this_thread::get_id();
        result = std::move(answer);
        answered.notify_all();
    });
    std::unique_lock guard(lock);
    answered.wait(guard, [&] { return result.has_value(); });
    // The wait above runs on the thread that made the call, so a different id means that the
    // answer came from elsewhere.
    EXPECT_NE(*answered_on, std::this_thread::get_id());
    ASSERT_TRUE(*result) << result->error();
    uint64_t rid = (*result)->get<uint64_t>();
    guard.unlock();
    EXPECT_EQ(ok("main", "plugin:store|get", { { "rid", rid }, { "key", "data" } }), Json::array({ { { "a", 1 } }, true }));
}

// A service over a fresh folder whose file writes the test can hold up as
// they begin, and count.
class HeldWrites {
public:
    // The third member is called as each file write begins, and begin_write() may block there. The
    // first supplies the folder that the stores live under.
    HeldWrites()
        : m_stores({ [this] { return std::optional(m_folder.path()); }, nullptr, [this](const fs::path&) { begin_write(); } })
    {
    }

    host::StoreService& stores() { return m_stores; }
    fs::path file(const std::string& name) const { return m_folder.path() / name; }

    // Affects writes that begin from now on; one that has already passed begin_write() is not
    // stopped.
    void hold()
    {
        std::lock_guard lock(m_lock);
        m_held = true;
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    // The count runs from construction and includes finished writes, so waiting for 1 returns at
    // once when a write has already been made.
    void wait_for_writes(int count)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_begun >= count; });
    }
    int begun()
    {
        std::lock_guard lock(m_lock);
        return m_begun;
    }

private:
    // Runs on the thread that performs the write. It counts before it blocks, so wait_for_writes()
    // can see a write that is being held, and the wait gives up the lock meanwhile, so hold(),
    // release() and begun() still get through.
    void begin_write()
    {
        std::unique_lock lock(m_lock);
        ++m_begun;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_held; });
    }

    shell_test::TempFolder m_folder;
    std::mutex m_lock;
    // Shared by held writes and by wait_for_writes(), which wait for different things; hence
    // notify_all, with each waiter checking its own condition.
    std::condition_variable m_changed;
    int m_begun = 0;
    bool m_held = false;
    // Declared last so that it is destroyed first: it may still write while it ends, and those
    // writes call begin_write(), which needs the lock, the counters and the folder.
    host::StoreService m_stores;
};

// An automatic store need not write each change. While one write is under way later changes
// gather, and a single further write takes the contents as they are then.
TEST(StoreWriter, changes_made_during_a_write_become_one_write_of_the_latest_contents)
{
    HeldWrites writes;
    auto& stores = writes.stores();
    auto rid = stores.load("main", "config/burst.json", { .auto_save = true });
    ASSERT_TRUE(rid) << rid.error();
    writes.hold();
    ASSERT_TRUE(stores.set("main", *rid, "n", 0));
    // Makes sure that the first write has begun with n at 0. Without this wait the first write
    // might start after later sets, and the number of writes would depend on timing.
    writes.wait_for_writes(1);
    for (int n = 1; n <= 100; ++n)
        ASSERT_TRUE(stores.set("main", *rid, "n", n));
    // Has to come before the close, which waits for the writer; a held write would never let it
    // finish.
    writes.release();
    // Closing the last resource flushes the writer.
    ASSERT_TRUE(stores.close("main", *rid));
    // One write for n = 0 and one for the hundred sets that followed, carrying the last value,
    // 100.
    EXPECT_EQ(writes.begun(), 2);
    EXPECT_EQ(Json::parse(read_file(writes.file("config/burst.json"))), (Json { { "n", 100 } }));
}

TEST(StoreWriter, a_save_answers_only_once_its_contents_are_on_the_disk)
{
    HeldWrites writes;
    auto& stores = writes.stores();
    auto rid = stores.load("main", "config/saved.json", {});
    ASSERT_TRUE(rid) << rid.error();
    ASSERT_TRUE(stores.set("main", *rid, "k", 1));
    writes.hold();

    std::mutex lock;
    std::condition_variable answered;
    std::optional<tl::expected<void, std::string>> outcome;
    std::string on_disk;
    // Reads the file from within the answer, which is the moment the save claims to be done.
    stores.save_later("main", *rid, [&](const tl::expected<void, std::string>& saved) {
        std::lock_guard guard(lock);
        on_disk = read_file(writes.file("config/saved.json"));
        outcome = saved;
        answered.notify_all();
    });
    // Once the write has begun and stands still, an early answer would have its chance to show; a
    // check before this point would prove little.
    writes.wait_for_writes(1);
    {
        std::lock_guard guard(lock);
        // Tests whether an answer has arrived at all, not whether it was a success. The lock is
        // given up at the end of this block, as the callback needs it to answer.
        EXPECT_FALSE(outcome) << "answered while the write was held";
    }
    writes.release();
    std::unique_lock guard(lock);
    answered.wait(guard, [&] { return outcome.has_value(); });
    ASSERT_TRUE(*outcome) << outcome->error();
    EXPECT_EQ(Json::parse(on_disk), (Json { { "k", 1 } }));
}

// Saves asked for while a write is held fold into one next write: each hears
// an outcome, and the file ends with the last value set before its save.
TEST(StoreWriter, saves_asked_for_during_a_write_are_answered_and_keep_the_last_value)
{
    HeldWrites writes;
    auto& stores = writes.stores();
    auto rid = stores.load("main", "config/coalesced.json", {});
    ASSERT_TRUE(rid) << rid.error();
    std::mutex lock;
    std::condition_variable answered;
    int answers = 0;
    int failures = 0;
    // Shared by all 51 saves. Answers and failures are counted under one lock, so the two numbers
    // fit together when the waiter wakes.
    auto done = [&](const tl::expected<void, std::string>& saved) {
        std::lock_guard guard(lock);
        ++answers;
        failures += saved ? 0 : 1;
        answered.notify_all();
    };
    writes.hold();
    ASSERT_TRUE(stores.set("main", *rid, "n", 0));
    stores.save_later("main", *rid, done);
    // As in the burst test, the first write must be under way before more saves come, or they
    // could join it.
    writes.wait_for_writes(1);
    for (int n = 1; n <= 50; ++n) {
        ASSERT_TRUE(stores.set("main", *rid, "n", n));
        stores.save_later("main", *rid, done);
    }
    writes.release();
    std::unique_lock guard(lock);
    // The held save and the 50 that followed: a save folded into another's write must still be
    // answered on its own.
    answered.wait(guard, [&] { return answers == 51; });
    EXPECT_EQ(failures, 0);
    // The 50 later saves share the second write, which begins after the last set and so carries
    // 50.
    EXPECT_EQ(writes.begun(), 2);
    EXPECT_EQ(Json::parse(read_file(writes.file("config/coalesced.json"))), (Json { { "n", 50 } }));
}

// A write the disk refuses (fsync failing, say) is the save's answer, and
// the next save writes the latest contents.
TEST(StoreWriter, a_failed_write_is_the_save_s_answer_and_the_next_save_writes)
{
    shell_test::TempFolder folder;
    int attempts = 0;
    // The fourth member takes the place of the actual file write. It fails on the first attempt,
    // before touching the disk, and hands the later ones to the platform's atomic write.
    host::StoreService stores({ [&] { return std::optional(folder.path()); }, nullptr, {},
        [&](const fs::path& file, std::string_view text) -> tl::expected<void, std::string> {
            if (attempts++ == 0)
                return tl::unexpected(std::string("fsync: Input/output error"));
            return platform::write_file_atomic(file, text);
        } });
    auto rid = stores.load("main", "config/failing.json", {});
    ASSERT_TRUE(rid) << rid.error();
    for (int n : { 1, 2 }) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(stores.set("main", *rid, "n", n));
        std::promise<tl::expected<void, std::string>> outcome;
        stores.save_later("main", *rid, [&](const tl::expected<void, std::string>& saved) { outcome.set_value(saved); });
        // Waits for the answer in every round, so the second save cannot fold into the failed one.
        auto saved = outcome.get_future().get();
        if (n == 1) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), "fsync: Input/output error");
            // A failed write must not leave the file behind, nor stop the store from writing
            // later.
            EXPECT_FALSE(fs::exists(folder.path() / "config/failing.json"));
        } else {
            ASSERT_TRUE(saved) << saved.error();
        }
    }
    EXPECT_EQ(Json::parse(read_file(folder.path() / "config/failing.json")), (Json { { "n", 2 } }));
}

TEST(StoreWriter, automatic_saves_still_waiting_are_written_when_the_service_ends)
{
    shell_test::TempFolder folder;
    {
        // The service lives in a block of its own, so its destructor has run before the file is
        // read. The store is not closed first: ending the service has to flush it.
        host::StoreService stores({ [&] { return std::optional(folder.path()); }, nullptr });
        auto rid = stores.load("main", "config/last.json", { .auto_save = true });
        ASSERT_TRUE(rid) << rid.error();
        for (int n = 0; n < 50; ++n)
            ASSERT_TRUE(stores.set("main", *rid, "n", n));
    }
    // The loop sets 0 to 49, and however many writes it took, the last one has to carry 49.
    EXPECT_EQ(Json::parse(read_file(folder.path() / "config/last.json")), (Json { { "n", 49 } }));
}

TEST(StoreSave, a_save_killed_at_any_moment_leaves_the_old_or_the_new_file)
{
    shell_test::TempFolder folder;
    host::StoreService stores({ [&] { return std::optional(folder.path()); }, nullptr });
    auto rid = stores.load("main", "config/big.json", {});
    ASSERT_TRUE(rid) << rid.error();
    const fs::path file = folder.path() / "config/big.json";
    // 64 KiB make the write long enough to be interrupted, and give check() a known text in which
    // a missing piece is noticed.
    const std::string padding(64 * 1024, 'x');
    ASSERT_TRUE(stores.set("main", *rid, "data", { { "n", 0 }, { "padding", padding } }));
    // Puts a complete file in place before the first kill; otherwise a kill during the very first
    // save could rightly leave no file, and check() would fail.
    ASSERT_TRUE(stores.save("main", *rid));

    // Each round changes "n" and leaves the padding alone, so check() need not know which round
    // was the last to complete.
    auto write_once = [&](uint64_t iteration) {
        (void)stores.set("main", *rid, "data", { { "n", iteration }, { "padding", padding } });
        (void)stores.save("main", *rid);
    };
    auto check = [&]() -> std::optional<std::string> {
        // Parses without throwing: cut text gives a discarded value, which is tested first in the
        // condition below because it has no members to look at.
        Json parsed = Json::parse(read_file(file), nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("data") || parsed["data"].value("padding", "") != padding)
            return "the store file is cut or empty";
        return std::nullopt;
    };
    EXPECT_TRUE(test_support::survives_kill_loop(write_once, check, { 60, std::chrono::microseconds(20000) }));
}

} // namespace

namespace {

// A restore writes every store or none: with a store that cannot be written
// in the middle, the files before and after it keep what they held.
TEST_F(StoreService, save_all_writes_every_store_or_none)
{
    fs::path folder = app_dir() / "profiles/p-abc123";
    fs::create_directories(folder);
    shell_test::TempFolder outside;
    write_file(outside.path() / "target.json", "outside\n");
    write_file(folder / "note.a.json", R"({"data":"old a"})");
    write_file(folder / "note.c.json", R"({"data":"old c"})");
    // Makes the middle store the one that cannot be written. As it stands between two good ones,
    // stores written before the failure and stores still to come are both covered.
    fs::create_symlink(outside.path() / "target.json", folder / "note.b.json");
    std::vector<uint64_t> rids;
    for (const char* name : { "note.a", "note.b", "note.c" }) {
        // All three loads succeed, even the one through the link, whose target is not JSON; the
        // failure comes with save_all.
        uint64_t rid = load("main", std::string("profiles/p-abc123/") + name + ".json");
        ok("main", "plugin:store|set", { { "rid", rid }, { "key", "data" }, { "value", std::string("new ") + name } });
        rids.push_back(rid);
    }
    // One refused store fails the whole call, although the other two could have been written.
    EXPECT_FALSE(call("main", "plugin:store|save_all", { { "rids", rids } }));
    EXPECT_EQ(read_file(folder / "note.a.json"), R"({"data":"old a"})");
    EXPECT_EQ(read_file(folder / "note.c.json"), R"({"data":"old c"})");
    EXPECT_EQ(read_file(outside.path() / "target.json"), "outside\n");
    // Covers the temporary files of all three stores, including those prepared for the good ones
    // before the call gave up.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();

    // Removes the link itself, so note.b becomes an absent file that can be created.
    fs::remove(folder / "note.b.json");
    // Uses the same ids without setting the values again: a failed save_all keeps the changes in
    // memory, ready for another try.
    ok("main", "plugin:store|save_all", { { "rids", rids } });
    for (const char* name : { "note.a", "note.b", "note.c" }) {
        SCOPED_TRACE(name);
        auto file = folder / (std::string(name) + ".json");
        EXPECT_EQ(Json::parse(read_file(file)), (Json { { "data", std::string("new ") + name } }));
        // Written as a single save writes a store: for this user alone.
        struct stat info { };
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // Read and write for the owner and nothing for others. This also holds for note.a and
        // note.c, which existed before with the mode the test helper gave them.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

} // namespace
