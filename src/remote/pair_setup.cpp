#include "remote/pair_setup.h"

#include "base/try.h"
#include "base/utf8.h"
#include "platform/crypto_primitives.h"
#include "platform/digests.h"
#include "platform/minisign.h"
#include "remote/companion_messages.h"
#include "remote/srp.h"
#include "remote/tlv8.h"

namespace remote {

namespace {

constexpr uint8_t STATE_PROOF = 3;
constexpr uint8_t STATE_KEY_EXCHANGE = 5;

std::string_view one_byte(const uint8_t& value)
{
    return { reinterpret_cast<const char*>(&value), 1 };
}

CompanionError random_failure()
{
    return CompanionError::internal("la fuente de azar del sistema falló");
}

CompanionResult<std::string> random_bytes(RandomSource random, size_t count)
{
    std::string bytes(count, '\0');
    if (!random({ reinterpret_cast<unsigned char*>(bytes.data()), bytes.size() }))
        return tl::unexpected(random_failure());
    return bytes;
}

template<typename T> CompanionResult<T> crypto_result(tl::expected<T, std::string> result, std::string_view what)
{
    if (!result)
        return tl::unexpected(CompanionError::internal(std::string(what) + ": " + result.error()));
    return std::move(*result);
}

// Holds the secrets of one attempt and wipes them however it ends.
struct SetupSecrets {
    std::string private_key;
    std::string session_key;
    std::string seed;
    std::string encryption_key;
    std::string signing_key;
    ~SetupSecrets()
    {
        for (auto* secret : { &private_key, &session_key, &seed, &encryption_key, &signing_key })
            platform::wipe_secret(*secret);
    }
};

} // namespace

std::string encode_key_text(std::string_view bytes)
{
    return platform::encode_base64(bytes);
}

std::optional<std::string> decode_key_text(std::string_view text)
{
    return platform::decode_base64(text);
}

CompanionResult<std::string> hkdf_sha512_32(std::string_view salt, std::string_view info, std::string_view key)
{
    return crypto_result(platform::hkdf_sha512(salt, info, key, 32), "32 bytes de HKDF-SHA512");
}

std::string pin_digits(std::string_view pin)
{
    std::string digits;
    for (char character : pin) {
        if (character >= '0' && character <= '9')
            digits.push_back(character);
    }
    return digits;
}

std::string hex_upper(std::string_view bytes)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        auto value = static_cast<uint8_t>(byte);
        text.push_back(DIGITS[value >> 4]);
        text.push_back(DIGITS[value & 0x0F]);
    }
    return text;
}

CompanionResult<std::string> new_controller_id(RandomSource random)
{
    auto bytes = TRY(random_bytes(random, 16));
    bytes[6] = static_cast<char>((static_cast<uint8_t>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<uint8_t>(bytes[8]) & 0x3F) | 0x80);
    std::string hex = hex_upper(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20);
}

CompanionResult<PairSetupState> start_pair_setup(const SocketAddress& address, RandomSource random)
{
    auto connection = TRY(connect_companion(address, random));
    connection.answer_timeout = PAIR_SETUP_ANSWER_TIMEOUT;
    const uint8_t method = 0x00;
    const uint8_t state = 0x01;
    auto answer = TRY(pairing_exchange(connection, FRAME_PAIR_SETUP_START,
        { { TLV_METHOD, one_byte(method) }, { TLV_STATE, one_byte(state) } }, { { "_pwTy", OpackValue::integer(1) } }));
    const std::string* salt = tlv_find(answer, TLV_SALT);
    if (!salt)
        return tl::unexpected(CompanionError::protocol("sin salt"));
    const std::string* server_key = tlv_find(answer, TLV_PUBLIC_KEY);
    if (!server_key)
        return tl::unexpected(CompanionError::protocol("sin clave pública"));
    return PairSetupState { std::move(connection), *salt, *server_key };
}

CompanionResult<Credential> pair_setup(PairSetupState state, std::string_view pin, std::string_view device_name)
{
    // Owned here so that every return closes the connection.
    PairSetupState attempt = std::move(state);
    CompanionConnection& connection = attempt.connection;
    RandomSource random = connection.random;
    SetupSecrets secrets;
    std::string password = pin_digits(pin);

    auto private_key = TRY(random_bytes(random, 32));
    secrets.private_key = std::move(private_key);
    auto srp = srp_client(password, attempt.salt, attempt.serverPublicKey, secrets.private_key);
    platform::wipe_secret(password);
    if (!srp)
        return tl::unexpected(CompanionError::internal(srp.error()));
    if (!*srp)
        return tl::unexpected(CompanionError::protocol("una clave pública inválida"));
    SrpClient& client = **srp;

    auto proof_answer = TRY(pairing_exchange(connection, FRAME_PAIR_SETUP_NEXT,
        { { TLV_STATE, one_byte(STATE_PROOF) }, { TLV_PUBLIC_KEY, client.public_key }, { TLV_PROOF, client.proof } },
        { { "_pwTy", OpackValue::integer(1) } }));
    const std::string* server_proof = tlv_find(proof_answer, TLV_PROOF);
    if (!server_proof)
        return tl::unexpected(CompanionError::protocol("sin prueba"));
    if (!platform::constant_time_equal(*server_proof, client.expected_server_proof))
        return tl::unexpected(CompanionError::of(CompanionError::Kind::WrongPin));
    secrets.session_key = client.session_key;

    auto seed = TRY(random_bytes(random, 32));
    secrets.seed = std::move(seed);
    auto long_term_key = TRY(crypto_result(platform::ed25519_public_key(secrets.seed), "una semilla de 32 bytes"));
    auto controller_id = TRY(new_controller_id(random));
    auto controller_x = TRY(hkdf_sha512_32("Pair-Setup-Controller-Sign-Salt", "Pair-Setup-Controller-Sign-Info", secrets.session_key));
    secrets.signing_key = std::move(controller_x);
    auto signature
        = TRY(crypto_result(platform::ed25519_sign(secrets.seed, secrets.signing_key + controller_id + long_term_key), "firmar la clave"));

    std::string device_info = opack_encode(opack_dict_from_pairs({ { "name", OpackValue::string(std::string(device_name)) } }));
    std::string sub_items = tlv8_encode({ { TLV_IDENTIFIER, controller_id }, { TLV_PUBLIC_KEY, long_term_key },
        { TLV_SIGNATURE, signature }, { TLV_DEVICE_INFO, device_info } });
    auto encryption_key = TRY(hkdf_sha512_32("Pair-Setup-Encrypt-Salt", "Pair-Setup-Encrypt-Info", secrets.session_key));
    secrets.encryption_key = std::move(encryption_key);
    auto sealed = TRY(seal_companion_frame(secrets.encryption_key, labelled_nonce("PS-Msg05"), {}, sub_items));
    auto exchange_answer = TRY(pairing_exchange(connection, FRAME_PAIR_SETUP_NEXT,
        { { TLV_STATE, one_byte(STATE_KEY_EXCHANGE) }, { TLV_ENCRYPTED_DATA, sealed } }, { { "_pwTy", OpackValue::integer(1) } }));

    const std::string* encrypted = tlv_find(exchange_answer, TLV_ENCRYPTED_DATA);
    if (!encrypted)
        return tl::unexpected(CompanionError::protocol("sin datos del dispositivo"));
    auto opened = TRY(open_companion_frame(secrets.encryption_key, labelled_nonce("PS-Msg06"), {}, *encrypted));
    auto device_items = tlv8_decode(opened);
    if (!device_items)
        return tl::unexpected(CompanionError::protocol("datos del dispositivo mal formados"));
    const std::string* tv_id = tlv_find(*device_items, TLV_IDENTIFIER);
    if (!tv_id)
        return tl::unexpected(CompanionError::protocol("sin id del TV"));
    const std::string* tv_key = tlv_find(*device_items, TLV_PUBLIC_KEY);
    if (!tv_key)
        return tl::unexpected(CompanionError::protocol("sin clave del TV"));
    const std::string* tv_signature = tlv_find(*device_items, TLV_SIGNATURE);
    if (!tv_signature)
        return tl::unexpected(CompanionError::protocol("sin firma del TV"));
    auto accessory_x = TRY(hkdf_sha512_32("Pair-Setup-Accessory-Sign-Salt", "Pair-Setup-Accessory-Sign-Info", secrets.session_key));
    auto verified = platform::ed25519_verify(*tv_key, accessory_x + *tv_id + *tv_key, *tv_signature);
    if (!verified)
        return tl::unexpected(CompanionError::internal(verified.error()));
    if (!*verified)
        return tl::unexpected(CompanionError::protocol("la firma del TV no verifica"));
    // Pair-verify compares the TV's id byte for byte with the stored text,
    // so an id that is not UTF-8 could never verify: no pairing is kept.
    if (!base::is_valid_utf8(*tv_id))
        return tl::unexpected(CompanionError::protocol("su identificador no es UTF-8; no se puede emparejar"));
    return Credential { *tv_id, encode_key_text(*tv_key), controller_id, encode_key_text(secrets.seed) };
}

} // namespace remote
