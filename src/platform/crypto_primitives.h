#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

// Key agreement, signatures, the AEAD cipher, HKDF and big numbers of
// libcrypto, opened with the first call (like the digests of digests.h).
// Byte strings are std::string. Every function errs only when libcrypto
// cannot be opened or refuses an operation it should not.
namespace platform {

// HKDF (RFC 5869) with SHA-512: extract with `salt` (may be empty), expand
// with `info` to `length` bytes.
tl::expected<std::string, std::string> hkdf_sha512(std::string_view salt, std::string_view info, std::string_view key, size_t length);

// X25519 (RFC 7748): the public key of a 32-byte private key.
tl::expected<std::string, std::string> x25519_public_key(std::string_view private_key);
// The shared secret, or nothing when the peer's key is not a usable
// 32-byte key (or the result is all zeros).
tl::expected<std::optional<std::string>, std::string> x25519_shared_secret(std::string_view private_key, std::string_view peer_public_key);

// Ed25519 (RFC 8032) from a 32-byte seed: the public key, and a signature.
tl::expected<std::string, std::string> ed25519_public_key(std::string_view seed);
tl::expected<std::string, std::string> ed25519_sign(std::string_view seed, std::string_view message);

// ChaCha20-Poly1305 (RFC 8439), 32-byte key, 12-byte nonce: the ciphertext
// followed by the 16-byte tag; opening gives nothing when the tag fails.
tl::expected<std::string, std::string> chacha20_poly1305_seal(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view plaintext);
tl::expected<std::optional<std::string>, std::string> chacha20_poly1305_open(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view sealed);

// Overwrites the bytes in a way the optimiser keeps (OPENSSL_cleanse), then
// empties the string.
void wipe_secret(std::string& bytes);

// An unsigned number of any size, for protocols that compute with them.
// Its digits are cleared when it is destroyed.
class BigNumber {
public:
    // libcrypto's number, kept out of this header.
    struct Digits;

    static tl::expected<BigNumber, std::string> from_bytes(std::string_view big_endian);
    static tl::expected<BigNumber, std::string> from_hex(std::string_view hex);

    BigNumber(BigNumber&&) noexcept;
    BigNumber& operator=(BigNumber&&) noexcept;
    ~BigNumber();

    // The shortest big-endian form; zero is the single byte 0x00.
    std::string to_bytes() const;
    bool is_zero() const;

    tl::expected<BigNumber, std::string> plus(const BigNumber& other) const;
    // Only for `other` not larger than this number.
    tl::expected<BigNumber, std::string> minus(const BigNumber& other) const;
    tl::expected<BigNumber, std::string> times(const BigNumber& other) const;
    tl::expected<BigNumber, std::string> modulo(const BigNumber& modulus) const;
    tl::expected<BigNumber, std::string> power_modulo(const BigNumber& exponent, const BigNumber& modulus) const;

private:
    explicit BigNumber(std::unique_ptr<Digits> digits);
    std::unique_ptr<Digits> m_digits;
};

} // namespace platform
