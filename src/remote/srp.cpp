/*
 * Works out the client's side of an SRP-6a exchange from a password, a salt, the server's public
 * key B and a private key chosen by the caller. It derives the shared secret with big-number
 * arithmetic modulo the group prime N, then hashes it into the session key and both sides' proofs.
 * Each arithmetic step can fail and ends the calculation with an error text, which is distinct
 * from the empty result for an unusable B. Padding matters throughout, because both sides must
 * hash identical bytes.
 */
#include "remote/srp.h"

#include "platform/crypto_primitives.h"
#include "platform/digests.h"

namespace remote {

namespace {

constexpr std::string_view GROUP_PRIME = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                                         "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                                         "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
                                         "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
                                         "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
                                         "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
                                         "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
                                         "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";
constexpr std::string_view USER_NAME = "Pair-Setup";

// Bytes of first beyond the end of second stay as they are. Here both inputs are SHA-512 digests
// of 64 bytes.
std::string xor_bytes(const std::string& first, const std::string& second)
{
    std::string result(first);
    for (size_t index = 0; index < result.size() && index < second.size(); ++index)
        result[index] = static_cast<char>(result[index] ^ second[index]);
    return result;
}

} // namespace

SrpClient::~SrpClient()
{
    platform::wipe_secret(session_key);
}

// For the 384-byte group, the single byte 5 becomes 383 zero bytes followed by 5.
std::string pad_to_group(std::string_view big_endian, size_t length)
{
    std::string padded;
    if (big_endian.size() < length)
        padded.assign(length - big_endian.size(), '\0');
    padded.append(big_endian);
    return padded;
}

// The parts run together without separators, so "ab", "c" hashes like "a", "bc"; a caller that
// needs a divider passes it as a part. An empty result means the digest could not be started.
std::string sha512_concat(const std::vector<std::string_view>& parts)
{
    auto digest = platform::Digest::start(platform::DigestKind::Sha512);
    if (!digest)
        return {};
    for (auto part : parts)
        digest->update(part.data(), part.size());
    auto bytes = digest->finish();
    return { bytes.begin(), bytes.end() };
}

tl::expected<std::optional<SrpClient>, std::string> srp_client(
    std::string_view password, std::string_view salt, std::string_view server_public_key, std::string_view private_key)
{
    using platform::BigNumber;
    auto fail = [](const std::string& error) { return tl::unexpected(error); };
    auto n = BigNumber::from_hex(GROUP_PRIME);
    if (!n)
        return fail(n.error());
    std::string n_bytes = n->to_bytes();
    size_t group_length = n_bytes.size();
    auto g = BigNumber::from_bytes(std::string_view("\x05", 1));
    auto b = BigNumber::from_bytes(server_public_key);
    auto a = BigNumber::from_bytes(private_key);
    if (!g || !b || !a)
        return fail("a big number could not be read");
    // Catches 0, N and 2N alike. The reduced value serves this check only; the hashes and
    // arithmetic below use B as received.
    auto b_reduced = b->modulo(*n);
    if (!b_reduced)
        return fail(b_reduced.error());
    if (b_reduced->is_zero())
        return std::optional<SrpClient>();

    auto big_a = g->power_modulo(*a, *n);
    if (!big_a)
        return fail(big_a.error());
    std::string a_bytes = big_a->to_bytes();
    std::string b_bytes = b->to_bytes();
    std::string g_bytes = g->to_bytes();

    // k and u hash their inputs padded to the group's length, unlike the proofs below, which take
    // the unpadded bytes. Mixing the two forms would give values the server does not share.
    auto k = BigNumber::from_bytes(sha512_concat({ n_bytes, pad_to_group(g_bytes, group_length) }));
    auto u = BigNumber::from_bytes(sha512_concat({ pad_to_group(a_bytes, group_length), pad_to_group(b_bytes, group_length) }));
    std::string identity = sha512_concat({ USER_NAME, ":", password });
    auto salt_number = BigNumber::from_bytes(salt);
    if (!k || !u || !salt_number)
        return fail("a big number could not be read");
    // Both x and the proof use the bytes read back from the number, not the salt argument, so the
    // two always agree.
    std::string salt_bytes = salt_number->to_bytes();
    std::string x_hash = sha512_concat({ salt_bytes, identity });
    auto x = BigNumber::from_bytes(x_hash);
    // Wiped before x is checked, so the early return leaves neither password hash behind.
    platform::wipe_secret(identity);
    platform::wipe_secret(x_hash);
    if (!x)
        return fail(x.error());
    auto v = g->power_modulo(*x, *n);
    if (!v)
        return fail(v.error());
    auto kv = k->times(*v).and_then([&](const BigNumber& product) { return product.modulo(*n); });
    if (!kv)
        return fail(kv.error());
    // The base is B - kv modulo N. Adding N first keeps the difference from going negative, as kv
    // is below N: with N = 23, B = 4 and kv = 9, 4 + 23 - 9 gives 18, which is -5 modulo 23.
    auto base = b->plus(*n).and_then([&](const BigNumber& sum) { return sum.minus(*kv); }).and_then([&](const BigNumber& difference) {
        return difference.modulo(*n);
    });
    // The exponent a + ux is left unreduced: exponents do not wrap at N, so reducing it there
    // would change the secret.
    auto exponent = u->times(*x).and_then([&](const BigNumber& product) { return product.plus(*a); });
    if (!base || !exponent)
        return fail("a big-number operation failed");
    auto s = base->power_modulo(*exponent, *n);
    if (!s)
        return fail(s.error());
    std::string s_bytes = s->to_bytes();

    SrpClient client;
    client.session_key = sha512_concat({ s_bytes });
    platform::wipe_secret(s_bytes);
    std::string group_hash = xor_bytes(sha512_concat({ n_bytes }), sha512_concat({ g_bytes }));
    client.proof = sha512_concat({ group_hash, sha512_concat({ USER_NAME }), salt_bytes, a_bytes, b_bytes, client.session_key });
    // Covers the client's proof, so it can only be computed after it.
    client.expected_server_proof = sha512_concat({ a_bytes, client.proof, client.session_key });
    // Moved last, since both proofs read these bytes.
    client.public_key = std::move(a_bytes);
    return std::optional<SrpClient>(std::move(client));
}

} // namespace remote
