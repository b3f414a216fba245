#include "../config/secrets_support.h"
#include "config/secrets.h"
#include "platform/credentials.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace config {
namespace {

using config_test::found;
using config_test::SecretsApp;

// Only under tests/keyring/with-keyring.sh: a private bus with a throw-away
// keyring, never the user's own.
std::shared_ptr<platform::CredentialStore> test_keyring()
{
    // Both variables must be set before the service is opened at all; a null result makes SetUp
    // skip the test.
    if (!std::getenv("TROVANE_TEST_KEYRING") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    auto store = platform::open_secret_service();
    if (!store)
        return nullptr;
    return std::shared_ptr<platform::CredentialStore>(std::move(*store));
}

class SecretService : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyring = test_keyring();
        // The skip returns from SetUp, so `fixture` stays empty and the reset in TearDown has
        // nothing to destroy.
        if (!keyring)
            GTEST_SKIP() << "no test keyring (run under tests/keyring/with-keyring.sh)";
        fixture.emplace([store = keyring]() -> tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> { return store; });
        ASSERT_TRUE(fixture->app);
        // Earlier runs on the same keyring leave nothing behind.
        auto accounts = keyring->accounts(credential_service_name());
        ASSERT_TRUE(accounts);
        for (const auto& account : *accounts)
            ASSERT_TRUE(keyring->remove({ credential_service_name(), account }));
    }
    void TearDown() override { fixture.reset(); }

    std::shared_ptr<platform::CredentialStore> keyring;
    // Optional because the application can be built only once the keyring is known to be there.
    std::optional<SecretsApp> fixture;
};

TEST_F(SecretService, secrets_round_trip_through_the_keyring)
{
    auto& app = *fixture->app;
    const std::string astral = "\U0001F511 clave ñ";
    struct Case {
        std::string key;
        std::string value;
    };
    // The first key has spaces around it, to be trimmed. The empty value must come back as a
    // stored empty text, which differs from the found() expected for a missing key.
    const std::vector<Case> cases
        = { { " news.feed.token ", "tok" }, { "empty", "" }, { "unicode", astral }, { "long", std::string(1280, 'z') } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.key);
        ASSERT_TRUE(secret_set(app, item.key, item.value));
        EXPECT_EQ(secret_get(app, item.key), found(item.value));
    }
    // Written with the trimmed key, this replaces the item stored as " news.feed.token ". The
    // index therefore still lists four keys, in the order of their first writing.
    ASSERT_TRUE(secret_set(app, "news.feed.token", "replaced"));
    EXPECT_EQ(secret_get(app, "news.feed.token"), found("replaced"));
    EXPECT_EQ(fixture->index_text(), R"(["news.feed.token","empty","unicode","long"])");

    // The item is the service's, under the trimmed key.
    auto accounts = keyring->accounts(credential_service_name());
    ASSERT_TRUE(accounts);
    // Sorted so that the check does not depend on the order in which the keyring lists its items.
    std::sort(accounts->begin(), accounts->end());
    EXPECT_EQ(*accounts, (std::vector<std::string> { "empty", "long", "news.feed.token", "unicode" }));

    ASSERT_TRUE(secret_delete(app, "news.feed.token"));
    EXPECT_EQ(secret_get(app, "news.feed.token"), found());
    // Deleting a key that is already gone counts as success.
    EXPECT_TRUE(secret_delete(app, "news.feed.token"));
    EXPECT_EQ(secret_get(app, "never.stored"), found());
}

TEST_F(SecretService, reset_deletes_the_listed_credentials_and_keeps_the_others)
{
    auto& app = *fixture->app;
    ASSERT_TRUE(secret_set(app, "listed", "1"));
    // Unlike secret_set, this leaves the key out of the index, which is why the reset below passes
    // it over.
    ASSERT_TRUE(write_secret(app, "remote.appletv.tv1", "2"));
    // Another program's item with the same account stays.
    ASSERT_TRUE(keyring->write({ "org.example.other", "listed" }, "theirs"));

    ASSERT_TRUE(reset_keychain_by_index(app));
    auto accounts = keyring->accounts(credential_service_name());
    ASSERT_TRUE(accounts);
    EXPECT_EQ(*accounts, std::vector<std::string> { "remote.appletv.tv1" });
    EXPECT_FALSE(std::filesystem::exists(fixture->app_folder()));
    EXPECT_EQ(keyring->read({ "org.example.other", "listed" }), found("theirs"));
    // SetUp clears only this program's service name, so the foreign item has to be removed here.
    ASSERT_TRUE(keyring->remove({ "org.example.other", "listed" }));
}

} // namespace
} // namespace config
