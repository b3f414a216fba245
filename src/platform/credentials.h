#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// One credential: the service it belongs to and the account (the key) it is
// kept under. Together they name it; the item's label is "<account>.<service>".
struct CredentialEntry {
    std::string service;
    std::string account;
    bool operator==(const CredentialEntry&) const = default;
};

enum class CredentialRemoval { Deleted, NotFound };

// The operating system's credential store. Texts of failures are shown to
// the user as they are. Safe from any thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Creates or replaces the secret of the entry.
    virtual tl::expected<void, std::string> write(const CredentialEntry& entry, std::string_view secret) = 0;
    // The raw bytes kept for the entry; nothing when there is no credential.
    virtual tl::expected<std::optional<std::string>, std::string> read(const CredentialEntry& entry) = 0;
    virtual tl::expected<CredentialRemoval, std::string> remove(const CredentialEntry& entry) = 0;
    // The accounts of every credential of a service, locked ones included.
    virtual tl::expected<std::vector<std::string>, std::string> accounts(std::string_view service) = 0;
};

// The Secret Service of the session bus (gnome-keyring, KeePassXC, …). Fails
// with a description when no session bus or no service answers.
tl::expected<std::unique_ptr<CredentialStore>, std::string> open_secret_service();

// A store kept in memory, for tests: every operation can be made to fail.
class MemoryCredentialStore final : public CredentialStore {
public:
    tl::expected<void, std::string> write(const CredentialEntry& entry, std::string_view secret) override;
    tl::expected<std::optional<std::string>, std::string> read(const CredentialEntry& entry) override;
    tl::expected<CredentialRemoval, std::string> remove(const CredentialEntry& entry) override;
    tl::expected<std::vector<std::string>, std::string> accounts(std::string_view service) override;

    // The next calls of an operation fail with `text`; nothing clears it.
    void fail_writes(std::string text);
    void fail_reads(std::string text);
    void fail_removals(std::string text);
    void fail_listing(std::string text);
    // Removing this one account fails (others still succeed).
    void fail_removal_of(std::string account, std::string text);

    // What the store holds, for checks.
    std::map<std::pair<std::string, std::string>, std::string> contents() const;

private:
    mutable std::mutex m_lock;
    std::map<std::pair<std::string, std::string>, std::string> m_secrets;
    std::optional<std::string> m_write_failure;
    std::optional<std::string> m_read_failure;
    std::optional<std::string> m_removal_failure;
    std::optional<std::string> m_listing_failure;
    std::map<std::string, std::string> m_account_removal_failures;
};

} // namespace platform
