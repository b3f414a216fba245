#include "platform/minisign.h"

#include "base/try.h"
#include "platform/digests.h"

#include <optional>

namespace platform {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char character)
{
    auto position = ALPHABET.find(character);
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

std::string_view trim_line(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

tl::unexpected<std::string> failure(std::string_view text)
{
    return tl::unexpected(std::string(text));
}

} // namespace

std::optional<std::string> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t index = 0; index < text.size(); index += 4) {
        bool last = index + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int offset = 0; offset < 4; ++offset) {
            char character = text[index + offset];
            if (character == '=' && last && offset >= 2) {
                values[offset] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return std::nullopt;
            values[offset] = base64_value(character);
            if (values[offset] < 0)
                return std::nullopt;
        }
        uint32_t group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        bytes.push_back(static_cast<char>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<char>((group >> 8) & 0xff));
        if (padding < 1)
            bytes.push_back(static_cast<char>(group & 0xff));
        // Bits below the padding must be zero, as the canonical form has them.
        if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0))
            return std::nullopt;
    }
    return bytes;
}

std::string encode_base64(std::string_view bytes)
{
    std::string text;
    for (size_t index = 0; index < bytes.size(); index += 3) {
        size_t left = bytes.size() - index;
        uint32_t group = static_cast<uint8_t>(bytes[index]) << 16;
        if (left > 1)
            group |= static_cast<uint8_t>(bytes[index + 1]) << 8;
        if (left > 2)
            group |= static_cast<uint8_t>(bytes[index + 2]);
        text.push_back(ALPHABET[(group >> 18) & 63]);
        text.push_back(ALPHABET[(group >> 12) & 63]);
        text.push_back(left > 1 ? ALPHABET[(group >> 6) & 63] : '=');
        text.push_back(left > 2 ? ALPHABET[group & 63] : '=');
    }
    return text;
}

tl::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64)
{
    auto bytes = decode_base64(trim_line(base64));
    if (!bytes || bytes->size() != 42)
        return failure(MINISIGN_INVALID_ENCODING);
    if (bytes->substr(0, 2) != "Ed")
        return failure(MINISIGN_UNSUPPORTED_ALGORITHM);
    MinisignPublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
    key.key = bytes->substr(10);
    return key;
}

tl::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view text)
{
    std::string_view lines[4];
    for (auto& line : lines) {
        if (text.empty())
            return failure(MINISIGN_INVALID_ENCODING);
        size_t end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    auto first = decode_base64(trim_line(lines[1]));
    if (!first || first->size() != 74)
        return failure(MINISIGN_INVALID_ENCODING);
    auto global = decode_base64(trim_line(lines[3]));
    if (!global || global->size() != 64)
        return failure(MINISIGN_INVALID_ENCODING);
    MinisignSignature signature;
    std::string_view algorithm = std::string_view(*first).substr(0, 2);
    if (algorithm == "ED")
        signature.prehashed = true;
    else if (algorithm == "Ed")
        signature.prehashed = false;
    else
        return failure(MINISIGN_UNSUPPORTED_ALGORITHM);
    constexpr std::string_view comment_prefix = "trusted comment: ";
    if (!lines[2].starts_with(comment_prefix))
        return failure(MINISIGN_INVALID_ENCODING);
    std::copy(first->begin() + 2, first->begin() + 10, signature.key_id.begin());
    signature.signature = first->substr(10);
    signature.trusted_comment = std::string(lines[2].substr(comment_prefix.size()));
    signature.global_signature = std::move(*global);
    return signature;
}

tl::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data)
{
    if (!signature.prehashed)
        return failure(MINISIGN_UNEXPECTED_ALGORITHM);
    if (signature.key_id != key.key_id)
        return failure(MINISIGN_UNEXPECTED_KEY);
    auto digest = TRY(Digest::start(DigestKind::Blake2b512));
    digest.update(data.data(), data.size());
    auto hash = digest.finish();
    auto verified
        = TRY(ed25519_verify(key.key, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()), signature.signature));
    if (!verified)
        return failure(MINISIGN_VERIFICATION_FAILED);
    auto global = TRY(ed25519_verify(key.key, signature.signature + signature.trusted_comment, signature.global_signature));
    if (!global)
        return failure(MINISIGN_VERIFICATION_FAILED);
    return {};
}

} // namespace platform
