#include "widgets/signatures.h"

#include "base/text.h"
#include "base/try.h"
#include "base/unicode.h"
#include "platform/digests.h"
#include "platform/minisign.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#ifndef TROVANE_PUBLISHER_KEY
#define TROVANE_PUBLISHER_KEY ""
#endif

namespace widgets {

std::string_view signer_kind_text(SignerKind kind)
{
    return kind == SignerKind::Catalog ? "Catalog" : "Publisher";
}

std::vector<TrustedKey> trusted_keys()
{
    std::vector<TrustedKey> rows { { "quorvantel", TROVANE_PUBLISHER_KEY, { SignerKind::Catalog, SignerKind::Publisher } } };
#ifdef TROVANE_TEST_SIGNING_KEYS
    if (const char* test_key = std::getenv("TROVANE_TEST_PUBKEY"); test_key && *test_key)
        rows.push_back({ "test", test_key, { SignerKind::Catalog, SignerKind::Publisher } });
#endif
    return rows;
}

tl::expected<void, std::string> verify_plugin_sha256(std::string_view data, std::string_view expected)
{
    auto digest = TRY(platform::Digest::start(platform::DigestKind::Sha256));
    digest.update(data.data(), data.size());
    std::string hex;
    for (uint8_t byte : digest.finish())
        hex += fmt::format("{:02x}", byte);
    std::string_view trimmed = base::trim_white_space(expected);
    bool same = trimmed.size() == hex.size() && std::equal(trimmed.begin(), trimmed.end(), hex.begin(), [](char given, char digit) {
        return base::ascii_lower(given) == digit;
    });
    if (!same)
        return tl::unexpected(fmt::format("sha256 no coincide (esperado {}, obtenido {})", expected, hex));
    return {};
}

tl::expected<TrustedKey, std::string> verify_signature(
    SignerKind purpose, std::string_view data, std::string_view signature_text, std::span<const TrustedKey> keys)
{
    std::string remembered;
    for (const TrustedKey& row : keys) {
        if (std::find(row.purposes.begin(), row.purposes.end(), purpose) == row.purposes.end())
            continue;
        if (row.public_key.empty()) {
            remembered = "clave de firma de plugins no configurada todavía";
            continue;
        }
        auto key = platform::decode_minisign_public_key(row.public_key);
        if (!key) {
            remembered = "pubkey inválida: " + key.error();
            continue;
        }
        auto signature = platform::decode_minisign_signature(signature_text);
        if (!signature) {
            remembered = "firma malformada: " + signature.error();
            continue;
        }
        auto verified = platform::verify_minisign(*key, *signature, data);
        if (verified)
            return row;
        remembered = "la firma no verifica: " + verified.error();
    }
    if (!remembered.empty())
        return tl::unexpected(remembered);
    return tl::unexpected(fmt::format("no hay ninguna clave de firma confiable para {}", signer_kind_text(purpose)));
}

} // namespace widgets
