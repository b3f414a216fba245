#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform {

// The minisign format: Ed25519 keys and signatures, the signed data hashed
// with BLAKE2b-512 first ("ED"); the legacy form over the raw data ("Ed")
// is decoded but never verifies. Error texts are the format's own, which
// the callers pass on to the user.

inline constexpr std::string_view MINISIGN_INVALID_ENCODING = "Invalid encoding in minisign data";
inline constexpr std::string_view MINISIGN_UNSUPPORTED_ALGORITHM = "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view MINISIGN_UNEXPECTED_ALGORITHM = "Unexpected signature algorithm";
inline constexpr std::string_view MINISIGN_UNEXPECTED_KEY = "The signature was created with a different key than the one provided";
inline constexpr std::string_view MINISIGN_VERIFICATION_FAILED = "The signature verification failed";

struct MinisignPublicKey {
    std::array<uint8_t, 8> key_id {};
    std::string key; // the 32 bytes of the Ed25519 key
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<uint8_t, 8> key_id {};
    std::string signature; // 64 bytes
    std::string trusted_comment; // after "trusted comment: "
    std::string global_signature; // 64 bytes, over signature + trusted comment
};

// Standard Base64 with "=" padding; nothing for any other text.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The 56-character Base64 line of a public key (surrounding white space ignored).
tl::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64);
// The four lines of a ".minisig" file.
tl::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view text);
// Checks the signature of `data` and the global signature of its trusted comment.
tl::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

} // namespace platform
