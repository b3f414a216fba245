#pragma once

#include <array>
#include <string_view>

// The maker's values of the built-in configuration.
namespace ctx {

inline constexpr std::string_view PACKAGE_AUTHORS = "Quorvantel";

// A further minisign public key for updates (Base64 of the two-line key
// file); the maker's key of the build is trusted without it.
inline constexpr std::string_view UPDATE_PUBKEY = "";

// Still images of video previews (img-src).
inline constexpr std::array<std::string_view, 2> THUMBNAIL_HOSTS = { "https://i.ytimg.com", "https://img.youtube.com" };

} // namespace ctx
