#pragma once

#include <array>
#include <string_view>

// The maker's values of the built-in configuration.
namespace ctx {

inline constexpr std::string_view PACKAGE_AUTHORS = "Quorvantel";

// The release manifest of the newest release on the maker's repository.
inline constexpr std::string_view UPDATE_ENDPOINT = "https://github.com/quorvantel/trovane/releases/latest/download/latest.json";

// FIXME: the maker's minisign public key (Base64 of the two-line key file).
// While it is empty the updater has nothing to verify against and refuses every update.
inline constexpr std::string_view UPDATE_PUBKEY = "";

// Still images of video previews (img-src).
inline constexpr std::array<std::string_view, 2> THUMBNAIL_HOSTS = { "https://i.ytimg.com", "https://img.youtube.com" };

} // namespace ctx
