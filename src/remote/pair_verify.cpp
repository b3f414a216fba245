#include "remote/pair_verify.h"

#include "base/try.h"
#include "platform/crypto_primitives.h"
#include "platform/digests.h"
#include "remote/companion_messages.h"
#include "remote/tlv8.h"

namespace remote {

namespace {

struct VerifySecrets {
    std::string seed;
    std::string ephemeral_private;
    std::string shared_secret;
    std::string verify_key;
    ~VerifySecrets()
    {
        for (auto* secret : { &seed, &ephemeral_private, &shared_secret, &verify_key })
            platform::wipe_secret(*secret);
    }
};

CompanionError invalid_pairing()
{
    return CompanionError::of(CompanionError::Kind::PairingInvalid);
}

// Runs pair-verify up to the sealed connection.
CompanionResult<void> run_pair_verify(CompanionConnection& connection, const std::string& tv_key, VerifySecrets& secrets,
    const std::string& own_public, const Credential& credential)
{
    const uint8_t first_state = 1;
    auto answer = pairing_exchange(connection, FRAME_PAIR_VERIFY_START,
        { { TLV_STATE, { reinterpret_cast<const char*>(&first_state), 1 } }, { TLV_PUBLIC_KEY, own_public } },
        { { "_auTy", OpackValue::integer(4) } });
    if (!answer) {
        // No PIN is involved here: the TV's authentication error means the
        // pairing it knew is gone.
        if (answer.error().kind == CompanionError::Kind::WrongPin)
            return tl::unexpected(invalid_pairing());
        return tl::unexpected(answer.error());
    }
    const std::string* tv_public = tlv_find(*answer, TLV_PUBLIC_KEY);
    if (!tv_public)
        return tl::unexpected(CompanionError::protocol("sin clave pública"));
    const std::string* encrypted = tlv_find(*answer, TLV_ENCRYPTED_DATA);
    if (!encrypted)
        return tl::unexpected(CompanionError::protocol("sin prueba"));
    auto shared = platform::x25519_shared_secret(secrets.ephemeral_private, *tv_public);
    if (!shared)
        return tl::unexpected(CompanionError::internal(shared.error()));
    if (!*shared)
        return tl::unexpected(CompanionError::protocol("falló el acuerdo de claves"));
    secrets.shared_secret = std::move(**shared);
    auto verify_key = TRY(hkdf_sha512_32("Pair-Verify-Encrypt-Salt", "Pair-Verify-Encrypt-Info", secrets.shared_secret));
    secrets.verify_key = std::move(verify_key);
    auto opened = TRY(open_companion_frame(secrets.verify_key, labelled_nonce("PV-Msg02"), {}, *encrypted));
    auto proof = tlv8_decode(opened);
    if (!proof)
        return tl::unexpected(CompanionError::protocol("prueba mal formada"));
    const std::string* tv_id = tlv_find(*proof, TLV_IDENTIFIER);
    if (!tv_id)
        return tl::unexpected(CompanionError::protocol("sin id del TV"));
    const std::string* tv_signature = tlv_find(*proof, TLV_SIGNATURE);
    if (!tv_signature)
        return tl::unexpected(CompanionError::protocol("sin firma"));
    if (*tv_id != credential.tvId)
        return tl::unexpected(CompanionError::of(CompanionError::Kind::WrongTv));
    auto verified = platform::ed25519_verify(tv_key, *tv_public + *tv_id + own_public, *tv_signature);
    if (!verified)
        return tl::unexpected(CompanionError::internal(verified.error()));
    if (!*verified)
        return tl::unexpected(CompanionError::of(CompanionError::Kind::WrongTv));

    auto signature = platform::ed25519_sign(secrets.seed, own_public + credential.id + *tv_public);
    if (!signature)
        return tl::unexpected(CompanionError::internal(signature.error()));
    std::string sub_items = tlv8_encode({ { TLV_IDENTIFIER, credential.id }, { TLV_SIGNATURE, *signature } });
    auto sealed = TRY(seal_companion_frame(secrets.verify_key, labelled_nonce("PV-Msg03"), {}, sub_items));
    const uint8_t third_state = 3;
    auto finished = pairing_exchange(connection, FRAME_PAIR_VERIFY_NEXT,
        { { TLV_STATE, { reinterpret_cast<const char*>(&third_state), 1 } }, { TLV_ENCRYPTED_DATA, sealed } }, {});
    if (!finished) {
        auto kind = finished.error().kind;
        if (kind == CompanionError::Kind::WrongPin || kind == CompanionError::Kind::Refused)
            return tl::unexpected(invalid_pairing());
        return tl::unexpected(finished.error());
    }
    auto seal_key = TRY(hkdf_sha512_32({}, "ClientEncrypt-main", secrets.shared_secret));
    auto open_key = TRY(hkdf_sha512_32({}, "ServerEncrypt-main", secrets.shared_secret));
    install_session_keys(connection, std::move(seal_key), std::move(open_key));
    return {};
}

// A start request the session may do without: only its time-out or the
// TV's refusal is forgiven; anything else leaves the stream out of step.
CompanionResult<std::optional<OpackValue>> optional_request(CompanionConnection& connection, std::string_view name, OpackValue content)
{
    auto answer = send_companion_request(connection, name, std::move(content));
    if (answer)
        return std::optional<OpackValue>(std::move(*answer));
    if (answer.error().timed_out() || answer.error().kind == CompanionError::Kind::Refused)
        return std::optional<OpackValue>();
    return tl::unexpected(answer.error());
}

CompanionResult<void> start_session(CompanionConnection& connection, const Credential& credential, std::string_view device_name)
{
    auto system_info = opack_dict_from_pairs({
        { "_bf", OpackValue::integer(0) },
        { "_cf", OpackValue::integer(512) },
        { "_clFl", OpackValue::integer(128) },
        { "_i", OpackValue::string(system_info_id(credential.id)) },
        { "_idsID", OpackValue::data(credential.id) },
        { "_pubID", OpackValue::string(credential.id) },
        { "_sf", OpackValue::integer(256) },
        { "_sv", OpackValue::string("170.18") },
        { "model", OpackValue::string(std::string(REMOTE_DEVICE_NAME)) },
        { "name", OpackValue::string(std::string(device_name)) },
    });
    TRY(send_companion_request(connection, "_systemInfo", std::move(system_info)));
    unsigned char session_id[4] = {};
    if (!connection.random(std::span<unsigned char>(session_id)))
        return tl::unexpected(CompanionError::internal("la fuente de azar del sistema falló"));
    int64_t sid = static_cast<int64_t>(uint32_t { session_id[0] } | (uint32_t { session_id[1] } << 8) | (uint32_t { session_id[2] } << 16)
        | (uint32_t { session_id[3] } << 24));
    auto session_start = opack_dict_from_pairs({
        { "_srvT", OpackValue::string("com.apple.tvremoteservices") },
        { "_sid", OpackValue::integer(sid) },
    });
    TRY(send_companion_request(connection, "_sessionStart", std::move(session_start)));
    if (auto answer
        = optional_request(connection, "TVRCSessionStart", opack_dict_from_pairs({ { "ProtocolVersionKey", OpackValue::string("1.2") } }));
        !answer)
        return tl::unexpected(answer.error());
    auto interest = opack_dict_from_pairs(
        { { "_regEvents", OpackValue::array({ OpackValue::string("SystemStatus"), OpackValue::string("TVSystemStatus") }) } });
    TRY(send_companion_event(connection, "_interest", std::move(interest)));
    auto attention = TRY(optional_request(connection, "FetchAttentionState", OpackValue::dict({})));
    if (attention) {
        if (auto state = reported_attention_state(*attention))
            connection.attention_state = *state;
    }
    return {};
}

} // namespace

std::string system_info_id(std::string_view controller_id)
{
    std::string digits;
    for (char character : controller_id) {
        char lower = (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
        if ((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))
            digits.push_back(lower);
        if (digits.size() == 12)
            break;
    }
    return digits;
}

CompanionResult<CompanionConnection> pair_verify_session(
    const SocketAddress& address, const Credential& credential, std::string_view device_name, RandomSource random)
{
    VerifySecrets secrets;
    auto tv_key = decode_key_text(credential.tvKey);
    auto seed = decode_key_text(credential.seed);
    if (!tv_key || !seed || seed->size() != 32) {
        if (seed)
            platform::wipe_secret(*seed);
        return tl::unexpected(invalid_pairing());
    }
    secrets.seed = std::move(*seed);
    secrets.ephemeral_private.assign(32, '\0');
    if (!random({ reinterpret_cast<unsigned char*>(secrets.ephemeral_private.data()), 32 }))
        return tl::unexpected(CompanionError::internal("la fuente de azar del sistema falló"));
    auto own_public = platform::x25519_public_key(secrets.ephemeral_private);
    if (!own_public)
        return tl::unexpected(CompanionError::protocol("sin acuerdo de claves"));
    auto connection = TRY(connect_companion(address, random));
    TRY(run_pair_verify(connection, *tv_key, secrets, *own_public, credential));
    TRY(start_session(connection, credential, device_name));
    return connection;
}

} // namespace remote
