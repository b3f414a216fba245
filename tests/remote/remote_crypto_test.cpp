/*
 * Compares the cryptographic building blocks and the pairing helpers with results obtained
 * elsewhere. X25519, Ed25519 and ChaCha20-Poly1305 are held against fixed vectors, while HKDF and
 * SRP are computed again at run time by the openssl and python3 programs, which must be installed.
 * Hex helpers convert between the vectors and raw bytes. The remaining tests cover how SRP reads
 * its numbers and how PINs and controller ids are formed.
 */
#include "platform/crypto_primitives.h"
#include "platform/run_program.h"
#include "remote/pair_setup.h"
#include "remote/srp.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Takes unbroken hex, two digits to a byte; a blank would shift the pairing of the digits after
// it.
std::string crypto_bytes(std::string_view hex)
{
    std::string bytes;
    for (size_t index = 0; index + 1 < hex.size(); index += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
    return bytes;
}

std::string crypto_hex(std::string_view bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (char byte : bytes) {
        // Without the cast a signed char such as 0xff would shift to a negative index and read
        // before the digit table.
        hex.push_back(DIGITS[static_cast<uint8_t>(byte) >> 4]);
        hex.push_back(DIGITS[static_cast<uint8_t>(byte) & 0x0F]);
    }
    return hex;
}

// RFC 5054, appendix B: the inputs of its worked example.
constexpr std::string_view RFC_SALT = "beb25379d1a8581eb5a727673a2441ee";
constexpr std::string_view RFC_A_PRIVATE = "60975527035cf2ad1989806f0407210bc81edc04e2762a56afd529ddda2d4393";
constexpr std::string_view RFC_B_PRIVATE = "e487cb59d31ac550471e81f00f6928e01dda08e974a004f49e61f5d105284d20";

// The same computation written independently in Python: the group of the
// pairing (3072 bits, g = 5, SHA-512, user "Pair-Setup") over the
// appendix's salt, private values and password. Prints B, A, M1, K, M2.
constexpr std::string_view SRP_SCRIPT = R"(
import hashlib, sys
N = int(sys.argv[1], 16); g = 5; L = 384
H = lambda *p: hashlib.sha512(b"".join(p)).digest()
be = lambda n: n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")
pad = lambda n: n.to_bytes(L, "big")
salt = bytes.fromhex(sys.argv[2]); a = int(sys.argv[3], 16); b = int(sys.argv[4], 16); pw = sys.argv[5].encode()
k = int.from_bytes(H(be(N), pad(g)), "big")
x = int.from_bytes(H(salt, H(b"Pair-Setup:" + pw)), "big")
v = pow(g, x, N)
B = (k * v + pow(g, b, N)) % N
A = pow(g, a, N)
u = int.from_bytes(H(pad(A), pad(B)), "big")
S = pow((B - k * v) % N, u * x + a, N)
assert S == pow(A * pow(v, u, N), b, N)
K = H(be(S))
M1 = H(bytes(i ^ j for i, j in zip(H(be(N)), H(be(g)))), H(b"Pair-Setup"), salt, be(A), be(B), K)
M2 = H(be(A), M1, K)
for value in (be(B), be(A), M1, K, M2): print(value.hex())
)";

// 768 hex digits, or 384 bytes: the L that the script pads to. The script and the refusal test
// both take the prime from here, so they cannot drift apart.
constexpr std::string_view GROUP_HEX = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                                       "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                                       "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
                                       "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
                                       "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
                                       "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
                                       "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
                                       "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";

// Failures are recorded without stopping the test, and a program that could not be started gives
// no lines. Callers therefore have to assert on the line count before they index.
std::vector<std::string> crypto_tool_lines(const std::vector<std::string>& argv)
{
    auto run = platform::run_program(argv, {});
    EXPECT_TRUE(run) << (run ? "" : run.error());
    if (!run)
        return {};
    EXPECT_EQ(run->exit_code, 0) << run->err;
    std::vector<std::string> lines;
    std::istringstream in(run->out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Unwraps two layers: the outer one holds an error, the inner one is empty when the server's key
// is refused. The macro is EXPECT because gtest's ASSERT can only return from a void function; on
// failure the caller gets a blank client to compare.
remote::SrpClient srp_or_fail(std::string_view password, std::string_view salt, std::string_view server_key, std::string_view private_key)
{
    auto client = remote::srp_client(password, salt, server_key, private_key);
    EXPECT_TRUE(client && *client);
    if (!client || !*client)
        return {};
    return std::move(**client);
}

} // namespace

TEST(RemoteCrypto, x25519_matches_rfc7748)
{
    auto alice = crypto_bytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    auto bob_public = crypto_bytes("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    // value() throws if the primitive reports an error, so the checks here also show that the call
    // itself went through.
    EXPECT_EQ(crypto_hex(platform::x25519_public_key(alice).value()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    auto shared = platform::x25519_shared_secret(alice, bob_public).value();
    ASSERT_TRUE(shared);
    EXPECT_EQ(crypto_hex(*shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // A public key one byte short is answered by an empty optional inside a successful result.
    // Callers must test the inner value as well as the error.
    EXPECT_FALSE(platform::x25519_shared_secret(alice, std::string(31, 'x')).value());
    // A low-order point gives no secret.
    EXPECT_FALSE(platform::x25519_shared_secret(alice, std::string(32, '\0')).value());
}

TEST(RemoteCrypto, ed25519_matches_rfc8032)
{
    struct Case {
        std::string_view seed, public_key, message, signature;
    };
    // Both an empty message and the single byte 0x72 are signed; each seed must also yield the
    // public key listed with it.
    const std::vector<Case> cases = {
        { "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a10"
            "0b" },
        { "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c"
            "00" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.public_key);
        auto seed = crypto_bytes(test.seed);
        EXPECT_EQ(crypto_hex(platform::ed25519_public_key(seed).value()), test.public_key);
        EXPECT_EQ(crypto_hex(platform::ed25519_sign(seed, crypto_bytes(test.message)).value()), test.signature);
    }
}

TEST(RemoteCrypto, chacha20_poly1305_matches_rfc8439)
{
    std::string key;
    // Gives the 32 key bytes 0x80 to 0x9f in rising order.
    for (int byte = 0x80; byte < 0xa0; ++byte)
        key.push_back(static_cast<char>(byte));
    auto nonce = crypto_bytes("070000004041424344454647");
    auto associated = crypto_bytes("50515253c0c1c2c3c4c5c6c7");
    std::string plaintext
        = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
    const std::string expected
        = "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905"
          "d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
          "1ae10b594f09e26a7e902ecbd0600691";
    auto sealed = platform::chacha20_poly1305_seal(key, nonce, associated, plaintext).value();
    EXPECT_EQ(crypto_hex(sealed), expected);
    EXPECT_EQ(platform::chacha20_poly1305_open(key, nonce, associated, sealed).value(), plaintext);
    // The authentication tag ends the sealed text, so this flips one bit of the tag and leaves the
    // ciphertext as it was. Opening must then give no plaintext at all.
    sealed.back() ^= 1;
    EXPECT_FALSE(platform::chacha20_poly1305_open(key, nonce, associated, sealed).value());
}

TEST(RemoteCrypto, hkdf_sha512_matches_openssl_kdf)
{
    struct Case {
        std::string_view salt, info, key;
    };
    const std::vector<Case> cases = {
        { "Pair-Setup-Encrypt-Salt", "Pair-Setup-Encrypt-Info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b" },
        { "", "ClientEncrypt-main", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.info);
        std::vector<std::string> argv = { "openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA512", "-kdfopt",
            "hexkey:" + std::string(test.key), "-kdfopt", "info:" + std::string(test.info) };
        // An empty salt is left off the command line. HMAC fills a short key with zeros, so a
        // missing salt and an empty one derive the same key.
        if (!test.salt.empty()) {
            argv.push_back("-kdfopt");
            argv.push_back("salt:" + std::string(test.salt));
        }
        argv.push_back("HKDF");
        auto lines = crypto_tool_lines(argv);
        ASSERT_FALSE(lines.empty());
        std::string expected;
        // Keeping just the hex digits, in lower case, drops any separators the program prints and
        // makes the text comparable with crypto_hex.
        for (const auto& line : lines) {
            for (char character : line) {
                if (std::isxdigit(static_cast<unsigned char>(character)))
                    expected.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
            }
        }
        auto derived = remote::hkdf_sha512_32(test.salt, test.info, crypto_bytes(test.key));
        ASSERT_TRUE(derived);
        EXPECT_EQ(crypto_hex(*derived), expected);
    }
}

TEST(RemoteSrp, matches_an_independent_computation_of_the_rfc5054_example)
{
    // Both sides get the same private values, which makes the exchange repeatable. The script has
    // no knowledge of the C++ result, and it also asserts that its own client and server secrets
    // agree.
    auto lines = crypto_tool_lines({ "python3", "-c", std::string(SRP_SCRIPT), std::string(GROUP_HEX), std::string(RFC_SALT),
        std::string(RFC_A_PRIVATE), std::string(RFC_B_PRIVATE), "password123" });
    // The script prints B, A, M1, K and M2. The first line is fed to the client as the server's
    // key and the other four are what the client must arrive at.
    ASSERT_EQ(lines.size(), 5u);
    auto client = srp_or_fail("password123", crypto_bytes(RFC_SALT), crypto_bytes(lines[0]), crypto_bytes(RFC_A_PRIVATE));
    EXPECT_EQ(crypto_hex(client.public_key), lines[1]);
    EXPECT_EQ(crypto_hex(client.proof), lines[2]);
    EXPECT_EQ(crypto_hex(client.session_key), lines[3]);
    EXPECT_EQ(crypto_hex(client.expected_server_proof), lines[4]);
}

TEST(RemoteSrp, refuses_multiples_of_the_prime_and_reads_numbers_as_numbers)
{
    auto n = crypto_bytes(GROUP_HEX);
    // Twice the prime is a longer number than the prime itself, so a check that only compared the
    // key with N would miss it; the test has to be on the remainder.
    auto twice = platform::BigNumber::from_bytes(n)->plus(*platform::BigNumber::from_bytes(n))->to_bytes();
    auto n_plus_one = platform::BigNumber::from_bytes(n)->plus(*platform::BigNumber::from_bytes("\x01"))->to_bytes();
    auto a = crypto_bytes(RFC_A_PRIVATE);
    auto salt = crypto_bytes(RFC_SALT);
    // Zero, N and 2N all leave remainder 0, and an empty text is read as zero. SRP requires the
    // client to stop on such a key. The outer result must still hold a value: this is a refusal,
    // not a failure.
    for (const auto& refused : { std::string(), std::string(1, '\0'), n, twice }) {
        auto client = remote::srp_client("1234", salt, refused, a);
        ASSERT_TRUE(client);
        EXPECT_FALSE(*client) << refused.size();
    }
    // N + 1 leaves remainder 1 and is accepted, so a key above the prime is not refused for its
    // size alone.
    EXPECT_TRUE(*remote::srp_client("1234", salt, n_plus_one, a));

    // Two zero bytes in front do not change the number. Equal proofs show that the server's key is
    // hashed as a number and not as the bytes received.
    std::string b = crypto_bytes("0a1b2c3d4e5f");
    auto plain = srp_or_fail("1234", salt, b, a);
    auto padded = srp_or_fail("1234", salt, std::string(2, '\0') + b, a);
    EXPECT_EQ(plain.proof, padded.proof);
    EXPECT_EQ(plain.session_key, padded.session_key);
    // A salt's leading zero byte does not enter the hashes; no salt is one zero byte.
    EXPECT_EQ(srp_or_fail("1234", std::string(1, '\0') + salt.substr(1), b, a).proof, srp_or_fail("1234", salt.substr(1), b, a).proof);
    // The empty salt and two zero bytes both end up as the number zero and must give the same
    // proof.
    EXPECT_EQ(srp_or_fail("", "", b, a).proof, srp_or_fail("", std::string(2, '\0'), b, a).proof);
    // 64 is the length of a SHA-512 digest and 384 that of the 3072-bit group. The private value
    // is fixed, so the public key's length cannot vary between runs.
    EXPECT_EQ(plain.proof.size(), 64u);
    EXPECT_EQ(plain.expected_server_proof.size(), 64u);
    EXPECT_EQ(plain.public_key.size(), 384u);
}

TEST(RemotePairing, pin_digits_hex_and_controller_ids)
{
    EXPECT_EQ(remote::pin_digits("12 34"), "1234");
    // The last two escapes are the UTF-8 form of an Arabic-Indic three, which must not count as a
    // digit. The literal is split because "\xa34" would otherwise be read as one escape.
    EXPECT_EQ(remote::pin_digits("1-2a3\xd9\xa3"
                                 "4"),
        "1234");
    EXPECT_EQ(remote::pin_digits("abcd"), "");
    // The length is given because the text begins with a zero byte, where a C string would already
    // end.
    EXPECT_EQ(remote::hex_upper(std::string("\x00\xab\x7f", 3)), "00AB7F");
    // A source of nothing but ones makes the forced bits visible: 0xff turns into 0x4f where the
    // UUID version goes and into 0xbf where the variant goes.
    auto ones = [](std::span<unsigned char> bytes) {
        std::fill(bytes.begin(), bytes.end(), 0xff);
        return true;
    };
    EXPECT_EQ(remote::new_controller_id(ones).value(), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    auto id = remote::new_controller_id(remote::system_random).value();
    // Characters 14 and 19 are the version and variant digits of the 36-character form. The
    // variant fixes two bits and leaves two random, hence 8, 9, A or B.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
    EXPECT_NE(id, remote::new_controller_id(remote::system_random).value());
    // A source that fails is an error, never an id of zeros.
    auto failing = [](std::span<unsigned char>) { return false; };
    auto none = remote::new_controller_id(failing);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, remote::CompanionError::Kind::Internal);
}
