#include "lan/lan_protocol.h"

#include "base/json_text.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/digests.h"

#include <chrono>
#include <fmt/format.h>
#include <unistd.h>

namespace lan {

namespace {

bool is_stripped_character(char32_t code_point)
{
    return code_point <= 0x1f || (code_point >= 0x7f && code_point <= 0x9f) || (code_point >= 0x202a && code_point <= 0x202e)
        || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string string_member(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

} // namespace

LanHeader read_lan_header(const Json& header)
{
    LanHeader read;
    if (!header.is_object())
        return read;
    std::string kind = string_member(header, "kind");
    if (auto found = header.find("kind"); found != header.end() && found->is_string()) {
        if (kind == "file")
            read.kind = LanKind::File;
        else if (kind == "text")
            read.kind = LanKind::Text;
    }
    if (auto found = header.find("size"); found != header.end() && found->is_number_unsigned())
        read.size = found->get<uint64_t>();
    read.name = string_member(header, "name");
    read.filename = string_member(header, "filename");
    if (auto found = header.find("sha256"); found != header.end() && found->is_string())
        read.sha256 = found->get<std::string>();
    return read;
}

tl::expected<Json, LanError> parse_lan_header(std::string_view bytes)
{
    auto header = base::read_json(bytes);
    if (!header)
        return tl::unexpected(lan_header_error(header.error()));
    return std::move(*header);
}

uint64_t payload_limit(LanKind kind)
{
    switch (kind) {
    case LanKind::Text:
        return MAX_TEXT_BYTES;
    case LanKind::Image:
        return MAX_IMAGE_BYTES;
    case LanKind::File:
        break;
    }
    return MAX_FILE_BYTES;
}

std::optional<LanError> size_refusal(LanKind kind, uint64_t size)
{
    uint64_t limit = payload_limit(kind);
    if (size >= 1 && size <= limit)
        return std::nullopt;
    if (kind == LanKind::File)
        return lan_error("too_big", fmt::format("{} GB", limit / (1024ull * 1024 * 1024)));
    return lan_error("too_big", fmt::format("{} KB", limit / 1024));
}

std::string compact_json(const Json& object)
{
    // Keys in byte order whatever order they were added in.
    if (object.is_object()) {
        std::map<std::string, const Json*> sorted;
        for (const auto& [key, value] : object.items())
            sorted.emplace(key, &value);
        std::string text = "{";
        bool first = true;
        for (const auto& [key, value] : sorted) {
            if (!first)
                text += ',';
            first = false;
            text += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
            text += ':';
            text += compact_json(*value);
        }
        return text + "}";
    }
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

tl::expected<std::string, LanError> header_frame(const Json& header)
{
    std::string json = compact_json(header);
    if (json.size() > MAX_HEADER_BYTES)
        return tl::unexpected(LanError("bad_header"));
    auto length = static_cast<uint32_t>(json.size());
    std::string frame;
    frame.reserve(4 + json.size());
    frame.push_back(static_cast<char>(length >> 24));
    frame.push_back(static_cast<char>((length >> 16) & 0xff));
    frame.push_back(static_cast<char>((length >> 8) & 0xff));
    frame.push_back(static_cast<char>(length & 0xff));
    return frame + json;
}

Json text_header(std::string_view name, uint64_t size)
{
    return Json { { "filename", "" }, { "kind", "text" }, { "name", std::string(name) }, { "size", size }, { "v", 3 } };
}

Json image_header(std::string_view name, std::string_view filename, uint64_t size)
{
    return Json { { "filename", std::string(filename) }, { "kind", "image" }, { "name", std::string(name) }, { "size", size }, { "v", 3 } };
}

Json file_header(std::string_view filename, std::string_view name, std::string_view sha256, uint64_t size)
{
    return Json { { "filename", std::string(filename) }, { "kind", "file" }, { "name", std::string(name) },
        { "sha256", std::string(sha256) }, { "size", size }, { "v", 3 } };
}

tl::expected<std::array<unsigned char, 32>, std::string> hmac_sha256(std::string_view key, std::string_view message)
{
    constexpr size_t BLOCK = 64;
    std::array<unsigned char, BLOCK> block {};
    if (key.size() > BLOCK) {
        auto digest = TRY(platform::Digest::start(platform::DigestKind::Sha256));
        digest.update(key.data(), key.size());
        auto hashed = digest.finish();
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<unsigned char, BLOCK> inner_pad {};
    std::array<unsigned char, BLOCK> outer_pad {};
    for (size_t index = 0; index < BLOCK; ++index) {
        inner_pad[index] = block[index] ^ 0x36;
        outer_pad[index] = block[index] ^ 0x5c;
    }
    auto inner = TRY(platform::Digest::start(platform::DigestKind::Sha256));
    inner.update(inner_pad.data(), inner_pad.size());
    inner.update(message.data(), message.size());
    auto inner_digest = inner.finish();
    auto outer = TRY(platform::Digest::start(platform::DigestKind::Sha256));
    outer.update(outer_pad.data(), outer_pad.size());
    outer.update(inner_digest.data(), inner_digest.size());
    auto result = outer.finish();
    std::array<unsigned char, 32> mac {};
    std::copy(result.begin(), result.end(), mac.begin());
    return mac;
}

bool lan_verify_hmac(std::string_view code, std::string_view challenge, std::string_view proof)
{
    auto expected = hmac_sha256(code, challenge);
    if (!expected || proof.size() != PROOF_BYTES)
        return false;
    return platform::constant_time_equal(std::string_view(reinterpret_cast<const char*>(expected->data()), expected->size()), proof);
}

bool looks_like_image(std::string_view bytes)
{
    if (bytes.size() < 2)
        return false;
    if (bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") || bytes.starts_with("GIF8") || bytes.starts_with("BM"))
        return true;
    return bytes.size() >= 13 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

std::optional<std::string> normalized_sha256(std::string_view text)
{
    if (text.size() != 64)
        return std::nullopt;
    std::string lowered;
    lowered.reserve(64);
    for (char character : text) {
        bool digit = character >= '0' && character <= '9';
        bool lower = character >= 'a' && character <= 'f';
        bool upper = character >= 'A' && character <= 'F';
        if (!digit && !lower && !upper)
            return std::nullopt;
        lowered.push_back(upper ? static_cast<char>(character - 'A' + 'a') : character);
    }
    return lowered;
}

std::string lan_discovery_json(std::string_view kind, std::string_view node_id, std::string_view name)
{
    Json datagram;
    datagram["id"] = std::string(node_id);
    datagram["name"] = std::string(name);
    datagram["proto"] = LAN_PROTOCOL_VERSION;
    datagram["t"] = std::string(kind);
    datagram["v"] = 1;
    return datagram.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string lan_clean_peer_name(std::string_view name)
{
    std::string kept;
    for (size_t position = 0; position < name.size();) {
        auto step = base::read_utf8(name, position);
        if (step.code_point && !is_stripped_character(*step.code_point))
            kept.append(name.substr(position, step.length));
        else if (!step.code_point)
            base::append_utf8(kept, 0xfffd);
        position += step.length;
    }
    std::string trimmed(base::trim_white_space(kept));
    std::string result(base::trim_white_space(base::utf8_first_characters(trimmed, 64)));
    return result.empty() ? std::string("Equipo") : result;
}

std::string lan_node_id()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return fmt::format("{}-{}", ::getpid(), nanoseconds < 0 ? 0 : nanoseconds);
}

std::optional<PeerDatagram> read_discovery_datagram(std::string_view bytes, std::string_view own_id, std::string_view host)
{
    Json datagram = base::read_json(bytes).value_or(nullptr);
    if (!datagram.is_object())
        return std::nullopt;
    auto id = datagram.find("id");
    if (id == datagram.end() || !id->is_string() || id->get<std::string>().empty() || id->get<std::string>() == own_id)
        return std::nullopt;
    uint64_t proto = 2;
    if (auto found = datagram.find("proto"); found != datagram.end() && found->is_number_unsigned())
        proto = found->get<uint64_t>() & 0xff;
    PeerDatagram read;
    read.peer = Json { { "id", id->get<std::string>() }, { "name", lan_clean_peer_name(string_member(datagram, "name")) },
        { "host", std::string(host) }, { "port", LAN_PORT }, { "proto", proto }, { "compatible", proto == LAN_PROTOCOL_VERSION } };
    auto kind = datagram.find("t");
    read.wants_answer = kind != datagram.end() && kind->is_string() && kind->get<std::string>() == "hello";
    return read;
}

bool SenderTable::admit(const std::string& address, int64_t now_ms)
{
    auto found = m_last.find(address);
    if (found != m_last.end() && now_ms - found->second < SENDER_MIN_INTERVAL_MS)
        return false;
    if (found == m_last.end() && m_last.size() >= SENDER_TABLE_MAX)
        m_last.clear();
    m_last[address] = now_ms;
    return true;
}

} // namespace lan
