/*
 * Gives the tests a headless app that keeps its files in a temporary folder and its credentials in
 * memory. The helpers reach the index file and the memory store directly, so a test can set up or
 * inspect a state without going through the code it is testing.
 */
#pragma once

#include "../shell/test_folders.h"
#include "../support/log_capture.h"
#include "../support/test_app.h"
#include "config/secrets.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/credentials.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace config_test {

// Used both as the app folder's name and as the service name under which credentials are stored.
inline constexpr const char* IDENTIFIER = "com.quorvantel.trovane";

// What a read answers: the secret, or nothing for no credential.
inline tl::expected<std::optional<std::string>, std::string> found(std::optional<std::string> secret = std::nullopt)
{
    return secret;
}

// A headless application whose roaming folder is a fresh temporary folder
// and whose credential layer is an in-process store.
class SecretsApp {
public:
    explicit SecretsApp(config::CredentialStoreOpener opener = nullptr)
    {
        // The lambda holds its own shared pointer, so the app and the test work on the same store.
        if (!opener)
            opener = [store = store]() -> tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> { return store; };
        test_support::TestAppOptions options;
        options.context = test_support::context_of(IDENTIFIER);
        options.runtime_threads = 2;
        // Captures the local opener by reference, so it must run before the constructor returns.
        options.configure = [&](host::AppBuilder& builder) {
            builder.state().require<config::CredentialLayer>("CredentialLayer").use_opener(std::move(opener));
        };
        app = test_support::test_app(std::move(options));
    }
    // The app ends first, while its folder, APPDATA and the store still exist.
    ~SecretsApp() { app.reset(); }

    std::filesystem::path app_folder() const { return roaming.path() / IDENTIFIER; }
    std::filesystem::path index_file() const { return app_folder() / "secrets-index.json"; }
    void write_index(const std::string& text) const
    {
        std::filesystem::create_directories(app_folder());
        shell_test::write_file(index_file(), text);
    }
    std::string index_text() const { return shell_test::read_file(index_file()); }
    bool holds(const std::string& account) const { return store->contents().contains({ "com.quorvantel.trovane", account }); }
    void put(const std::string& account, const std::string& secret) const
    {
        // A failure here ends only put(), not the calling test.
        ASSERT_TRUE(store->write({ "com.quorvantel.trovane", account }, secret));
    }

    // Must be declared before appdata, whose initialiser reads its path.
    shell_test::TempFolder roaming;
    shell_test::ScopedEnv appdata { "APPDATA", roaming.path().string() };
    std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
    std::unique_ptr<host::App> app;
};

using test_support::LogCapture;

} // namespace config_test
