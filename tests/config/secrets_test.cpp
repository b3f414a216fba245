/*
 * Covers the secret keys, the credential calls and the index file that lists the stored keys,
 * together with the reset that works from that list. A key is trimmed and validated first, then
 * the credential store is called, and the index changes only if that call succeeded. Tests prepare
 * credentials and index text separately through the fixture, which lets the two disagree. The
 * later tests cover a store that cannot be opened, an index writer killed midway, the commands,
 * and the strict JSON parser.
 */
#include "../commands/recorded_call.h"
#include "../support/kill_loop.h"
#include "base/build_flags.h"
#include "commands/command.h"
#include "config/json_value.h"
#include "config/secrets.h"
#include "secrets_support.h"

#include <gtest/gtest.h>

namespace config {
namespace {

using config_test::found;
using config_test::SecretsApp;
using platform::MemoryCredentialStore;

constexpr const char* EMPTY_KEY = "La clave del secreto no puede estar vacía.";
constexpr const char* LONG_KEY = "La clave del secreto es demasiado larga (máx 128).";
constexpr const char* BAD_KEY = "Clave inválida: solo alfanuméricos, punto, guion y guion bajo.";
// The 2560 agrees with the limit tested below: 1280 UTF-16 code units of two bytes each.
constexpr const char* TOO_LONG_VALUE = "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars";
// Callers get this text when the store could not be opened, in place of the opener's own error.
constexpr const char* NO_STORE = "No default store has been set, so cannot search or create entries";

// The order of the checks decides which error wins: 128 letters plus "/" break both rules and are
// reported as too long. Trimming happens before either check and also takes the no-break space, so
// a key made of such blanks counts as empty.
TEST(SecretKey, rule_trims_then_checks_length_before_characters)
{
    struct Case {
        std::string key;
        tl::expected<std::string, std::string> expected;
    };
    // 128 characters is the last accepted length and 129 the first refused. "clé" fails because
    // letters outside ASCII are not allowed.
    const std::vector<Case> cases = {
        { "  news.feed.token \t", "news.feed.token" },
        { std::string(128, 'a'), std::string(128, 'a') },
        { "Token-1_x.y", "Token-1_x.y" },
        { std::string(129, 'a'), tl::unexpected(std::string(LONG_KEY)) },
        { std::string(128, 'a') + "/", tl::unexpected(std::string(LONG_KEY)) },
        { " \u00a0 \n", tl::unexpected(std::string(EMPTY_KEY)) },
        { "", tl::unexpected(std::string(EMPTY_KEY)) },
        { "a/b", tl::unexpected(std::string(BAD_KEY)) },
        { "clé", tl::unexpected(std::string(BAD_KEY)) },
        { "a b", tl::unexpected(std::string(BAD_KEY)) },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.key);
        EXPECT_EQ(validate_secret_key(item.key), item.expected);
    }
}

TEST(SecretKey, development_build_has_its_own_service_name)
{
    EXPECT_EQ(credential_service_name(), "com.quorvantel.trovane");
    // A process-wide flag, so it is set back right after the lambda and before the first ASSERT,
    // which could leave the test early and hand the development name to later tests.
    base::IS_DEV_BUILD = true;
    // The app is created, used and destroyed while the flag is on; only the resulting entry leaves
    // the lambda.
    auto entry = [&] {
        SecretsApp fixture;
        return credential_entry(*fixture.app, " actions.42 ");
    }();
    base::IS_DEV_BUILD = false;
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->entry, (platform::CredentialEntry { "com.quorvantel.trovane.dev", "actions.42" }));
}

// gtest builds a new object for each test, so each one starts with an empty store and without an
// index file.
class Secrets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fixture.app); }
    host::App& app() { return *fixture.app; }
    SecretsApp fixture;
};

// Only the key is trimmed; the value " second " keeps its blanks. Setting the same key again
// replaces the value without listing the key twice, and deleting it again afterwards still
// succeeds.
TEST_F(Secrets, set_trims_the_key_stores_it_and_lists_it_once)
{
    ASSERT_TRUE(secret_set(app(), " news.feed.token ", "first"));
    ASSERT_TRUE(secret_set(app(), "news.feed.token", " second "));
    EXPECT_EQ(fixture.store->contents(),
        (std::map<std::pair<std::string, std::string>, std::string> { { { "com.quorvantel.trovane", "news.feed.token" }, " second " } }));
    EXPECT_EQ(fixture.index_text(), R"(["news.feed.token"])");
    EXPECT_EQ(secret_get(app(), "news.feed.token"), found(" second "));

    ASSERT_TRUE(secret_delete(app(), "news.feed.token"));
    EXPECT_FALSE(fixture.holds("news.feed.token"));
    EXPECT_EQ(fixture.index_text(), "[]");
    EXPECT_TRUE(secret_delete(app(), "news.feed.token"));
}

// Deleting a key that was never stored is a success, but must not create an index file as a side
// effect.
TEST_F(Secrets, absent_key_reads_null_and_touches_no_index)
{
    EXPECT_EQ(secret_get(app(), "never.stored"), found());
    EXPECT_TRUE(secret_delete(app(), "never.stored"));
    EXPECT_FALSE(std::filesystem::exists(fixture.index_file()));
}

// The limit applies to the UTF-16 form of the value, not to its UTF-8 bytes. 1278 letters plus the
// astral character make 1280 units and fit, while 1279 plus it make 1281 and do not. The 1280
// accented letters take 2560 bytes in UTF-8 and still fit.
TEST_F(Secrets, value_limit_counts_utf16_code_units)
{
    const std::string astral = "\U0001F600"; // two code units
    struct Case {
        std::string name;
        std::string value;
        bool stored;
    };
    const std::vector<Case> cases = {
        { "empty", "", true },
        { "1280 units", std::string(1280, 'a'), true },
        { "1281 units", std::string(1281, 'a'), false },
        { "1278 and an astral character", std::string(1278, 'a') + astral, true },
        { "1279 and an astral character", std::string(1279, 'a') + astral, false },
        { "1280 two-byte characters",
            [] {
                std::string text;
                for (int i = 0; i < 1280; ++i)
                    text += "é";
                return text;
            }(),
            true },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The byte sizes are 0, 1280, 1281, 1282, 1283 and 2560, all different, so no row finds a
        // key that another row stored.
        std::string key = "k" + std::to_string(item.value.size());
        auto stored = secret_set(app(), key, item.value);
        if (item.stored) {
            EXPECT_TRUE(stored) << stored.error();
            EXPECT_EQ(secret_get(app(), key), found(item.value));
        } else {
            EXPECT_EQ(stored, tl::unexpected(std::string(TOO_LONG_VALUE)));
            EXPECT_FALSE(fixture.holds(key));
            // A refused value must leave neither a credential nor a listed key behind.
            EXPECT_EQ(fixture.index_text().find(key), std::string::npos);
        }
    }
}

// The store is called before the index is written. A failed write therefore does not list "other",
// a failed removal does not drop "kept", and the store's error text is passed on unchanged.
TEST_F(Secrets, failing_credential_call_leaves_the_index_as_it_was)
{
    // Stored before the failures are switched on, so that there is a listed key to lose.
    ASSERT_TRUE(secret_set(app(), "kept", "v"));
    fixture.store->fail_writes("Platform failure: disk full");
    fixture.store->fail_removals("Platform failure: locked");
    EXPECT_EQ(secret_set(app(), "other", "v"), tl::unexpected(std::string("Platform failure: disk full")));
    EXPECT_EQ(secret_delete(app(), "kept"), tl::unexpected(std::string("Platform failure: locked")));
    EXPECT_EQ(fixture.index_text(), R"(["kept"])");
}

TEST_F(Secrets, foreign_blob_that_is_not_utf8_is_refused)
{
    // Written straight into the store, because the byte 0xFF can never occur in UTF-8 text. The
    // length is given explicitly so that exactly two bytes are stored.
    fixture.put("foreign", std::string("\xff\xfe", 2));
    EXPECT_EQ(secret_get(app(), "foreign"), tl::unexpected(std::string("Password data is not valid UTF-8")));
}

// A set treats an index that is not a list of strings as empty and writes a new one, whereas a
// delete leaves such a file byte for byte as it was. Text after the closing bracket spoils the
// whole file, so the "a" before it is lost.
TEST_F(Secrets, index_edits_follow_the_file_whatever_it_held)
{
    struct Case {
        std::string before;
        // Holds the call instead of its result, since it may run only after the loop has written
        // that row's index text.
        std::function<tl::expected<void, std::string>()> edit;
        std::string after;
    };
    // In the first row "a" has no credential, yet both of its copies leave the list. The last row
    // shows that a readable list is rewritten compactly with its escaped quote kept.
    const std::vector<Case> cases = {
        { R"(["a","b","a"])", [&] { return secret_delete(app(), "a"); }, R"(["b"])" },
        { "{}", [&] { return secret_set(app(), "x", "1"); }, R"(["x"])" },
        { "[1]", [&] { return secret_set(app(), "x", "1"); }, R"(["x"])" },
        { "[\"a\"] x", [&] { return secret_set(app(), "x", "1"); }, R"(["x"])" },
        { "[\"a\"]", [&] { return secret_set(app(), "x", "1"); }, R"(["a","x"])" },
        { "{}", [&] { return secret_delete(app(), "x"); }, "{}" },
        { " [ \"q\\\"uote\" ]\r\n", [&] { return secret_set(app(), "x", "1"); }, R"(["q\"uote","x"])" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.before);
        fixture.write_index(item.before);
        ASSERT_TRUE(item.edit());
        EXPECT_EQ(fixture.index_text(), item.after);
    }
}

// A key with no credential counts as gone just like a deleted one, so "alpha" and "missing" give
// 2. "bad key" is neither gone nor kept, because it fails validation, and " beta " is reported
// under its trimmed name.
TEST_F(Secrets, indexed_deletion_counts_gone_and_deleted_keys)
{
    fixture.put("alpha", "1");
    fixture.put("beta", "2");
    fixture.store->fail_removal_of("beta", "Platform failure: busy");
    auto deletion = delete_indexed_secrets(app(), { "alpha", "bad key", "missing", " beta " });
    EXPECT_EQ(deletion.gone, 2u);
    EXPECT_EQ(deletion.kept, std::vector<std::string> { "beta" });
    EXPECT_EQ(describe_kept(deletion), "beta (Platform failure: busy)");
    EXPECT_FALSE(fixture.holds("alpha"));
    EXPECT_TRUE(fixture.holds("beta"));
}

TEST_F(Secrets, reset_removes_the_indexed_credentials_and_the_folder_only)
{
    fixture.put("ok", "1");
    fixture.put("p-abc123.lost", "2"); // a key the index does not list
    // The index is overwritten on the next line without this key, so the reset has no entry that
    // leads to it.
    ASSERT_TRUE(write_secret(app(), "remote.appletv.tv1", "3"));
    // Mixes an entry without a credential, an invalid key and a real one; neither of the first two
    // may stop the reset from reaching "ok".
    fixture.write_index(R"(["gone","bad key","ok"])");
    std::filesystem::create_directories(fixture.app_folder() / "config");

    EXPECT_TRUE(reset_keychain_by_index(app()));
    EXPECT_FALSE(fixture.holds("ok"));
    EXPECT_TRUE(fixture.holds("p-abc123.lost"));
    EXPECT_EQ(read_secret(app(), "remote.appletv.tv1"), found("3"));
    EXPECT_FALSE(std::filesystem::exists(fixture.app_folder()));
    // Nothing left to remove is no error.
    EXPECT_TRUE(reset_keychain_by_index(app()));
}

// The folder, and the index in it, goes even though "stuck" is still stored. The reset answers
// success, and the log is where the remaining key and its reason are given.
TEST_F(Secrets, reset_removes_the_folder_even_when_a_credential_stays)
{
    config_test::LogCapture log;
    fixture.put("ok", "1");
    fixture.put("stuck", "2");
    fixture.write_index(R"(["ok","stuck"])");
    fixture.store->fail_removal_of("stuck", "Couldn't access platform storage: locked");

    EXPECT_TRUE(reset_keychain_by_index(app()));
    EXPECT_FALSE(fixture.holds("ok"));
    EXPECT_TRUE(fixture.holds("stuck"));
    EXPECT_FALSE(std::filesystem::exists(fixture.app_folder()));
    // Only "ok" is counted, as the removal of "stuck" failed.
    EXPECT_TRUE(log.contains("reset: keychain borrado por índice=1 (+ barrido por servicio en macOS)"));
    EXPECT_TRUE(log.contains("reset: secretos que no se pudieron borrar del keychain: stuck (Couldn't access platform storage: locked)"));
}

// Validation comes before opening, so a bad key leaves the counter at 0. The four valid calls that
// follow get the same error from a single attempt, because the failed opening is remembered and
// not tried again.
TEST(SecretsWithoutStore, failed_opening_sticks_and_a_refused_key_never_opens)
{
    // Declared before the fixture, whose opener refers to it, so it outlives the app.
    int openings = 0;
    SecretsApp fixture([&]() -> tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> {
        ++openings;
        return tl::unexpected(std::string("no Secret Service on the session bus"));
    });
    ASSERT_TRUE(fixture.app);
    EXPECT_EQ(secret_get(*fixture.app, "bad key"), tl::unexpected(std::string(BAD_KEY)));
    EXPECT_EQ(openings, 0);
    EXPECT_EQ(secret_set(*fixture.app, "a", "1"), tl::unexpected(std::string(NO_STORE)));
    EXPECT_EQ(secret_get(*fixture.app, "a"), tl::unexpected(std::string(NO_STORE)));
    EXPECT_EQ(secret_delete(*fixture.app, "a"), tl::unexpected(std::string(NO_STORE)));
    EXPECT_EQ(read_secret(*fixture.app, "a"), tl::unexpected(std::string(NO_STORE)));
    EXPECT_EQ(openings, 1);
    EXPECT_FALSE(std::filesystem::exists(fixture.index_file()));
}

// The empty text stands for having no index file at all; the reset must then succeed without
// naming any key.
TEST(SecretsWithoutStore, reset_removes_the_folder_and_names_the_credentials_left)
{
    auto unreachable = []() -> tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> {
        return tl::unexpected(std::string("no Secret Service on the session bus"));
    };
    for (std::string index : { "", R"(["a","bad key","b"])" }) {
        SCOPED_TRACE(index);
        config_test::LogCapture log;
        SecretsApp fixture(unreachable);
        std::filesystem::create_directories(fixture.app_folder() / "config");
        if (!index.empty())
            fixture.write_index(index);

        EXPECT_TRUE(reset_keychain_by_index(*fixture.app));
        EXPECT_FALSE(std::filesystem::exists(fixture.app_folder()));
        EXPECT_TRUE(log.contains("reset: keychain borrado por índice=0"));
        // Expects the message exactly when there was an index. "a" and "b" share one reason, which
        // is printed once after both names, and "bad key" is not among them.
        EXPECT_EQ(log.contains("no se pudieron borrar del keychain: a, b (" + std::string(NO_STORE) + ")"), !index.empty());
    }
}

TEST_F(Secrets, index_survives_a_kill_at_any_moment)
{
    // Iteration n yields n % 40 + 1 keys, each carrying n: 7 gives eight keys, from key7.0 to
    // key7.7. The varying length and the number in every key make a cut or mixed list
    // recognisable.
    auto keys_of = [](uint64_t iteration) {
        std::vector<std::string> keys;
        for (uint64_t index = 0; index <= iteration % 40; ++index)
            keys.push_back("p-abc123.key" + std::to_string(iteration) + "." + std::to_string(index));
        return keys;
    };
    // Puts a complete list in place first, so a kill before the loop's first write finishes still
    // leaves something valid to read.
    ASSERT_TRUE(write_secrets_index(app(), keys_of(7)));
    auto sound = test_support::survives_kill_loop([&](uint64_t iteration) { (void)write_secrets_index(app(), keys_of(iteration)); },
        [&]() -> std::optional<std::string> {
            auto keys = load_secrets_index(app());
            if (!keys)
                return keys.error();
            // Needed before front(), and also a failure in itself, since no iteration writes an
            // empty list.
            if (keys->empty())
                return "the index is empty";
            std::string first = keys->front();
            // Recovers the iteration from the first key: for p-abc123.key7.0 the text after "key"
            // is "7.0", and stoull stops at the dot and returns 7. The whole list is then rebuilt
            // from that number and compared.
            auto iteration = std::stoull(first.substr(first.find("key") + 3));
            if (*keys != keys_of(iteration))
                return "the index holds a cut list: " + fixture.index_text();
            return std::nullopt;
        },
        { 100, std::chrono::microseconds(3000) });
    EXPECT_TRUE(sound);
}

// The commands as the page calls them: argument errors first, then the bodies.
TEST_F(Secrets, commands_answer_values_and_argument_errors)
{
    using cmd::testing::failed;
    using cmd::testing::ok;
    // Put directly into the store and therefore not listed in the index, which matters for the
    // reset at the end of the test.
    fixture.put("stored", "s3cret");
    struct Case {
        std::string command;
        host::Json payload;
        cmd::testing::Answer expected;
    };
    auto missing = [](std::string_view key, std::string_view command) { return failed(cmd::testing::missing_key(key, command)); };
    // Order matters for "k": it is stored by one row and deleted by a later one, which is why the
    // index is an empty list after the loop.
    const std::vector<Case> cases = {
        { "secret_get", { { "key", "stored" } }, ok("s3cret") },
        { "secret_get", { { "key", "absent" } }, ok(nullptr) },
        { "secret_get", host::Json::object(), missing("key", "secret_get") },
        { "secret_get", { { "key", 5 } },
            failed(cmd::testing::invalid_args("key", "secret_get", "invalid type: integer `5`, expected a string")) },
        { "secret_get", { { "key", "a b" } }, failed(BAD_KEY) },
        { "secret_set", { { "key", "k" } }, missing("value", "secret_set") },
        { "secret_set", { { "key", "k" }, { "value", "v" } }, ok(nullptr) },
        { "secret_delete", { { "key", "k" } }, ok(nullptr) },
        { "secret_delete", { { "key", "" } }, failed(EMPTY_KEY) },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.command + " " + item.payload.dump());
        cmd::testing::RecordedCall call(item.command, item.payload, &app());
        ASSERT_TRUE(cmd::dispatch_command(cmd::program_commands(), call.message));
        EXPECT_EQ(call.wait(), item.expected);
    }
    EXPECT_EQ(fixture.index_text(), "[]");

    // Lists the key by hand, because the reset removes only credentials it finds in the index.
    fixture.write_index(R"(["stored"])");
    cmd::testing::RecordedCall reset("reset_all_data", host::Json::object(), &app());
    ASSERT_TRUE(cmd::dispatch_command(cmd::program_commands(), reset.message));
    EXPECT_EQ(reset.wait(), ok(nullptr));
    EXPECT_FALSE(std::filesystem::exists(fixture.app_folder()));
    EXPECT_FALSE(fixture.holds("stored"));
}

TEST(CredentialLayer, unreachable_session_bus_fails_with_a_description)
{
    // Must be in force before the store is opened; it points the session bus at a socket path that
    // does not exist.
    shell_test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trovane-test-bus");
    auto store = platform::open_secret_service();
    ASSERT_FALSE(store);
    // Only the prefix is compared, as the description after it depends on the system.
    EXPECT_TRUE(store.error().starts_with("no Secret Service on the session bus: ")) << store.error();
}

// The text must hold one value and nothing else but blanks around it. A bare 5 is accepted, while
// a second value, a trailing comma, a comment and a string that is not valid UTF-8 are refused.
TEST(JsonValue, parses_exactly_one_value_between_json_blanks)
{
    struct Case {
        std::string text;
        std::optional<host::Json> expected; // nothing: a parse error
    };
    const std::vector<Case> cases = {
        { " \n {} \r\n\t", host::Json::object() },
        { "[1,\"a\",null]", host::Json::array({ 1, "a", nullptr }) },
        { "5", host::Json(5) },
        { "", std::nullopt },
        { " \n ", std::nullopt },
        { "{} x", std::nullopt },
        { "[] []", std::nullopt },
        { "{\"a\":1,}", std::nullopt },
        { "// c\n{}", std::nullopt },
        { "\"\xff\"", std::nullopt },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text);
        auto value = parse_json_value(item.text);
        if (item.expected) {
            // Stops the test before the dereference on the next line, which is undefined for an
            // expected that holds an error.
            ASSERT_TRUE(value) << value.error();
            EXPECT_EQ(*value, *item.expected);
        } else {
            // Fatal for the same reason in reverse: error() may be read only when there is no
            // value.
            ASSERT_FALSE(value);
            EXPECT_FALSE(value.error().empty());
        }
    }
}

} // namespace
} // namespace config
