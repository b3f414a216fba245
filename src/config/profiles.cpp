/*
 * Decides which folder holds the current profile's stores, and deletes or scans profile folders.
 * The default profile uses the configuration folder itself, while a named one has a folder called
 * by its id under "profiles" in the application folder. The id comes from the web view's
 * announcement, held in ANNOUNCED_PROFILE, or from the text of "device.json": effective_store_dir
 * prefers the announcement, active_profile_dir looks only at the file. An id has to pass
 * is_valid_profile_id before it becomes part of a path.
 */
#include "config/profiles.h"

#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "config/json_value.h"
#include "config/secrets.h"
#include "host/app.h"
#include "host/log.h"
#include "host/store.h"
#include "platform/files.h"

#include <fmt/format.h>
#include <set>
#include <system_error>

namespace config {

AnnouncedProfile ANNOUNCED_PROFILE;

namespace {

constexpr std::string_view PROFILES_TARGET = "desktop_lib::profiles";

// A missing or unreadable file turns into an empty text, which parse_active_profile takes as the
// default profile.
std::string device_json_text(const std::filesystem::path& config_folder)
{
    return platform::read_file_bytes(config_folder / "device.json").value_or(std::string());
}

// Joins the id unchecked and does not test whether the folder exists, so the id must have passed
// is_valid_profile_id before.
tl::expected<std::filesystem::path, std::string> profile_folder(const host::App& app, const std::string& id)
{
    return app_dir(app).map([&](std::filesystem::path folder) { return folder / "profiles" / id; });
}

// The profile's folder names: candidates from the page and from the disk.
std::set<std::string> candidate_store_files(const std::filesystem::path& folder, const std::vector<std::string>& store_names)
{
    // A set, because a store named by the page may be on the disk as well and must be released and
    // counted once.
    std::set<std::string> candidates;
    for (const auto& name : store_names) {
        auto file_name = encode_store_file_name(name);
        // A name that cannot be encoded is logged and skipped, so that it does not hold up the
        // deletion of the rest.
        if (!file_name) {
            host::log_warn(PROFILES_TARGET, "profiles: nombre de store descartado al borrar: " + file_name.error());
            continue;
        }
        candidates.insert(*file_name);
    }
    std::error_code listing_error;
    std::filesystem::directory_iterator listing(folder, listing_error);
    // Without a readable folder the names from the page are still returned.
    if (listing_error)
        return candidates;
    // Stepping with an error code keeps a failing listing from throwing, which the increment of a
    // range-based loop could do.
    for (auto entry = std::filesystem::begin(listing); entry != std::filesystem::end(listing); entry.increment(listing_error)) {
        if (listing_error)
            break;
        std::string name = entry->path().filename().string();
        // Names on the disk are already in their encoded form, so they go in as they are.
        if (base::is_valid_utf8(name) && name.size() >= 5 && name.ends_with(".json"))
            candidates.insert(name);
    }
    return candidates;
}

} // namespace

std::optional<std::string> AnnouncedProfile::get() const
{
    std::lock_guard lock(m_lock);
    return m_id;
}

bool AnnouncedProfile::set(std::string id)
{
    std::lock_guard lock(m_lock);
    // An empty m_id differs from every string, so the first announcement counts as a change even
    // when it is "default". Comparing and storing under one lock keeps two threads with the same
    // new id from both reporting a change.
    bool changed = m_id != id;
    m_id = std::move(id);
    return changed;
}

void AnnouncedProfile::clear()
{
    std::lock_guard lock(m_lock);
    m_id.reset();
}

// "p-a1b2c3" passes; "p-A1b2c3" fails on the capital and "p-a1b2c" on its length. Neither a dot
// nor a slash gets through, so a valid id is one plain folder name.
bool is_valid_profile_id(std::string_view id)
{
    if (id.size() != 8 || !id.starts_with("p-"))
        return false;
    for (char character : id.substr(2)) {
        if (!((character >= 'a' && character <= 'z') || (character >= '0' && character <= '9')))
            return false;
    }
    return true;
}

tl::expected<std::optional<std::string>, std::string> parse_active_profile(std::string_view device_json)
{
    // No file yet (a first start): nothing to parse, and no parse error to raise.
    if (is_json_blank(device_json))
        return std::nullopt;
    auto value = parse_json_value(device_json);
    if (!value)
        return std::nullopt;
    auto data = json_member(*value, "data");
    auto active = data ? json_member(*data, "activeProfile") : nullptr;
    if (!active || !active->is_string())
        return std::nullopt;
    std::string trimmed(trim_white_space(active->get_ref<const std::string&>()));
    if (trimmed.empty() || trimmed == "default")
        return std::nullopt;
    // An error rather than the default profile, because falling back would point the caller at the
    // stores of a different profile.
    if (!is_valid_profile_id(trimmed))
        return tl::unexpected("invalid active profile id: " + trimmed);
    return trimmed;
}

tl::expected<std::filesystem::path, std::string> effective_store_dir(const host::App& app)
{
    auto config_folder = config_dir(app);
    if (!config_folder)
        return config_folder;
    // Once something is announced, "device.json" is no longer read here, so a changed file has no
    // effect until the next announcement.
    auto announced = ANNOUNCED_PROFILE.get();
    if (announced) {
        if (*announced == "default")
            return config_folder;
        return profile_folder(app, *announced);
    }
    // Before the first announcement only the default profile can be resolved. If the file names
    // another one, the caller gets an error instead of a folder the web view has not confirmed.
    auto active = TRY(parse_active_profile(device_json_text(*config_folder)));
    if (!active)
        return config_folder;
    return tl::unexpected(fmt::format(
        "el perfil activo ({}) todavía no fue anunciado por el webview;              no puedo resolver la carpeta de datos", *active));
}

tl::expected<std::filesystem::path, std::string> active_profile_dir(const host::App& app)
{
    auto config_folder = config_dir(app);
    if (!config_folder)
        return config_folder;
    auto active = TRY(parse_active_profile(device_json_text(*config_folder)));
    if (!active)
        return config_folder;
    return profile_folder(app, *active);
}

tl::expected<void, std::string> announce_effective_profile(std::string_view id)
{
    std::string trimmed(trim_white_space(id));
    // An empty or blank id means the default profile, so m_id never receives an empty string from
    // here.
    if (trimmed.empty())
        trimmed = "default";
    if (trimmed != "default" && !is_valid_profile_id(trimmed))
        return tl::unexpected("invalid effective profile id: " + trimmed);
    // Logged only on a change, so repeating the same announcement adds no lines.
    if (ANNOUNCED_PROFILE.set(trimmed))
        host::log_info(PROFILES_TARGET, "profiles: perfil efectivo anunciado por el webview = " + trimmed);
    return {};
}

tl::expected<void, std::string> delete_profile_dir_run(host::App& app, std::string_view id, const std::vector<std::string>& store_names)
{
    // The id becomes a folder name: nothing is read or touched before it passes.
    if (!is_valid_profile_id(id))
        return tl::unexpected("invalid profile id: " + std::string(id));
    std::string profile(id);
    // The dot ends the id: for "p-a1b2c3" the key "p-a1b2c3.token" is collected, while "p-a1b2c3x"
    // and "token" stay in the index.
    std::string prefix = profile + ".";

    IndexedDeletion deletion;
    {
        // Held from reading the index to writing it back; otherwise a key added in between would
        // be lost. secrets_index_add and secrets_index_remove take this same lock, so calling them
        // inside the block would deadlock.
        std::lock_guard lock(SECRETS_INDEX_LOCK);
        auto keys = read_secrets_index(app);
        std::vector<std::string> collected;
        std::vector<std::string> kept;
        for (const auto& key : keys)
            (key.starts_with(prefix) ? collected : kept).push_back(key);
        if (!collected.empty()) {
            deletion = delete_indexed_secrets(app, collected);
            // The names leave the index whatever the deletions answered.
            (void)write_secrets_index(app, kept);
        }
    }
    if (deletion.gone > 0)
        host::log_info(
            PROFILES_TARGET, fmt::format("profiles: perfil {} borrado, secretos del keychain borrados={}", profile, deletion.gone));
    if (!deletion.kept.empty())
        host::log_warn(PROFILES_TARGET,
            fmt::format("profiles: perfil {}: secretos que no se pudieron borrar del keychain: {}", profile, describe_kept(deletion)));

    auto folder = TRY(profile_folder(app, profile));

    // Has to run before the folder is removed, since part of the candidates comes from listing it.
    auto candidates = candidate_store_files(folder, store_names);
    size_t closed = 0;
    for (const auto& candidate : candidates) {
        // Stores are looked up by their path relative to the application folder's layout, not by
        // the absolute one.
        if (app.stores().release(std::filesystem::path("profiles") / profile / candidate))
            ++closed;
    }
    host::log_info(PROFILES_TARGET,
        fmt::format("profiles: perfil {} borrado, candidatos={} (disco+webview) stores soltados del plugin={}", profile, candidates.size(),
            closed));

    std::error_code status_error;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and is removed. A folder that does not exist is a success: the profile may never have stored
    // anything.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, status_error)))
        return {};
    std::error_code removal_error;
    std::filesystem::remove_all(folder, removal_error);
    if (removal_error)
        return tl::unexpected(removal_error.message());
    return {};
}

tl::expected<host::Json, std::string> collect_profile_stores(const host::App& app, std::string_view name)
{
    auto file_name = TRY(encode_store_file_name(name));
    auto folder = TRY(app_dir(app));

    host::Json found = host::Json::array();
    std::error_code listing_error;
    std::filesystem::directory_iterator listing(folder / "profiles", listing_error);
    // No readable "profiles" folder gives an empty array, not an error.
    if (listing_error)
        return found;
    for (auto entry = std::filesystem::begin(listing); entry != std::filesystem::end(listing); entry.increment(listing_error)) {
        if (listing_error)
            break;
        std::string profile = entry->path().filename().string();
        // Skips whatever else lies in the folder. From here on a profile without the store, with
        // broken JSON or without "data" is left out too, and the scan goes on with the next one.
        if (!is_valid_profile_id(profile))
            continue;
        auto text = platform::read_file_bytes(entry->path() / file_name);
        if (!text)
            continue;
        auto value = parse_json_value(*text);
        if (!value)
            continue;
        auto data = json_member(*value, "data");
        if (!data)
            continue;
        found.push_back(host::Json { { "profile", profile }, { "data", *data } });
    }
    return found;
}

} // namespace config
