#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace widgets {

// What a trusted key may sign.
enum class SignerKind : uint8_t { Catalog, Publisher };

std::string_view signer_kind_text(SignerKind kind);

struct TrustedKey {
    std::string key_id;
    // The Base64 line of a minisign public key; empty: not configured yet.
    std::string public_key;
    std::vector<SignerKind> purposes;
};

// The built-in table: the maker's key, a build setting. A build made for
// tests (never a release build) adds the key named by TROVANE_TEST_PUBKEY,
// which the tests make themselves, under the id "test".
std::vector<TrustedKey> trusted_keys();

// Passes when `expected`, trimmed, is the SHA-256 of `data` in hexadecimal (any case).
tl::expected<void, std::string> verify_plugin_sha256(std::string_view data, std::string_view expected);

// The first row serving `purpose` whose key verifies `signature_text` (a
// whole ".minisig" file) over `data`; else the last row's failure.
tl::expected<TrustedKey, std::string> verify_signature(
    SignerKind purpose, std::string_view data, std::string_view signature_text, std::span<const TrustedKey> keys = trusted_keys());

} // namespace widgets
