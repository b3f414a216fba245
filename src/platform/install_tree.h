#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform {

// A new folder only this user may enter, named `prefix` and six random
// characters, inside `parent` (mkdtemp).
tl::expected<std::filesystem::path, std::string> make_private_temp_folder(const std::filesystem::path& parent, std::string_view prefix);

// Swaps two paths in one step (renameat2 with RENAME_EXCHANGE): each name
// then holds what the other held.
tl::expected<void, std::string> exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second);

// Whether this user may create and remove entries in `folder`.
bool folder_writable(const std::filesystem::path& folder);

} // namespace platform
