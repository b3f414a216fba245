/*
 * Keeps secrets in the platform's credential store and their key names in an index file, because
 * deleting by profile or resetting everything needs a list of names to go through. A call
 * validates its key, gets the shared store from CredentialLayer, and then writes, reads or deletes
 * through a SecretEntry. The secret_set and secret_delete functions also update the index, after
 * the credential itself has changed; write_secret and delete_secret leave it alone. Changes to the
 * index are a read, an edit and a full rewrite, held together by SECRETS_INDEX_LOCK.
 */
#include "config/secrets.h"

#include "base/build_flags.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/files.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <system_error>

namespace config {

// Not recursive: secrets_index_add and secrets_index_remove lock it themselves, while
// read_secrets_index and write_secrets_index do not, so a caller combining those two has to hold
// it across both.
std::mutex SECRETS_INDEX_LOCK;

namespace {

constexpr std::string_view INDEX_FILE_NAME = "secrets-index.json";

CredentialStoreOpener secret_service_opener()
{
    // The opened store is moved into a shared pointer, so that entries and the layer can own it
    // together.
    return []() -> tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> {
        auto store = TRY(platform::open_secret_service());
        return std::shared_ptr<platform::CredentialStore>(std::move(store));
    };
}

tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> credential_store(const host::App& app)
{
    return app.state().require<CredentialLayer>("CredentialLayer").store();
}

bool is_key_character(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9')
        || character == '.' || character == '-' || character == '_';
}

// Counts the units the text would take in UTF-16: code points from 0x10000 up need a surrogate
// pair. "a" and "€" count 1 each, "😀" counts 2 although it has four bytes in UTF-8. A step without
// a code point counts 1.
size_t utf16_length(std::string_view text)
{
    size_t units = 0;
    for (size_t position = 0; position < text.size();) {
        auto step = base::read_utf8(text, position);
        units += step.code_point && *step.code_point >= 0x10000 ? 2 : 1;
        position += step.length;
    }
    return units;
}

// Drops every occurrence of the key, duplicates included, and keeps the order of the rest.
std::vector<std::string> without_key(const std::vector<std::string>& keys, const std::string& key)
{
    std::vector<std::string> kept;
    for (const auto& listed : keys) {
        if (listed != key)
            kept.push_back(listed);
    }
    return kept;
}

} // namespace

// Answers the trimmed key, and callers must go on with that one: " api.key " and "api.key" name
// the same secret. The length is measured after trimming and in bytes, which equals characters for
// any key that passes, since only ASCII is allowed.
tl::expected<std::string, std::string> validate_secret_key(std::string_view key)
{
    std::string_view trimmed = trim_white_space(key);
    if (trimmed.empty())
        return tl::unexpected(std::string("La clave del secreto no puede estar vacía."));
    if (trimmed.size() > SECRET_KEY_MAX_BYTES)
        return tl::unexpected(std::string("La clave del secreto es demasiado larga (máx 128)."));
    for (char character : trimmed) {
        if (!is_key_character(character))
            return tl::unexpected(std::string("Clave inválida: solo alfanuméricos, punto, guion y guion bajo."));
    }
    return std::string(trimmed);
}

// A development build gets its own service name, so its credentials stay apart from those of a
// normal build.
std::string credential_service_name()
{
    return base::IS_DEV_BUILD.load() ? "com.quorvantel.trovane.dev" : "com.quorvantel.trovane";
}

// An empty opener selects the secret service.
CredentialLayer::CredentialLayer(CredentialStoreOpener opener)
    : m_opener(opener ? std::move(opener) : secret_service_opener())
{
}

// Forgets the opened store and any remembered failure, so the next store() call opens again.
// Entries already handed out keep the old store alive through their own shared pointer.
void CredentialLayer::use_opener(CredentialStoreOpener opener)
{
    std::lock_guard lock(m_lock);
    m_opener = opener ? std::move(opener) : secret_service_opener();
    m_opened = false;
    m_store.reset();
}

tl::expected<std::shared_ptr<platform::CredentialStore>, std::string> CredentialLayer::store()
{
    // Held while opening too, so threads arriving together wait for one attempt instead of each
    // making their own.
    std::lock_guard lock(m_lock);
    if (!m_opened) {
        // Set before the attempt, so a failure is remembered as well: it is logged once, and later
        // calls answer NO_DEFAULT_STORE without trying again until use_opener is called.
        m_opened = true;
        auto opened = m_opener();
        if (opened)
            m_store = std::move(*opened);
        else
            host::log_error("desktop_lib::secrets", "secrets: no pude abrir el almacén de credenciales: " + opened.error());
    }
    if (!m_store)
        return tl::unexpected(std::string(NO_DEFAULT_STORE));
    return m_store;
}

tl::expected<SecretEntry, std::string> credential_entry(const host::App& app, std::string_view key)
{
    // The key is checked first, so an invalid one fails without opening the store.
    auto trimmed = TRY(validate_secret_key(key));
    auto store = TRY(credential_store(app));
    return SecretEntry { trimmed, { credential_service_name(), trimmed }, std::move(store) };
}

tl::expected<void, std::string> write_entry(const SecretEntry& entry, std::string_view secret)
{
    // The limit is in UTF-16 units but the message gives bytes, hence the doubling. Checked before
    // the store is called, so a value that is too long leaves the previous one untouched.
    if (utf16_length(secret) > SECRET_MAX_UTF16_UNITS)
        return tl::unexpected(fmt::format(
            "Value of '{}' is longer than the platform limit of {} chars", "password encoded as UTF-16", SECRET_MAX_UTF16_UNITS * 2));
    return entry.store->write(entry.entry, secret);
}

tl::expected<std::optional<std::string>, std::string> read_entry(const SecretEntry& entry)
{
    auto secret = TRY(entry.store->read(entry.entry));
    // An empty optional is passed on as a success without a value; only bytes that were really
    // found are checked.
    if (secret && !base::is_valid_utf8(*secret))
        return tl::unexpected(std::string("Password data is not valid UTF-8"));
    return secret;
}

tl::expected<void, std::string> delete_entry(const SecretEntry& entry)
{
    TRY(entry.store->remove(entry.entry));
    return {};
}

tl::expected<void, std::string> secret_set(const host::App& app, std::string_view key, std::string_view value)
{
    auto entry = TRY(credential_entry(app, key));
    if (auto written = write_entry(entry, value); !written)
        return written;
    // The credential is stored either way: the reset and the deletion of a
    // profile also sweep the service's credentials, so an unlisted key is
    // still found.
    (void)secrets_index_add(app, entry.key);
    return {};
}

tl::expected<std::optional<std::string>, std::string> secret_get(const host::App& app, std::string_view key)
{
    return read_secret(app, key);
}

tl::expected<void, std::string> secret_delete(const host::App& app, std::string_view key)
{
    auto entry = TRY(credential_entry(app, key));
    // The name leaves the index only after the deletion succeeded, so a credential that could not
    // be deleted stays listed and a later reset tries it again.
    if (auto deleted = delete_entry(entry); !deleted)
        return deleted;
    (void)secrets_index_remove(app, entry.key);
    return {};
}

tl::expected<std::optional<std::string>, std::string> read_secret(const host::App& app, std::string_view key)
{
    auto entry = TRY(credential_entry(app, key));
    return read_entry(entry);
}

// Unlike secret_set it does not list the key, so deletions that follow the index will not find it
// unless it was added separately.
tl::expected<void, std::string> write_secret(const host::App& app, std::string_view key, std::string_view secret)
{
    auto entry = TRY(credential_entry(app, key));
    return write_entry(entry, secret);
}

tl::expected<void, std::string> delete_secret(const host::App& app, std::string_view key)
{
    auto entry = TRY(credential_entry(app, key));
    return delete_entry(entry);
}

tl::expected<std::filesystem::path, std::string> secrets_index_path(const host::App& app)
{
    return app_dir(app).map([](std::filesystem::path folder) { return folder / INDEX_FILE_NAME; });
}

// Tells a missing index, which is an empty list, from one that cannot be read or is damaged, which
// is an error.
tl::expected<std::vector<std::string>, std::string> load_secrets_index(const host::App& app)
{
    auto path = TRY(secrets_index_path(app));
    std::error_code status_error;
    // When the check itself fails, the code goes on to the read below, so the trouble is reported
    // instead of passing for an empty index.
    if (!std::filesystem::exists(path, status_error) && !status_error)
        return std::vector<std::string>();
    auto text = TRY(platform::read_file_bytes(path));
    auto damaged = [&] { return tl::unexpected(fmt::format("índice de secretos dañado: {}", path.string())); };
    if (!base::is_valid_utf8(text))
        return damaged();
    auto value = parse_json_value(text);
    if (!value || !value->is_array())
        return damaged();
    std::vector<std::string> keys;
    for (const auto& element : *value) {
        // One element that is no string makes the whole index damaged; no partial list is
        // returned.
        if (!element.is_string())
            return damaged();
        keys.push_back(element.get<std::string>());
    }
    return keys;
}

// For callers that take an unreadable index as an empty one; load_secrets_index keeps the
// difference.
std::vector<std::string> read_secrets_index(const host::App& app)
{
    return load_secrets_index(app).value_or(std::vector<std::string>());
}

std::string encode_secrets_index(const std::vector<std::string>& keys)
{
    std::string text = "[";
    for (size_t index = 0; index < keys.size(); ++index) {
        if (index)
            text += ',';
        // Each key is dumped as a JSON string, which adds quotes and escapes. The keys "a" and "b"
        // give ["a","b"], and no keys give [].
        text += host::Json(keys[index]).dump();
    }
    return text + "]";
}

tl::expected<void, std::string> write_secrets_index(const host::App& app, const std::vector<std::string>& keys)
{
    auto path = TRY(secrets_index_path(app));
    (void)platform::create_private_folders(path.parent_path());
    // The result of creating the folder is dropped above because a folder that is still missing
    // makes this write fail with its own error.
    return platform::write_file_atomic(path, encode_secrets_index(keys));
}

tl::expected<void, std::string> secrets_index_add(const host::App& app, const std::string& key)
{
    std::lock_guard lock(SECRETS_INDEX_LOCK);
    auto keys = read_secrets_index(app);
    for (const auto& listed : keys) {
        // Already listed, so the file is not rewritten and the index gains no duplicate.
        if (listed == key)
            return {};
    }
    keys.push_back(key);
    return write_secrets_index(app, keys);
}

tl::expected<void, std::string> secrets_index_remove(const host::App& app, const std::string& key)
{
    std::lock_guard lock(SECRETS_INDEX_LOCK);
    auto keys = read_secrets_index(app);
    auto kept = without_key(keys, key);
    // Equal sizes mean the key was not listed, so there is nothing to write.
    if (kept.size() == keys.size())
        return {};
    return write_secrets_index(app, kept);
}

// Goes through all keys even when some fail. With three valid keys of which the last two fail,
// gone is 1, kept holds those two names and reason the error of the second key. A key that does
// not validate is skipped and appears in neither count.
IndexedDeletion delete_indexed_secrets(const host::App& app, const std::vector<std::string>& keys)
{
    IndexedDeletion deletion;
    for (const auto& key : keys) {
        if (!validate_secret_key(key))
            continue;
        auto entry = credential_entry(app, key);
        // A store that cannot be opened is treated like a failed deletion, so the key ends up in
        // kept instead of vanishing from the result.
        auto deleted = entry ? delete_entry(*entry) : tl::expected<void, std::string>(tl::unexpected(entry.error()));
        if (deleted) {
            ++deletion.gone;
            continue;
        }
        // Must come before the push below: kept is empty only at the first failure, and that is
        // the reason to keep.
        if (deletion.kept.empty())
            deletion.reason = deleted.error();
        deletion.kept.push_back(std::string(trim_white_space(key)));
    }
    return deletion;
}

// Two kept keys "a" and "b" with the reason "locked" read "a, b (locked)".
std::string describe_kept(const IndexedDeletion& deletion)
{
    return fmt::format("{} ({})", fmt::join(deletion.kept, ", "), deletion.reason);
}

tl::expected<void, std::string> reset_keychain_by_index(const host::App& app)
{
    auto folder = TRY(app_dir(app));
    // The credentials have to go before the folder, because the index naming them lies inside it.
    auto deletion = delete_indexed_secrets(app, read_secrets_index(app));
    host::log_info("desktop_lib", fmt::format("reset: keychain borrado por índice={} (+ barrido por servicio en macOS)", deletion.gone));
    // The folder goes all the same: the reset is what the user asked for,
    // and the log keeps the names of the credentials left behind.
    if (!deletion.kept.empty())
        host::log_warn("desktop_lib", "reset: secretos que no se pudieron borrar del keychain: " + describe_kept(deletion));

    std::error_code status_error;
    auto status = std::filesystem::status(folder, status_error);
    if (status_error || !std::filesystem::exists(status))
        return {};
    std::error_code removal_error;
    // Removes the index along with everything else in the application folder, so the next read of
    // the index finds an empty list.
    std::filesystem::remove_all(folder, removal_error);
    if (removal_error)
        return tl::unexpected(fmt::format("No se pudo borrar {}: {}", folder.string(), removal_error.message()));
    return {};
}

} // namespace config
