#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

enum class DigestKind { Md5, Sha1, Sha256, Sha512, Blake2b512 };

// A running message digest of libcrypto. The library is opened with the
// first digest made, so a start or a hand-over that hashes nothing never
// maps it (its own relocations were nearly half of the loader's work).
class Digest {
public:
    // Errors when libcrypto cannot be opened or the context not made.
    static tl::expected<Digest, std::string> start(DigestKind kind);

    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    void update(const void* data, size_t size);
    // The digest of everything updated so far; the digest is spent after it.
    std::vector<uint8_t> finish();

private:
    struct Context;
    explicit Digest(std::unique_ptr<Context> context);
    std::unique_ptr<Context> m_context;
};

// Whether `signature` (64 bytes) is the Ed25519 signature of `message` by
// `public_key` (32 bytes); an error when libcrypto cannot be used.
tl::expected<bool, std::string> ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// Equal length and bytes, in a time that depends on the length only.
bool constant_time_equal(std::string_view first, std::string_view second);

} // namespace platform
