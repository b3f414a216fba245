#pragma once

#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace config {

// Deletes the leftovers of interrupted writes ("*.json.tmp", and
// "*.json.all.tmp" of a save of several stores together) and the store
// files that hold nothing (blank, "{}", or an empty "data" object) among the
// direct entries of `folder`; "manifest.json" is kept. Emptiness is decided
// from the size first, so a large file is never read, and a store past
// host::MAX_STORE_FILE_BYTES is set aside as "<name>.corrupt-<now_ms>".
// Never fails.
void prune_empty_store_files(const std::filesystem::path& folder, uint64_t now_ms);

// The folders pruned at start-up: the configuration folder, then the active
// profile's folder when there is one and it is another folder.
std::vector<std::filesystem::path> store_dirs_to_prune(
    const std::filesystem::path& config_folder, const std::optional<std::filesystem::path>& profile_folder);

// A store path relative to the application folder, checked: plain names
// only. Refused with "ruta de store inválida".
tl::expected<std::filesystem::path, std::string> checked_store_path(std::string_view path);

// Sets a store file that does not parse, or one larger than
// host::MAX_STORE_FILE_BYTES, aside as "<file name>.corrupt-<ms>" and
// answers true; a missing, blank or parsing file, and anything but a
// regular file, answer false.
tl::expected<bool, std::string> quarantine_store_if_corrupt(host::App& app, std::string_view path);
tl::expected<bool, std::string> quarantine_store_if_corrupt(
    const std::filesystem::path& app_folder, std::string_view path, uint64_t now_ms);

// The text under "data" → `key` of "app.config.json" in the configuration
// folder, else `fallback`. Never fails.
std::string read_app_config_string(const host::App& app, std::string_view key, std::string_view fallback);
std::string read_app_config_string(const std::filesystem::path& config_folder, std::string_view key, std::string_view fallback);

// Makes the key-value store service forget the open store of `path` (with
// its cached contents) before the file is moved or deleted.
void release_store_before_move(host::App& app, const std::filesystem::path& path);

// The work of rename_config_file and delete_config_file inside the store
// folder `folder`.
tl::expected<void, std::string> rename_config_file(host::App& app, const std::filesystem::path& folder, std::string_view old_name,
    std::string_view new_name, platform::RenameNoReplaceCall rename_call = platform::rename_noreplace_syscall);
tl::expected<void, std::string> delete_config_file(host::App& app, const std::filesystem::path& folder, std::string_view name);

} // namespace config
