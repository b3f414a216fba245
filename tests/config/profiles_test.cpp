/*
 * Checks which folder a profile's data is read from, what deleting a profile removes, and how
 * leftover profile stores are found, first by direct calls and then through the command
 * dispatcher. An announcement puts a profile id into ANNOUNCED_PROFILE; effective_store_dir
 * prefers that id and falls back to device.json, while active_profile_dir goes by device.json
 * alone. Deletion starts from the secrets index, then its effects are checked in the credential
 * store, the open stores and the profile folder. ANNOUNCED_PROFILE lives outside the app, so a
 * value left there would carry over into the next test.
 */
#include "../commands/recorded_call.h"
#include "commands/command.h"
#include "config/folders.h"
#include "config/profiles.h"
#include "config/secrets.h"
#include "host/store.h"
#include "secrets_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace config {
namespace {

using config_test::SecretsApp;
namespace fs = std::filesystem;

// Compared as a whole, so the run of blanks before the last clause counts, and the id inside it
// ties this text to cases that use p-abc123.
const std::string NOT_ANNOUNCED
    = "el perfil activo (p-abc123) todavía no fue anunciado por el webview;              no puedo resolver la carpeta de datos";

class Profiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, which is why app() can
        // dereference the pointer without checking it.
        ASSERT_TRUE(fixture.app);
        ANNOUNCED_PROFILE.clear();
    }
    void TearDown() override { ANNOUNCED_PROFILE.clear(); }

    host::App& app() { return *fixture.app; }
    fs::path config_folder() const { return fixture.app_folder() / "config"; }
    // Joins the id as given, with no validation, so tests can also create folders whose names are
    // not valid profile ids.
    fs::path profile_folder(const std::string& id) const { return fixture.app_folder() / "profiles" / id; }
    void write_device(const std::string& text) const
    {
        fs::create_directories(config_folder());
        shell_test::write_file(config_folder() / "device.json", text);
    }
    void write_store(const std::string& id, const std::string& file, const std::string& text) const
    {
        fs::create_directories(profile_folder(id));
        shell_test::write_file(profile_folder(id) / file, text);
    }

    SecretsApp fixture;
};

// The cases share one held value and depend on their order: a refusal must leave what the last
// accepted announcement stored, so moving a case changes the expected `held` of those after it.
TEST_F(Profiles, announcement_trims_defaults_blank_and_keeps_the_old_value_on_refusal)
{
    struct Case {
        std::string id;
        std::optional<std::string> error;
        std::string held;
    };
    // An accepted id has exactly six characters after "p-": p-abc12 has five and p-abc1234 seven,
    // and both are refused. The error quotes the id after trimming, so " p-abc12 " is reported
    // without its blanks.
    const std::vector<Case> cases = {
        { " p-abc123\t", std::nullopt, "p-abc123" },
        { "P-ABC123", "invalid effective profile id: P-ABC123", "p-abc123" },
        { " p-abc12 ", "invalid effective profile id: p-abc12", "p-abc123" },
        { "p-abc1234", "invalid effective profile id: p-abc1234", "p-abc123" },
        { "p_abc123", "invalid effective profile id: p_abc123", "p-abc123" },
        { "../p-abc1", "invalid effective profile id: ../p-abc1", "p-abc123" },
        { "", std::nullopt, "default" },
        { "p-000zzz", std::nullopt, "p-000zzz" },
        { " \n ", std::nullopt, "default" },
        { "default", std::nullopt, "default" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.id);
        auto announced = announce_effective_profile(item.id);
        if (item.error)
            EXPECT_EQ(announced, tl::unexpected(*item.error));
        else
            EXPECT_TRUE(announced);
        // Checked after refusals too, because returning the error is only half of the rule; the
        // earlier id must still be held.
        EXPECT_EQ(ANNOUNCED_PROFILE.get(), std::optional<std::string>(item.held));
    }
}

// An absent file, broken JSON, a value that is not a string and a blank string all mean the
// default profile, whose data is in the config folder. A string that is no valid id is an error
// instead, so a damaged id does not silently select the default data.
TEST_F(Profiles, store_folder_follows_the_announcement_then_device_json)
{
    struct Case {
        std::optional<std::string> device; // nothing: no file
        std::optional<std::string> announced;
        tl::expected<fs::path, std::string> effective;
        tl::expected<fs::path, std::string> active;
    };
    const fs::path config = config_folder();
    const fs::path profile = profile_folder("p-abc123");
    // The last two rows separate the two lookups. With "bad id" on disk and p-abc123 announced,
    // the effective folder is the profile's while the active lookup still fails; with p-abc123 on
    // disk and "default" announced, they give different folders.
    const std::vector<Case> cases = {
        { std::nullopt, std::nullopt, config, config },
        { R"({"data":{"activeProfile":"default"}})", std::nullopt, config, config },
        { R"({"data":{"activeProfile":5}})", std::nullopt, config, config },
        { R"({"data":{"activeProfile":null}})", std::nullopt, config, config },
        { R"({"data":{"activeProfile":"   "}})", std::nullopt, config, config },
        { R"({"data":[]})", std::nullopt, config, config },
        { "not json", std::nullopt, config, config },
        { R"({"data":{"activeProfile":" p-abc123 "}})", std::nullopt, tl::unexpected(NOT_ANNOUNCED), profile },
        { R"({"data":{"activeProfile":"bad id"}})", std::nullopt, tl::unexpected(std::string("invalid active profile id: bad id")),
            tl::unexpected(std::string("invalid active profile id: bad id")) },
        { R"({"data":{"activeProfile":"../../etc"}})", std::nullopt, tl::unexpected(std::string("invalid active profile id: ../../etc")),
            tl::unexpected(std::string("invalid active profile id: ../../etc")) },
        { R"({"data":{"activeProfile":"bad id"}})", "p-abc123", profile, tl::unexpected(std::string("invalid active profile id: bad id")) },
        { R"({"data":{"activeProfile":"p-abc123"}})", "default", config, profile },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.device.value_or("(no file)") + " / " + item.announced.value_or("(nothing announced)"));
        // Rows without a device text need the file gone, not merely left over from the row before.
        // Removing a file that does not exist is no error, so the first pass works as well.
        fs::remove(config_folder() / "device.json");
        if (item.device)
            write_device(*item.device);
        // Without this the id announced by an earlier row would take precedence over the
        // device.json being tested.
        ANNOUNCED_PROFILE.clear();
        if (item.announced) {
            ASSERT_TRUE(announce_effective_profile(*item.announced));
        }
        EXPECT_EQ(effective_store_dir(app()), item.effective);
        EXPECT_EQ(active_profile_dir(app()), item.active);
    }
}

// Deletion does not trim: " p-abc123" is refused here although an announcement with the same
// leading blank is accepted. An id such as ".." would otherwise name a folder outside the
// profile's own.
TEST_F(Profiles, deletion_refuses_ids_before_touching_anything)
{
    write_store("p-abc123", "notes.json", R"({"data":1})");
    fixture.put("p-abc123.token", "t");
    fixture.write_index(R"(["p-abc123.token"])");
    // "p-abc12/" has the right length, so it is the slash that gets it refused, not a length
    // check.
    for (std::string id : { "default", " p-abc123", "p-abc123 ", "..", "p-abc12/", "p-../..", "" }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(delete_profile_dir_run(app(), id, { "notes" }), tl::unexpected("invalid profile id: " + id));
    }
    // The folder, the credential and the index text are compared after all the refusals, which
    // shows that validation comes before any of the three is changed.
    EXPECT_TRUE(fs::exists(profile_folder("p-abc123") / "notes.json"));
    EXPECT_TRUE(fixture.holds("p-abc123.token"));
    EXPECT_EQ(fixture.index_text(), R"(["p-abc123.token"])");
}

TEST_F(Profiles, deletion_takes_the_profiles_secrets_stores_and_folder_only)
{
    // The dot after the id marks ownership: p-abc123token begins with the same characters but
    // belongs to no profile and must survive, while p-abc123.x.y goes even though it has a second
    // dot.
    for (std::string key : { "p-abc123.token", "p-abc123.x.y", "p-abc123token", "token", "p-abc123.unlisted", "p-zzz999.token" })
        fixture.put(key, "s");
    // p-abc123.gone is listed without a credential behind it; it has to leave the index all the
    // same, and the entries that stay keep their relative order.
    fixture.write_index(R"(["p-abc123.token","p-abc123token","p-abc123.x.y","token","p-abc123.gone"])");
    write_store("p-abc123", "notes.json", R"({"data":1})");
    write_store("p-zzz999", "notes.json", R"({"data":2})");

    auto& stores = app().stores();
    auto on_disk = stores.load("main", "profiles/p-abc123/notes.json", {});
    // This store is open but has no file on disk, so deleting the folder alone would not account
    // for it.
    auto not_yet_written = stores.load("main", "profiles/p-abc123/widgets.json", {});
    auto other_profile = stores.load("main", "profiles/p-zzz999/notes.json", {});
    ASSERT_TRUE(on_disk && not_yet_written && other_profile);

    // "bad/name" cannot be a store of the profile, and the call succeeds in spite of it.
    EXPECT_TRUE(delete_profile_dir_run(app(), "p-abc123", { "widgets", "notes", "bad/name" }));

    EXPECT_EQ(fixture.index_text(), R"(["p-abc123token","token"])");
    // The entries are pairs of service and account and come out sorted, so the accounts can be
    // compared without sorting: '.' precedes 't', which puts p-abc123.unlisted before
    // p-abc123token.
    auto contents = fixture.store->contents();
    std::vector<std::string> left;
    for (const auto& [entry, secret] : contents)
        left.push_back(entry.second);
    // Only listed credentials are the profile's to delete.
    EXPECT_EQ(left, (std::vector<std::string> { "p-abc123.unlisted", "p-abc123token", "p-zzz999.token", "token" }));
    EXPECT_FALSE(fs::exists(profile_folder("p-abc123")));
    EXPECT_TRUE(fs::exists(profile_folder("p-zzz999") / "notes.json"));
    // Of the three stores loaded above, only the one of p-zzz999 is still open.
    EXPECT_EQ(stores.resource_count("main"), 1u);

    // A profile that never had a folder is deleted all the same.
    EXPECT_TRUE(delete_profile_dir_run(app(), "p-new000", {}));
}

// One credential that cannot be removed does not stop the deletion or turn it into an error. Its
// key leaves the index with the others, so the log line is where its name is still reported.
TEST_F(Profiles, deletion_removes_the_folder_and_names_the_secrets_that_stay)
{
    fixture.put("p-abc123.token", "s");
    fixture.put("p-abc123.stuck", "s");
    fixture.write_index(R"(["p-abc123.token","p-abc123.stuck","token"])");
    write_store("p-abc123", "notes.json", R"({"data":1})");
    fixture.store->fail_removal_of("p-abc123.stuck", "Couldn't access platform storage: locked");
    config_test::LogCapture log;

    EXPECT_TRUE(delete_profile_dir_run(app(), "p-abc123", {}));

    EXPECT_FALSE(fs::exists(profile_folder("p-abc123")));
    EXPECT_FALSE(fixture.holds("p-abc123.token"));
    EXPECT_TRUE(fixture.holds("p-abc123.stuck"));
    EXPECT_EQ(fixture.index_text(), R"(["token"])");
    // The count is 1 because only p-abc123.token was removed; the stuck key is named in the second
    // message and not counted.
    EXPECT_TRUE(log.contains("profiles: perfil p-abc123 borrado, secretos del keychain borrados=1"));
    EXPECT_TRUE(log.contains("profiles: perfil p-abc123: secretos que no se pudieron borrar del keychain: p-abc123.stuck (Couldn't access "
                             "platform storage: locked)"));
}

// Uses its own SecretsApp because the opener has to fail from the start. The index is emptied
// although no credential could be reached, and the folder still goes.
TEST(ProfilesWithoutStore, deletion_removes_the_folder_when_the_keyring_is_unreachable)
{
    SecretsApp fixture([]() -> tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> {
        return tl::unexpected(std::string("no Secret Service on the session bus"));
    });
    fixture.write_index(R"(["p-abc123.token"])");
    fs::path folder = fixture.app_folder() / "profiles" / "p-abc123";
    fs::create_directories(folder);
    shell_test::write_file(folder / "notes.json", R"({"data":1})");
    config_test::LogCapture log;

    EXPECT_TRUE(delete_profile_dir_run(*fixture.app, "p-abc123", {}));

    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fixture.index_text(), "[]");
    // The message carries the credential layer's own wording, not the opener's text about the
    // session bus.
    EXPECT_TRUE(log.contains("secretos que no se pudieron borrar del keychain: p-abc123.token (No default store has been set"));
}

// A profile is reported when its store file parses and has a "data" member. An explicit null
// counts, so p-bbbbbb appears with null, while p-cccccc without the member, the broken p-dddddd
// and p-eeeeee without the file are left out silently.
TEST_F(Profiles, orphan_scan_reads_every_valid_profile_folder)
{
    write_store("p-aaaaaa", "alarms.data.json", R"({"data":[1,2]})");
    write_store("p-bbbbbb", "alarms.data.json", R"( {"data":null} )");
    write_store("p-cccccc", "alarms.data.json", R"({"other":1})");
    write_store("p-dddddd", "alarms.data.json", "{broken");
    write_store("p-eeeeee", "other.json", R"({"data":1})");
    // None of these names is a valid profile id, so their files must not be picked up even though
    // they hold data.
    for (std::string folder : { "default", "p-ABC123", "tmp" })
        write_store(folder, "alarms.data.json", R"({"data":"ignored"})");
    fs::create_directories(config_folder());
    shell_test::write_file(config_folder() / "alarms.data.json", R"({"data":"default profile"})");

    auto found = collect_profile_stores(app(), "alarms.data");
    ASSERT_TRUE(found) << found.error();
    std::vector<host::Json> entries(found->begin(), found->end());
    // Sorted by id so that the result does not depend on the order in which the folders were read.
    // The dumped text also fixes the member order, "profile" before "data".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a["profile"] < b["profile"]; });
    EXPECT_EQ(host::Json(entries).dump(), R"([{"profile":"p-aaaaaa","data":[1,2]},{"profile":"p-bbbbbb","data":null}])");

    // A refused store name returns the file name encoder's error unchanged, whereas a missing
    // profiles folder is simply an empty result.
    EXPECT_EQ(collect_profile_stores(app(), "../alarms"), tl::unexpected(encode_store_file_name("../alarms").error()));
    fs::remove_all(fixture.app_folder() / "profiles");
    EXPECT_EQ(collect_profile_stores(app(), "alarms.data"), host::Json::array());
}

TEST_F(Profiles, commands_answer_values_and_argument_errors)
{
    using cmd::testing::failed;
    using cmd::testing::ok;
    write_store("p-abc123", "a.json", R"({"data":true})");
    struct Case {
        std::string command;
        host::Json payload;
        cmd::testing::Answer expected;
    };
    // The rows run in order against one app. The orphan scan needs the folder that the last row
    // deletes, and the two refused deletions before it must leave that folder in place.
    const std::vector<Case> cases = {
        { "set_effective_profile", { { "id", " p-abc123 " } }, ok(nullptr) },
        { "set_effective_profile", { { "id", "nope" } }, failed("invalid effective profile id: nope") },
        { "set_effective_profile", host::Json::object(),
            failed("invalid args `id` for command `set_effective_profile`: command set_effective_profile missing required key id") },
        { "orphan_profile_stores", { { "name", "a" } }, ok(host::Json::parse(R"([{"profile":"p-abc123","data":true}])")) },
        { "orphan_profile_stores", { { "name", true } },
            failed("invalid args `name` for command `orphan_profile_stores`: invalid type: boolean `true`, expected a string") },
        { "delete_profile_dir", { { "id", "p-abc123" } },
            failed(
                "invalid args `storeNames` for command `delete_profile_dir`: command delete_profile_dir missing required key storeNames") },
        { "delete_profile_dir", { { "id", "default" }, { "storeNames", host::Json::array() } }, failed("invalid profile id: default") },
        { "delete_profile_dir", { { "id", "p-abc123" }, { "storeNames", host::Json::array({ "a" }) } }, ok(nullptr) },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.command + " " + item.payload.dump());
        cmd::testing::RecordedCall call(item.command, item.payload, &app());
        // Dispatching returns true for the failing rows too: it tells that the command was taken
        // up, and the failure arrives in the recorded answer.
        ASSERT_TRUE(cmd::dispatch_command(cmd::program_commands(), call.message));
        EXPECT_EQ(call.wait(), item.expected);
    }
    // Still the id from the first row, since the two failed announcements after it changed
    // nothing.
    EXPECT_EQ(ANNOUNCED_PROFILE.get(), std::optional<std::string>("p-abc123"));
    EXPECT_FALSE(fs::exists(profile_folder("p-abc123")));
}

} // namespace
} // namespace config
