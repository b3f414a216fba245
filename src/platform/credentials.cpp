/*
 * Keeps secrets under a service and an account, either in the session's Secret Service through
 * libsecret or in a map in memory. open_secret_service loads the library's functions once,
 * connects, and passes the function table and the connection to a store that owns the connection.
 * Each operation of that store holds its mutex throughout, describes the item by an attribute
 * table, makes blocking libsecret calls and turns a GError into text. The memory store gives the
 * same kinds of result, but first looks for a failure set beforehand.
 */
#include "platform/credentials.h"

#include "base/lazy_library.h"
#include "base/try.h"
#include "platform/gio_library.h"
#include "platform/glib_error.h"

#include <libsecret/secret.h>

namespace platform {

namespace {

// Our own schema: items are found by the service and the account alone.
const SecretSchema* credential_schema()
{
    // The entry with the null name ends the attribute list. With SECRET_SCHEMA_NONE the schema
    // name takes part in matching, so items stored under one name are not found after it is
    // changed.
    static const SecretSchema schema = {
        "com.quorvantel.trovane.Secret",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Dropping the last reference also frees the keys and values, through the two g_free given when
// the table is made.
struct AttributesDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesDeleter>;

// Describes an item for libsecret. A null account leaves that attribute out, so a search with the
// table matches every account of the service.
Attributes attributes_of(std::string_view service, const std::string* account)
{
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    // A string_view need not end in a zero byte, so the length is passed and g_strndup adds the
    // end. The table owns these copies; a zero byte inside the name would cut it there.
    g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
    if (account)
        g_hash_table_insert(table, g_strdup("account"), g_strndup(account->data(), account->size()));
    return Attributes(table);
}

// Owns a search result: the list cells and one reference to each item. It is handed around behind
// a unique_ptr, because a copy of this struct would free the same list twice. A null list is an
// empty one and needs no test.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, platform::gio::object_unref); }
};

// libsecret is opened with the first credential store, not at start-up.
struct SecretApi {
    decltype(secret_service_get_sync)* service_get_sync = nullptr;
    decltype(secret_service_store_sync)* service_store_sync = nullptr;
    decltype(secret_service_lookup_sync)* service_lookup_sync = nullptr;
    decltype(secret_service_search_sync)* service_search_sync = nullptr;
    decltype(secret_item_delete_sync)* item_delete_sync = nullptr;
    decltype(secret_item_get_attributes)* item_get_attributes = nullptr;
    decltype(secret_value_new)* value_new = nullptr;
    decltype(secret_value_get)* value_get = nullptr;
    decltype(secret_value_unref)* value_unref = nullptr;
};

// Null when libsecret cannot be loaded; `failure` then says why.
const SecretApi* secret_api(std::string& failure)
{
    static base::LazyLibrary library { "libsecret-1.so.0" };
    // Runs at the first call only, and other threads arriving meanwhile wait for it. The outcome
    // is kept either way, so a failed load is not tried again while the program runs.
    static const SecretApi* api = []() -> const SecretApi* {
        // Static as well, since the stores keep a reference to it after this function has
        // returned.
        static SecretApi loaded;
        loaded.service_get_sync = library.function<decltype(secret_service_get_sync)>("secret_service_get_sync");
        loaded.service_store_sync = library.function<decltype(secret_service_store_sync)>("secret_service_store_sync");
        loaded.service_lookup_sync = library.function<decltype(secret_service_lookup_sync)>("secret_service_lookup_sync");
        loaded.service_search_sync = library.function<decltype(secret_service_search_sync)>("secret_service_search_sync");
        loaded.item_delete_sync = library.function<decltype(secret_item_delete_sync)>("secret_item_delete_sync");
        loaded.item_get_attributes = library.function<decltype(secret_item_get_attributes)>("secret_item_get_attributes");
        loaded.value_new = library.function<decltype(secret_value_new)>("secret_value_new");
        loaded.value_get = library.function<decltype(secret_value_get)>("secret_value_get");
        loaded.value_unref = library.function<decltype(secret_value_unref)>("secret_value_unref");
        // One missing function refuses the whole table, which lets the store call each pointer
        // without testing it.
        bool complete = loaded.service_get_sync && loaded.service_store_sync && loaded.service_lookup_sync && loaded.service_search_sync
            && loaded.item_delete_sync && loaded.item_get_attributes && loaded.value_new && loaded.value_get && loaded.value_unref;
        return complete ? &loaded : nullptr;
    }();
    if (!api) {
        // Filled in on each failed call, not just the first, because `failure` belongs to the
        // caller. When the library itself reports nothing, a missing function is the reason left.
        failure = library.error();
        if (failure.empty())
            failure = "libsecret lacks a function we use";
    }
    return api;
}

class SecretServiceStore final : public CredentialStore {
public:
    // Takes over the caller's reference to `service`, which the destructor drops. `api` is kept by
    // reference and has to outlive the store, as the static table does.
    SecretServiceStore(const SecretApi& api, SecretService* service)
        : m_api(api)
        , m_service(service)
    {
    }
    ~SecretServiceStore() override { platform::gio::object_unref(m_service); }

    tl::expected<void, std::string> write(const CredentialEntry& entry, std::string_view secret) override
    {
        std::lock_guard lock(m_lock);
        auto attributes = attributes_of(entry.service, &entry.account);
        // The length is passed, so the secret may contain zero bytes. The value is ours and is
        // released right after the call, whether it was stored or not.
        SecretValue* value = m_api.value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        // Lookups go by the attributes, not by this label: account "token" of service "mail" is
        // merely shown as "token.mail".
        std::string label = entry.account + "." + entry.service;
        GError* error = nullptr;
        gboolean stored = m_api.service_store_sync(
            m_service, credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
        m_api.value_unref(value);
        if (!stored)
            return tl::unexpected("Couldn't access platform storage: " + take_error(error, "the secret was not stored"));
        return {};
    }

    tl::expected<std::optional<std::string>, std::string> read(const CredentialEntry& entry) override
    {
        std::lock_guard lock(m_lock);
        auto attributes = attributes_of(entry.service, &entry.account);
        GError* error = nullptr;
        SecretValue* value = m_api.service_lookup_sync(m_service, credential_schema(), attributes.get(), nullptr, &error);
        // A null value can mean a failure or a missing credential, so the error has to be tested
        // first.
        if (error)
            return tl::unexpected("Couldn't access platform storage: " + take_error(error, ""));
        if (!value)
            return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = m_api.value_get(value, &length);
        // Copied before the unref below, which may free the bytes. The length comes from the
        // value, so zero bytes survive, and a null pointer becomes an empty secret, not a missing
        // one.
        std::string secret(bytes ? bytes : "", bytes ? length : 0);
        m_api.value_unref(value);
        return std::optional<std::string>(std::move(secret));
    }

    tl::expected<CredentialRemoval, std::string> remove(const CredentialEntry& entry) override
    {
        std::lock_guard lock(m_lock);
        // search expects m_lock to be held already; the mutex is not recursive, so search must not
        // take it again.
        auto items = TRY(search(entry.service, &entry.account));
        if (!items->items)
            return CredentialRemoval::NotFound;
        // Stops at the first item that cannot be deleted, and earlier deletions stand: with three
        // matches and a failure at the second, the first is gone and the third is untouched.
        for (GList* item = items->items; item; item = item->next) {
            GError* error = nullptr;
            if (!m_api.item_delete_sync(static_cast<SecretItem*>(item->data), nullptr, &error))
                return tl::unexpected("Platform failure: " + take_error(error, "the credential was not deleted"));
        }
        return CredentialRemoval::Deleted;
    }

    tl::expected<std::vector<std::string>, std::string> accounts(std::string_view service) override
    {
        std::lock_guard lock(m_lock);
        auto items = TRY(search(service, nullptr));
        std::vector<std::string> found;
        for (GList* item = items->items; item; item = item->next) {
            GHashTable* attributes = m_api.item_get_attributes(static_cast<SecretItem*>(item->data));
            if (!attributes)
                continue;
            // The text belongs to the table, so it is copied into `found` before the unref. An
            // item without an account attribute is left out.
            if (auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account")))
                found.emplace_back(account);
            g_hash_table_unref(attributes);
        }
        return found;
    }

private:
    // Every matching item, locked ones too: a deletion needs no unlocking.
    tl::expected<std::unique_ptr<ItemList>, std::string> search(std::string_view service, const std::string* account)
    {
        auto attributes = attributes_of(service, account);
        GError* error = nullptr;
        auto list = std::make_unique<ItemList>();
        // Without SECRET_SEARCH_ALL libsecret would return just one match. Loading the secrets is
        // not asked for, as removal and listing need only the items and their attributes.
        list->items = m_api.service_search_sync(m_service, credential_schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &error);
        // An empty result is also a null list, so only the error tells a failure from no match.
        if (error)
            return tl::unexpected("Couldn't access platform storage: " + take_error(error, ""));
        return list;
    }

    // libsecret's synchronous calls each spin a private main context; one at a
    // time keeps the D-Bus traffic of concurrent commands apart.
    const SecretApi& m_api;
    std::mutex m_lock;
    // One counted reference, held from construction to destruction.
    SecretService* m_service;
};

} // namespace

tl::expected<std::unique_ptr<CredentialStore>, std::string> open_secret_service()
{
    std::string failure;
    const SecretApi* api = secret_api(failure);
    if (!api)
        return tl::unexpected("no Secret Service client: " + failure);
    GError* error = nullptr;
    // The session for passing secrets is opened here rather than at the first read or write, so a
    // service that cannot provide one is reported when the store is opened.
    SecretService* service = api->service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        return tl::unexpected("no Secret Service on the session bus: " + take_error(error, "unknown failure"));
    // From here the store owns `service`; the returns above happen before there is one to release.
    return std::make_unique<SecretServiceStore>(*api, service);
}

tl::expected<void, std::string> MemoryCredentialStore::write(const CredentialEntry& entry, std::string_view secret)
{
    std::lock_guard lock(m_lock);
    if (m_write_failure)
        return tl::unexpected(*m_write_failure);
    // Replaces the secret when the pair is already there. A write that was set to fail has
    // returned above and leaves the old secret in place.
    m_secrets[{ entry.service, entry.account }] = std::string(secret);
    return {};
}

tl::expected<std::optional<std::string>, std::string> MemoryCredentialStore::read(const CredentialEntry& entry)
{
    std::lock_guard lock(m_lock);
    if (m_read_failure)
        return tl::unexpected(*m_read_failure);
    auto found = m_secrets.find({ entry.service, entry.account });
    if (found == m_secrets.end())
        return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

tl::expected<CredentialRemoval, std::string> MemoryCredentialStore::remove(const CredentialEntry& entry)
{
    std::lock_guard lock(m_lock);
    if (m_removal_failure)
        return tl::unexpected(*m_removal_failure);
    // Comes after the general failure, which wins when both are set. It goes by the account alone,
    // so it applies under any service and even when nothing is stored.
    if (auto failure = m_account_removal_failures.find(entry.account); failure != m_account_removal_failures.end())
        return tl::unexpected(failure->second);
    return m_secrets.erase({ entry.service, entry.account }) ? CredentialRemoval::Deleted : CredentialRemoval::NotFound;
}

tl::expected<std::vector<std::string>, std::string> MemoryCredentialStore::accounts(std::string_view service)
{
    std::lock_guard lock(m_lock);
    if (m_listing_failure)
        return tl::unexpected(*m_listing_failure);
    std::vector<std::string> found;
    // The map is ordered by service and then account, so the accounts come out sorted: "b" written
    // before "a" is listed as "a", "b".
    for (const auto& [key, secret] : m_secrets) {
        if (key.first == service)
            found.push_back(key.second);
    }
    return found;
}

void MemoryCredentialStore::fail_writes(std::string text)
{
    std::lock_guard lock(m_lock);
    m_write_failure = std::move(text);
}

void MemoryCredentialStore::fail_reads(std::string text)
{
    std::lock_guard lock(m_lock);
    m_read_failure = std::move(text);
}

void MemoryCredentialStore::fail_removals(std::string text)
{
    std::lock_guard lock(m_lock);
    m_removal_failure = std::move(text);
}

void MemoryCredentialStore::fail_listing(std::string text)
{
    std::lock_guard lock(m_lock);
    m_listing_failure = std::move(text);
}

void MemoryCredentialStore::fail_removal_of(std::string account, std::string text)
{
    std::lock_guard lock(m_lock);
    m_account_removal_failures[std::move(account)] = std::move(text);
}

std::map<std::pair<std::string, std::string>, std::string> MemoryCredentialStore::contents() const
{
    std::lock_guard lock(m_lock);
    // A copy taken under the lock; later writes do not show in it.
    return m_secrets;
}

} // namespace platform
