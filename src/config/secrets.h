#pragma once

#include "platform/credentials.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace config {

// Serialises every read-modify-write of the secrets index.
extern std::mutex SECRETS_INDEX_LOCK;

// Every operation's error while the credential layer could not be opened.
inline constexpr std::string_view NO_DEFAULT_STORE = "No default store has been set, so cannot search or create entries";

inline constexpr size_t SECRET_KEY_MAX_BYTES = 128;
// The largest secret in UTF-16 code units, as the credential layer counts it.
inline constexpr size_t SECRET_MAX_UTF16_UNITS = 1280;

// The key trimmed of Unicode white space: 1 to 128 bytes of ASCII letters,
// digits, ".", "-" and "_", or the rule's text.
tl::expected<std::string, std::string> validate_secret_key(std::string_view key);

// "com.quorvantel.trovane", with ".dev" in a development build.
std::string credential_service_name();

using CredentialStoreOpener = std::function<tl::expected<std::shared_ptr<platform::CredentialStore>, std::string>()>;

// The credential layer, opened at its first use; an opening that failed
// stays failed. The default opener (nothing given) connects to the Secret
// Service.
class CredentialLayer {
public:
    explicit CredentialLayer(CredentialStoreOpener opener = nullptr);

    // Runs the opening at the first use; later and concurrent uses wait for it.
    tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> store();
    // Replaces the opener and forgets the layer opened so far, so the next
    // use opens it again.
    void use_opener(CredentialStoreOpener opener);

private:
    std::mutex m_lock;
    CredentialStoreOpener m_opener;
    bool m_opened = false;
    std::shared_ptr<platform::CredentialStore> m_store;
};

// One credential of a valid key, bound to the layer that keeps it.
struct SecretEntry {
    std::string key; // trimmed
    platform::CredentialEntry entry;
    std::shared_ptr<platform::CredentialStore> store;
};

// Checks the key (a refused key never opens the application's layer), then builds its entry.
tl::expected<SecretEntry, std::string> credential_entry(const host::App& app, std::string_view key);

// The credential layer's operations on one entry, with its limits and texts.
tl::expected<void, std::string> write_entry(const SecretEntry& entry, std::string_view secret);
tl::expected<std::optional<std::string>, std::string> read_entry(const SecretEntry& entry);
// Succeeds when the credential is gone, whether or not it was there.
tl::expected<void, std::string> delete_entry(const SecretEntry& entry);

// Bodies of the commands secret_set, secret_get and secret_delete.
tl::expected<void, std::string> secret_set(const host::App& app, std::string_view key, std::string_view value);
tl::expected<std::optional<std::string>, std::string> secret_get(const host::App& app, std::string_view key);
tl::expected<void, std::string> secret_delete(const host::App& app, std::string_view key);

// Secrets that are never listed in the index (the TV remote's pairings).
tl::expected<std::optional<std::string>, std::string> read_secret(const host::App& app, std::string_view key);
tl::expected<void, std::string> write_secret(const host::App& app, std::string_view key, std::string_view secret);
tl::expected<void, std::string> delete_secret(const host::App& app, std::string_view key);

// "secrets-index.json" in the application folder.
tl::expected<std::filesystem::path, std::string> secrets_index_path(const host::App& app);
// The listed keys in file order; empty when the file is absent or damaged.
std::vector<std::string> read_secrets_index(const host::App& app);
// The same, but a file that exists and cannot be read or parsed is an error,
// for callers whose answer depends on knowing every listed key.
tl::expected<std::vector<std::string>, std::string> load_secrets_index(const host::App& app);
// Replaces the index atomically: "[", the keys as JSON strings joined by ",", "]".
tl::expected<void, std::string> write_secrets_index(const host::App& app, const std::vector<std::string>& keys);
std::string encode_secrets_index(const std::vector<std::string>& keys);
// Each takes SECRETS_INDEX_LOCK.
tl::expected<void, std::string> secrets_index_add(const host::App& app, const std::string& key);
tl::expected<void, std::string> secrets_index_remove(const host::App& app, const std::string& key);

// What became of the credentials of a list of keys.
struct IndexedDeletion {
    // Keys whose credential is gone now, deleted or never there.
    size_t gone = 0;
    // Valid keys whose credential could not be removed, and the first reason.
    std::vector<std::string> kept;
    std::string reason;
};

// Deletes the credentials of the listed keys. Keys the rule refuses name no
// credential and are skipped.
IndexedDeletion delete_indexed_secrets(const host::App& app, const std::vector<std::string>& keys);

// "<keys joined by ", "> (<reason>)", for the log line of what stayed.
std::string describe_kept(const IndexedDeletion& deletion);

// Body of reset_all_data: the credentials the index lists, then the whole
// application folder. Unlisted credentials (the TV remote's pairings) stay.
tl::expected<void, std::string> reset_keychain_by_index(const host::App& app);

} // namespace config
