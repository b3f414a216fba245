/*
 * Computes message digests and checks Ed25519 signatures with libcrypto functions looked up at run
 * time, and compares byte strings without stopping at the first difference. Digests and signature
 * checks share the function table that crypto() fills on first use, and both look at its error
 * text before calling through it. A digest goes from start() through update() calls to a single
 * finish(), with its libcrypto context owned by the Digest and freed with it.
 */
#include "platform/digests.h"

#include "base/lazy_library.h"

#include <cstdint>
#include <cstring>
#include <openssl/evp.h>

namespace platform {

namespace {

// The decltype types come from the OpenSSL header without creating a link-time reference to the
// functions. The pointers may be null while error is set, so callers test error first.
struct Crypto {
    decltype(EVP_MD_CTX_new)* context_new = nullptr;
    decltype(EVP_MD_CTX_free)* context_free = nullptr;
    decltype(EVP_DigestInit_ex)* init = nullptr;
    decltype(EVP_DigestUpdate)* update = nullptr;
    decltype(EVP_DigestFinal_ex)* final = nullptr;
    decltype(EVP_md5)* md5 = nullptr;
    decltype(EVP_sha1)* sha1 = nullptr;
    decltype(EVP_sha256)* sha256 = nullptr;
    decltype(EVP_sha512)* sha512 = nullptr;
    decltype(EVP_blake2b512)* blake2b512 = nullptr;
    decltype(EVP_PKEY_new_raw_public_key)* raw_public_key = nullptr;
    decltype(EVP_PKEY_free)* key_free = nullptr;
    decltype(EVP_DigestVerifyInit)* verify_init = nullptr;
    decltype(EVP_DigestVerify)* verify = nullptr;
    std::string error;
};

const Crypto& crypto()
{
    // Filled once, even when several threads arrive together. A failed load is kept as well: later
    // calls get the same error and do not try again.
    static const Crypto functions = [] {
        // Static too, so the library object outlives the lambda and the pointers taken from it.
        static base::LazyLibrary library { "libcrypto.so.3" };
        Crypto loaded;
        if (!library.available()) {
            loaded.error = library.error();
            return loaded;
        }
        loaded.context_new = library.function<decltype(EVP_MD_CTX_new)>("EVP_MD_CTX_new");
        loaded.context_free = library.function<decltype(EVP_MD_CTX_free)>("EVP_MD_CTX_free");
        loaded.init = library.function<decltype(EVP_DigestInit_ex)>("EVP_DigestInit_ex");
        loaded.update = library.function<decltype(EVP_DigestUpdate)>("EVP_DigestUpdate");
        loaded.final = library.function<decltype(EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
        loaded.md5 = library.function<decltype(EVP_md5)>("EVP_md5");
        loaded.sha1 = library.function<decltype(EVP_sha1)>("EVP_sha1");
        loaded.sha256 = library.function<decltype(EVP_sha256)>("EVP_sha256");
        loaded.sha512 = library.function<decltype(EVP_sha512)>("EVP_sha512");
        loaded.blake2b512 = library.function<decltype(EVP_blake2b512)>("EVP_blake2b512");
        loaded.raw_public_key = library.function<decltype(EVP_PKEY_new_raw_public_key)>("EVP_PKEY_new_raw_public_key");
        loaded.key_free = library.function<decltype(EVP_PKEY_free)>("EVP_PKEY_free");
        loaded.verify_init = library.function<decltype(EVP_DigestVerifyInit)>("EVP_DigestVerifyInit");
        loaded.verify = library.function<decltype(EVP_DigestVerify)>("EVP_DigestVerify");
        // One missing function makes the whole table unusable, which lets the rest of the code
        // call any pointer without a null check of its own. A function added to the table belongs
        // in this test too.
        if (!loaded.context_new || !loaded.context_free || !loaded.init || !loaded.update || !loaded.final || !loaded.md5 || !loaded.sha1
            || !loaded.sha256 || !loaded.sha512 || !loaded.blake2b512 || !loaded.raw_public_key || !loaded.key_free || !loaded.verify_init
            || !loaded.verify)
            loaded.error = "libcrypto lacks the digest functions";
        return loaded;
    }();
    return functions;
}

} // namespace

// Owns the libcrypto context. It can be destroyed with a null pointer, when start() fails to get a
// context.
struct Digest::Context {
    EVP_MD_CTX* context = nullptr;
    ~Context()
    {
        if (context)
            crypto().context_free(context);
    }
};

Digest::Digest(std::unique_ptr<Context> context)
    : m_context(std::move(context))
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete Context to delete
// it. A moved-from Digest holds no context, so update() and finish() must not be called on it.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

tl::expected<Digest, std::string> Digest::start(DigestKind kind)
{
    const Crypto& functions = crypto();
    if (!functions.error.empty())
        return tl::unexpected(functions.error);
    // Stays null for a value outside the enumerators, which the check below turns into an error.
    const EVP_MD* method = nullptr;
    switch (kind) {
    case DigestKind::Md5:
        method = functions.md5();
        break;
    case DigestKind::Sha1:
        method = functions.sha1();
        break;
    case DigestKind::Sha256:
        method = functions.sha256();
        break;
    case DigestKind::Sha512:
        method = functions.sha512();
        break;
    case DigestKind::Blake2b512:
        method = functions.blake2b512();
        break;
    }
    // The owner exists before the context is made, so the early return below frees whatever was
    // allocated.
    auto context = std::make_unique<Context>();
    context->context = functions.context_new();
    if (!context->context || !method || functions.init(context->context, method, nullptr) != 1)
        return tl::unexpected(std::string("the digest could not be started"));
    return Digest(std::move(context));
}

void Digest::update(const void* data, size_t size)
{
    crypto().update(m_context->context, data, size);
}

std::vector<uint8_t> Digest::finish()
{
    // Sized for the longest digest, then cut to the length libcrypto reports: Sha256 leaves 32
    // bytes, Md5 16.
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    // A failure gives an empty vector, which no digest kind yields on success.
    if (crypto().final(m_context->context, digest.data(), &length) != 1)
        length = 0;
    digest.resize(length);
    return digest;
}

tl::expected<bool, std::string> ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature)
{
    const Crypto& functions = crypto();
    if (!functions.error.empty())
        return tl::unexpected(functions.error);
    // Both are raw bytes, not hex or base64. A wrong size counts as a signature that does not
    // match; errors are kept for a library that cannot do the check.
    if (public_key.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(functions.key_free)> key(
        functions.raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()),
        functions.key_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(functions.context_free)> context(functions.context_new(), functions.context_free);
    // The digest type has to be null for Ed25519, which does its own hashing inside the signature
    // scheme.
    if (!context || functions.verify_init(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return tl::unexpected(std::string("the signature check could not be started"));
    // Ed25519 takes the whole message in one call, with no separate updates. Only 1 means a valid
    // signature; 0 and negative results both become false.
    return functions.verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

bool constant_time_equal(std::string_view first, std::string_view second)
{
    if (first.size() != second.size())
        return false;
    // Every byte is looked at whatever the earlier ones were, eight at a time.
    uint64_t difference = 0;
    size_t index = 0;
    // For 20 bytes this loop takes two words, up to index 16, and the next loop takes the last 4
    // bytes.
    for (; index + sizeof(uint64_t) <= first.size(); index += sizeof(uint64_t)) {
        uint64_t left;
        uint64_t right;
        // Copied with memcpy because the string data need not be aligned for a uint64_t.
        std::memcpy(&left, first.data() + index, sizeof left);
        std::memcpy(&right, second.data() + index, sizeof right);
        difference |= left ^ right;
        // Kept from being turned into an early exit.
        asm volatile("" : "+r"(difference));
    }
    for (; index < first.size(); ++index) {
        difference |= static_cast<unsigned char>(first[index] ^ second[index]);
        asm volatile("" : "+r"(difference));
    }
    // Differences are only ever OR-ed in, so a bit once set stays set until here. Two empty
    // strings skip both loops and are equal.
    return difference == 0;
}

} // namespace platform
