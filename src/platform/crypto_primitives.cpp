/*
 * Wraps libcrypto for HKDF, X25519, Ed25519, ChaCha20-Poly1305 and big-number arithmetic. One list
 * of names is expanded into types, fields and lookups, giving a function table that is filled at
 * first use; operations that can fail return its error text before they call into the library.
 * Library objects are mostly held by owners that free them through the same table. In the results,
 * an error means that the work could not be done, while an empty optional means that the peer's
 * key or the sealed bytes were refused. Big-number arithmetic writes each result into a fresh
 * number and leaves its operands alone.
 */
#include "platform/crypto_primitives.h"

#include "base/lazy_library.h"
#include "base/try.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace platform {

namespace {

// The one place to add a libcrypto function: its type, its field and its lookup all follow from
// the name. The name must be a real function of the library, not a macro; BN_num_bytes, for
// instance, could not stand here. One name that the library lacks makes the whole table count as
// incomplete.
#define TROVANE_CRYPTO_FUNCTIONS(X)                                                                                                        \
    X(EVP_PKEY_new_raw_private_key)                                                                                                        \
    X(EVP_PKEY_new_raw_public_key)                                                                                                         \
    X(EVP_PKEY_get_raw_public_key)                                                                                                         \
    X(EVP_PKEY_free)                                                                                                                       \
    X(EVP_PKEY_CTX_new)                                                                                                                    \
    X(EVP_PKEY_CTX_free)                                                                                                                   \
    X(EVP_PKEY_derive_init)                                                                                                                \
    X(EVP_PKEY_derive_set_peer)                                                                                                            \
    X(EVP_PKEY_derive)                                                                                                                     \
    X(EVP_MD_CTX_new)                                                                                                                      \
    X(EVP_MD_CTX_free)                                                                                                                     \
    X(EVP_DigestSignInit)                                                                                                                  \
    X(EVP_DigestSign)                                                                                                                      \
    X(EVP_CIPHER_CTX_new)                                                                                                                  \
    X(EVP_CIPHER_CTX_free)                                                                                                                 \
    X(EVP_CIPHER_CTX_ctrl)                                                                                                                 \
    X(EVP_chacha20_poly1305)                                                                                                               \
    X(EVP_EncryptInit_ex)                                                                                                                  \
    X(EVP_EncryptUpdate)                                                                                                                   \
    X(EVP_EncryptFinal_ex)                                                                                                                 \
    X(EVP_DecryptInit_ex)                                                                                                                  \
    X(EVP_DecryptUpdate)                                                                                                                   \
    X(EVP_DecryptFinal_ex)                                                                                                                 \
    X(EVP_KDF_fetch)                                                                                                                       \
    X(EVP_KDF_free)                                                                                                                        \
    X(EVP_KDF_CTX_new)                                                                                                                     \
    X(EVP_KDF_CTX_free)                                                                                                                    \
    X(EVP_KDF_derive)                                                                                                                      \
    X(OSSL_PARAM_construct_utf8_string)                                                                                                    \
    X(OSSL_PARAM_construct_octet_string)                                                                                                   \
    X(OSSL_PARAM_construct_end)                                                                                                            \
    X(OPENSSL_cleanse)                                                                                                                     \
    X(BN_new)                                                                                                                              \
    X(BN_clear_free)                                                                                                                       \
    X(BN_bin2bn)                                                                                                                           \
    X(BN_bn2bin)                                                                                                                           \
    X(BN_num_bits)                                                                                                                         \
    X(BN_hex2bn)                                                                                                                           \
    X(BN_is_zero)                                                                                                                          \
    X(BN_add)                                                                                                                              \
    X(BN_sub)                                                                                                                              \
    X(BN_mul)                                                                                                                              \
    X(BN_nnmod)                                                                                                                            \
    X(BN_mod_exp)                                                                                                                          \
    X(BN_CTX_new)                                                                                                                          \
    X(BN_CTX_free)

// Takes the signature from the OpenSSL headers, so BN_add gives the type BN_add_function. decltype
// does not evaluate the name, so this does not make the program link against libcrypto.
#define TROVANE_CRYPTO_TYPE(name) using name##_function = decltype(name);
TROVANE_CRYPTO_FUNCTIONS(TROVANE_CRYPTO_TYPE)
#undef TROVANE_CRYPTO_TYPE

struct CryptoFunctions {
// Each field has the name of its function, so a call reads like the plain OpenSSL one. The types
// are declared ahead of the struct because inside it the name would mean the field.
#define TROVANE_CRYPTO_FIELD(name) name##_function* name = nullptr;
    TROVANE_CRYPTO_FUNCTIONS(TROVANE_CRYPTO_FIELD)
#undef TROVANE_CRYPTO_FIELD
    std::string error;
};

// Fills the table at the first call, while other threads wait, and keeps the outcome, so a failed
// load is not repeated. Callers take an empty `error` as the sign that the fields are set.
const CryptoFunctions& functions()
{
    static const CryptoFunctions loaded = [] {
        static base::LazyLibrary library { "libcrypto.so.3" };
        CryptoFunctions table;
        // This return leaves the fields null, which is why wipe_secret tests its pointer before
        // using it.
        if (!library.available()) {
            table.error = library.error();
            return table;
        }
        bool complete = true;
// For BN_add this looks up the symbol "BN_add" and stores it in table.BN_add. The lookups go on
// after a missing one, so the other fields are still filled.
#define TROVANE_CRYPTO_LOAD(name)                                                                                                          \
    table.name = library.function<name##_function>(#name);                                                                                 \
    complete = complete && table.name != nullptr;
        TROVANE_CRYPTO_FUNCTIONS(TROVANE_CRYPTO_LOAD)
#undef TROVANE_CRYPTO_LOAD
        if (!complete)
            table.error = "libcrypto lacks the key and cipher functions";
        return table;
    }();
    return loaded;
}

tl::unexpected<std::string> crypto_failure(std::string_view what)
{
    return tl::unexpected(std::string(what));
}

const unsigned char* bytes_of(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The overload for buffers libcrypto writes into: a std::string that is not const picks this one,
// a view or a const string the other.
unsigned char* bytes_of(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

// unique_ptr does not call its deleter for null, so this runs only for a key that exists, and then
// the table is loaded. The other deleters below rely on the same.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { functions().EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { functions().EVP_PKEY_CTX_free(context); }
};

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { functions().EVP_MD_CTX_free(context); }
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { functions().EVP_CIPHER_CTX_free(context); }
};

struct NumberContextFree {
    void operator()(BN_CTX* context) const { functions().BN_CTX_free(context); }
};

// A private key of `type` from its raw bytes, once libcrypto is loaded.
tl::expected<Key, std::string> loaded_private_key(int type, std::string_view bytes, std::string_view failure)
{
    const auto& f = functions();
    if (!f.error.empty())
        return tl::unexpected(f.error);
    // The length is not tested here because libcrypto does it: 31 bytes for an X25519 key give
    // null, and the caller's `failure` text is returned.
    Key key(f.EVP_PKEY_new_raw_private_key(type, nullptr, bytes_of(bytes), bytes.size()));
    if (!key)
        return crypto_failure(failure);
    return key;
}

// Serves X25519 and Ed25519 alike, as both have public keys of 32 bytes. `length` goes in as the
// room available and comes back as the bytes written, so it is checked along with the result.
tl::expected<std::string, std::string> raw_public_key(EVP_PKEY* key)
{
    std::string public_key(32, '\0');
    size_t length = public_key.size();
    if (functions().EVP_PKEY_get_raw_public_key(key, bytes_of(public_key), &length) != 1 || length != 32)
        return crypto_failure("the public key could not be read");
    return public_key;
}

} // namespace

tl::expected<std::string, std::string> hkdf_sha512(std::string_view salt, std::string_view info, std::string_view key, size_t length)
{
    const auto& f = functions();
    if (!f.error.empty())
        return tl::unexpected(f.error);
    EVP_KDF* kdf = f.EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return crypto_failure("HKDF is not available");
    EVP_KDF_CTX* context = f.EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so ours can go at once, even if making
    // the context failed.
    f.EVP_KDF_free(kdf);
    if (!context)
        return crypto_failure("HKDF could not be started");
    std::string digest = "SHA512";
    // The parameters below store pointers, not bytes, and want them writable. These copies
    // therefore have to live until EVP_KDF_derive has returned.
    std::string salt_copy(salt), info_copy(info), key_copy(key);
    // Room for digest, key, salt, info and the end mark; without a salt four of the five are used.
    // Another parameter needs a larger array.
    OSSL_PARAM parameters[5];
    size_t count = 0;
    // A size of 0 makes OpenSSL measure the text itself.
    parameters[count++] = f.OSSL_PARAM_construct_utf8_string("digest", digest.data(), 0);
    parameters[count++] = f.OSSL_PARAM_construct_octet_string("key", key_copy.data(), key_copy.size());
    // Leaving the salt out changes nothing in the result: HKDF then takes a salt of zeros, 64
    // bytes for SHA-512, which equals an empty one.
    if (!salt_copy.empty())
        parameters[count++] = f.OSSL_PARAM_construct_octet_string("salt", salt_copy.data(), salt_copy.size());
    parameters[count++] = f.OSSL_PARAM_construct_octet_string("info", info_copy.data(), info_copy.size());
    parameters[count++] = f.OSSL_PARAM_construct_end();
    std::string output(length, '\0');
    // The output size says how many bytes to derive. HKDF allows at most 255 blocks, with SHA-512
    // 255 * 64 = 16320 bytes, and a longer request fails here.
    int derived = f.EVP_KDF_derive(context, bytes_of(output), output.size(), parameters);
    f.EVP_KDF_CTX_free(context);
    // Done before the result is looked at, so the copy is wiped on failure too. The caller's own
    // key bytes are not touched.
    wipe_secret(key_copy);
    if (derived != 1)
        return crypto_failure("HKDF failed");
    return output;
}

tl::expected<std::string, std::string> x25519_public_key(std::string_view private_bytes)
{
    // libcrypto works out the public half when it makes the private key, so it only has to be read
    // back.
    Key key = TRY(loaded_private_key(EVP_PKEY_X25519, private_bytes, "the X25519 key could not be made"));
    return raw_public_key(key.get());
}

tl::expected<std::optional<std::string>, std::string> x25519_shared_secret(std::string_view private_bytes, std::string_view peer_public_key)
{
    // Our own key comes first and a bad one is an error. Whatever is wrong with the peer's key
    // gives an empty result instead, so a caller can tell the two apart.
    Key own = TRY(loaded_private_key(EVP_PKEY_X25519, private_bytes, "the X25519 key could not be made"));
    const auto& f = functions();
    if (peer_public_key.size() != 32)
        return std::optional<std::string>();
    Key peer(f.EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes_of(peer_public_key), peer_public_key.size()));
    if (!peer)
        return std::optional<std::string>();
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(f.EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!context || f.EVP_PKEY_derive_init(context.get()) != 1)
        return crypto_failure("the key agreement could not be started");
    std::string secret(32, '\0');
    size_t length = secret.size();
    // A low-order peer key gives an all-zero secret, which libcrypto refuses.
    if (f.EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 || f.EVP_PKEY_derive(context.get(), bytes_of(secret), &length) != 1
        || length != 32) {
        // A failed derivation may have left bytes in the buffer, so it is wiped before the empty
        // answer.
        wipe_secret(secret);
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(secret));
}

tl::expected<std::string, std::string> ed25519_public_key(std::string_view seed)
{
    // The raw private key of Ed25519 is the seed itself, and the public key is computed from it.
    Key key = TRY(loaded_private_key(EVP_PKEY_ED25519, seed, "the Ed25519 key could not be made"));
    return raw_public_key(key.get());
}

tl::expected<std::string, std::string> ed25519_sign(std::string_view seed, std::string_view message)
{
    Key key = TRY(loaded_private_key(EVP_PKEY_ED25519, seed, "the Ed25519 key could not be made"));
    const auto& f = functions();
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(f.EVP_MD_CTX_new());
    // No digest is named: Ed25519 does its own hashing, and OpenSSL refuses a digest given here.
    if (!context || f.EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return crypto_failure("the signature could not be started");
    std::string signature(64, '\0');
    size_t length = signature.size();
    // The whole message goes in with one call, as this kind of key does not take it piece by
    // piece. Ed25519 uses no random input, so the same seed and message give the same 64 bytes
    // again.
    if (f.EVP_DigestSign(context.get(), bytes_of(signature), &length, bytes_of(message), message.size()) != 1 || length != 64)
        return crypto_failure("the signature failed");
    return signature;
}

// Returns the ciphertext followed by a 16-byte tag, so 5 bytes of text give 21. The nonce is not
// part of the result: the caller has to keep it for opening and must not use it twice with the
// same key.
tl::expected<std::string, std::string> chacha20_poly1305_seal(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view plaintext)
{
    const auto& f = functions();
    if (!f.error.empty())
        return tl::unexpected(f.error);
    // libcrypto gets both as bare pointers without a length, so a shorter one would be read past
    // its end.
    if (key.size() != 32 || nonce.size() != 12)
        return crypto_failure("the cipher needs a 32-byte key and a 12-byte nonce");
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(f.EVP_CIPHER_CTX_new());
    if (!context || f.EVP_EncryptInit_ex(context.get(), f.EVP_chacha20_poly1305(), nullptr, bytes_of(key), bytes_of(nonce)) != 1)
        return crypto_failure("the cipher could not be started");
    std::string sealed(plaintext.size() + 16, '\0');
    int length = 0;
    // The null output marks these bytes as associated data, which the tag covers but the result
    // does not contain. They have to go in before the text. Empty input is skipped, since an empty
    // view may hold a null pointer.
    if (!associated_data.empty()
        && f.EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data), static_cast<int>(associated_data.size())) != 1)
        return crypto_failure("the cipher failed");
    if (!plaintext.empty()
        && f.EVP_EncryptUpdate(context.get(), bytes_of(sealed), &length, bytes_of(plaintext), static_cast<int>(plaintext.size())) != 1)
        return crypto_failure("the cipher failed");
    // The tag can be read only after the final step. That step writes no bytes for this cipher, so
    // both calls may point just past the text: at offset 5 for 5 bytes.
    if (f.EVP_EncryptFinal_ex(context.get(), bytes_of(sealed) + plaintext.size(), &length) != 1
        || f.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, 16, bytes_of(sealed) + plaintext.size()) != 1)
        return crypto_failure("the cipher failed");
    return sealed;
}

// Undoes chacha20_poly1305_seal, given the same key, nonce and associated data. A wrong key, a
// changed byte or other associated data all end in the same empty result, which does not say which
// it was.
tl::expected<std::optional<std::string>, std::string> chacha20_poly1305_open(
    std::string_view key, std::string_view nonce, std::string_view associated_data, std::string_view sealed)
{
    const auto& f = functions();
    if (!f.error.empty())
        return tl::unexpected(f.error);
    if (key.size() != 32 || nonce.size() != 12)
        return crypto_failure("the cipher needs a 32-byte key and a 12-byte nonce");
    // Fewer than 16 bytes cannot hold a tag, and the subtraction below would wrap around. Exactly
    // 16 is a sealed empty text and goes on.
    if (sealed.size() < 16)
        return std::optional<std::string>();
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(f.EVP_CIPHER_CTX_new());
    if (!context || f.EVP_DecryptInit_ex(context.get(), f.EVP_chacha20_poly1305(), nullptr, bytes_of(key), bytes_of(nonce)) != 1)
        return crypto_failure("the cipher could not be started");
    // For 21 sealed bytes this is 5: bytes 0 to 4 are ciphertext, bytes 5 to 20 the tag.
    size_t text_length = sealed.size() - 16;
    // Copied because the control call takes a pointer that is not const.
    std::string tag(sealed.substr(text_length));
    std::string plaintext(text_length, '\0');
    int length = 0;
    if (!associated_data.empty()
        && f.EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data), static_cast<int>(associated_data.size())) != 1)
        return crypto_failure("the cipher failed");
    // The text decrypted here is not verified yet, so it must not leave this function before the
    // final step has succeeded.
    if (text_length > 0
        && f.EVP_DecryptUpdate(context.get(), bytes_of(plaintext), &length, bytes_of(sealed), static_cast<int>(text_length)) != 1)
        return crypto_failure("the cipher failed");
    // Has to come before the final step, which compares this tag with the one computed from the
    // data.
    if (f.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) != 1)
        return crypto_failure("the cipher failed");
    // Any result but 1 means that the tag does not match. The unverified text is then wiped and
    // not returned.
    if (f.EVP_DecryptFinal_ex(context.get(), bytes_of(plaintext) + text_length, &length) != 1) {
        wipe_secret(plaintext);
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(plaintext));
}

void wipe_secret(std::string& bytes)
{
    const auto& f = functions();
    if (!bytes.empty()) {
        // Wiping has to work even when libcrypto could not be loaded, so there is a second way
        // that does not need it.
        if (f.OPENSSL_cleanse) {
            f.OPENSSL_cleanse(bytes.data(), bytes.size());
        } else {
            // Writes through a volatile pointer must be carried out, whereas plain ones could be
            // dropped because the bytes are not read again.
            volatile char* cursor = bytes.data();
            for (size_t index = 0; index < bytes.size(); ++index)
                cursor[index] = 0;
        }
    }
    // Comes last, because the wiping above goes by the string's size and this sets it to 0.
    bytes.clear();
}

// Owns one BIGNUM. BN_clear_free overwrites the digits before it frees them, so secret numbers do
// not linger in memory. `number` is null when BN_new failed.
struct BigNumber::Digits {
    BIGNUM* number = nullptr;
    ~Digits()
    {
        if (number)
            functions().BN_clear_free(number);
    }
};

BigNumber::BigNumber(std::unique_ptr<Digits> digits)
    : m_digits(std::move(digits))
{
}

// Defaulted here and not earlier because deleting the digits needs the full type above. A number
// that was moved from has no digits left: it may be assigned to or destroyed, but not used.
BigNumber::BigNumber(BigNumber&&) noexcept = default;
BigNumber& BigNumber::operator=(BigNumber&&) noexcept = default;
BigNumber::~BigNumber() = default;

namespace {

// The factories and the arithmetic below all begin here, so a number made by them implies a loaded
// table. to_bytes and is_zero count on that and do not look at the error text.
tl::expected<std::unique_ptr<BigNumber::Digits>, std::string> fresh_digits()
{
    const auto& f = functions();
    if (!f.error.empty())
        return tl::unexpected(f.error);
    auto digits = std::make_unique<BigNumber::Digits>();
    digits->number = f.BN_new();
    if (!digits->number)
        return crypto_failure("a big number could not be made");
    return digits;
}

// A fresh number that `operation` (result, context) sets, answering 1 when it could.
template<class Operation> tl::expected<std::unique_ptr<BigNumber::Digits>, std::string> computed(Operation operation)
{
    auto digits = TRY(fresh_digits());
    // A BN_CTX is scratch space that threads must not share, so each operation gets its own.
    // Addition and subtraction leave it unused.
    std::unique_ptr<BN_CTX, NumberContextFree> context(functions().BN_CTX_new());
    // On failure the half-made result is freed with `digits`, and the operands stay as they were.
    if (!context || operation(digits->number, context.get()) != 1)
        return crypto_failure("a big-number operation failed");
    return digits;
}

} // namespace

tl::expected<BigNumber, std::string> BigNumber::from_bytes(std::string_view big_endian)
{
    auto digits = TRY(fresh_digits());
    // Reads the bytes as an unsigned number, highest byte first: 01 00 becomes 256. Empty input
    // gives zero.
    if (!functions().BN_bin2bn(bytes_of(big_endian), static_cast<int>(big_endian.size()), digits->number))
        return crypto_failure("a big number could not be read");
    return BigNumber(std::move(digits));
}

tl::expected<BigNumber, std::string> BigNumber::from_hex(std::string_view hex)
{
    auto digits = TRY(fresh_digits());
    // The copy supplies the closing zero byte that BN_hex2bn looks for and a view need not have.
    std::string text(hex);
    // Because this pointer is not null, BN_hex2bn fills the existing number instead of making
    // another, and `digits` stays its owner.
    BIGNUM* number = digits->number;
    // The answer is the number of characters used, up to the first that is no hex digit: "12g4"
    // gives 2 instead of 4 and is refused. A leading minus counts too, so "-a" is read as minus
    // ten.
    if (functions().BN_hex2bn(&number, text.c_str()) != static_cast<int>(text.size()))
        return crypto_failure("a big number could not be read");
    return BigNumber(std::move(digits));
}

std::string BigNumber::to_bytes() const
{
    int bits = functions().BN_num_bits(m_digits->number);
    // Zero has no bits and would come out as an empty string; it is written as one zero byte.
    if (bits == 0)
        return std::string(1, '\0');
    // Rounds up to whole bytes without leading zeros: 256 has 9 bits, (9 + 7) / 8 = 2, giving 01
    // 00. A caller that needs a fixed width has to pad. The sign is not written, so minus 5 gives
    // the same byte as 5.
    std::string bytes(static_cast<size_t>((bits + 7) / 8), '\0');
    functions().BN_bn2bin(m_digits->number, bytes_of(bytes));
    return bytes;
}

bool BigNumber::is_zero() const
{
    return functions().BN_is_zero(m_digits->number) == 1;
}

tl::expected<BigNumber, std::string> BigNumber::plus(const BigNumber& other) const
{
    // computed passes in the fresh result; map then wraps it as a BigNumber, or lets the error
    // text through unchanged. The operations below work the same way.
    return computed([&](BIGNUM* result, BN_CTX*) {
        return functions().BN_add(result, m_digits->number, other.m_digits->number);
    }).map([](std::unique_ptr<Digits> digits) { return BigNumber(std::move(digits)); });
}

// The result may be negative, as in 3 - 5 = -2. Apply modulo before to_bytes, which drops the
// sign.
tl::expected<BigNumber, std::string> BigNumber::minus(const BigNumber& other) const
{
    return computed([&](BIGNUM* result, BN_CTX*) {
        return functions().BN_sub(result, m_digits->number, other.m_digits->number);
    }).map([](std::unique_ptr<Digits> digits) { return BigNumber(std::move(digits)); });
}

tl::expected<BigNumber, std::string> BigNumber::times(const BigNumber& other) const
{
    return computed([&](BIGNUM* result, BN_CTX* context) {
        return functions().BN_mul(result, m_digits->number, other.m_digits->number, context);
    }).map([](std::unique_ptr<Digits> digits) { return BigNumber(std::move(digits)); });
}

// The result lies from 0 up to, but not including, the modulus, even for a negative number: -2
// modulo 7 is 5, where a plain remainder would be -2. A modulus of zero fails.
tl::expected<BigNumber, std::string> BigNumber::modulo(const BigNumber& modulus) const
{
    return computed([&](BIGNUM* result, BN_CTX* context) {
        return functions().BN_nnmod(result, m_digits->number, modulus.m_digits->number, context);
    }).map([](std::unique_ptr<Digits> digits) { return BigNumber(std::move(digits)); });
}

// Reduces as it goes instead of building the full power, which keeps large exponents workable. 3
// to the 4th modulo 5 is 81 modulo 5, so 1.
tl::expected<BigNumber, std::string> BigNumber::power_modulo(const BigNumber& exponent, const BigNumber& modulus) const
{
    return computed([&](BIGNUM* result, BN_CTX* context) {
        return functions().BN_mod_exp(result, m_digits->number, exponent.m_digits->number, modulus.m_digits->number, context);
    }).map([](std::unique_ptr<Digits> digits) { return BigNumber(std::move(digits)); });
}

} // namespace platform
