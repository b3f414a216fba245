#pragma once

#include "base/json.h"
#include "lan/lan_errors.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lan {

using base::Json;

inline constexpr uint16_t LAN_PORT = 24738;
inline constexpr std::string_view LAN_MAGIC = "QVRN";
inline constexpr uint8_t LAN_PROTOCOL_VERSION = 3;
inline constexpr size_t CHALLENGE_BYTES = 16;
inline constexpr size_t PROOF_BYTES = 32;
inline constexpr uint32_t MAX_HEADER_BYTES = 8192;
inline constexpr uint64_t MAX_TEXT_BYTES = 262'144;
inline constexpr uint64_t MAX_IMAGE_BYTES = 26'214'400;
inline constexpr uint64_t MAX_FILE_BYTES = 4'294'967'296;
inline constexpr size_t FILE_BLOCK_BYTES = 262'144;
inline constexpr unsigned char STATUS_YES = 0x01;
inline constexpr unsigned char STATUS_NO = 0x00;

// Time-outs of the connection, in milliseconds.
inline constexpr int64_t IO_TIMEOUT_MS = 20'000;
inline constexpr int64_t CONNECT_TIMEOUT_MS = 8'000;
inline constexpr int64_t VERDICT_TIMEOUT_MS = 90'000;
inline constexpr int64_t PROGRESS_INTERVAL_MS = 100;

enum class LanKind { Text, Image, File };

// What a receiver reads of a header: "kind" as a string ("file" and "text";
// everything else is an image), "size" as a non-negative integer (else 0),
// "name" and "filename" as strings (else empty), "sha256" when a string.
struct LanHeader {
    LanKind kind = LanKind::Image;
    uint64_t size = 0;
    std::string name;
    std::string filename;
    std::optional<std::string> sha256;
};

LanHeader read_lan_header(const Json& header);
// Parses the header bytes; "bad_header: <parser's message>" when they are not JSON.
tl::expected<Json, LanError> parse_lan_header(std::string_view bytes);

// The largest payload of a text or an image, and the refusal of a size out of range.
uint64_t payload_limit(LanKind kind);
// Nothing when 1 <= size <= the kind's limit, else "too_big: 256 KB", "too_big: 25600 KB" or "too_big: 4 GB".
std::optional<LanError> size_refusal(LanKind kind, uint64_t size);

// Compact JSON with the keys in byte order, as both senders write it.
std::string compact_json(const Json& object);
// The 4-byte big-endian length and the JSON; "bad_header" past 8,192 bytes.
tl::expected<std::string, LanError> header_frame(const Json& header);

Json text_header(std::string_view name, uint64_t size);
Json image_header(std::string_view name, std::string_view filename, uint64_t size);
Json file_header(std::string_view filename, std::string_view name, std::string_view sha256, uint64_t size);

// HMAC-SHA256 (RFC 2104) of `message` keyed with `key`.
tl::expected<std::array<unsigned char, 32>, std::string> hmac_sha256(std::string_view key, std::string_view message);
// Whether `proof` is the challenge's HMAC under `code`, comparing all 32 bytes.
bool lan_verify_hmac(std::string_view code, std::string_view challenge, std::string_view proof);

// Whether the bytes start with a PNG, JPEG, GIF, BMP or WebP signature.
bool looks_like_image(std::string_view bytes);

// A sha256 of exactly 64 hexadecimal digits, lowered; nothing otherwise.
std::optional<std::string> normalized_sha256(std::string_view text);

// Discovery.
inline constexpr size_t DISCOVERY_BUFFER_BYTES = 2048;
inline constexpr int64_t DISCOVERY_READ_TIMEOUT_MS = 400;
inline constexpr int64_t ANNOUNCE_INTERVAL_MS = 3000;
inline constexpr int64_t SENDER_MIN_INTERVAL_MS = 200;
inline constexpr size_t SENDER_TABLE_MAX = 1024;

// {"id","name","proto":3,"t":kind,"v":1}, compact.
std::string lan_discovery_json(std::string_view kind, std::string_view node_id, std::string_view name);
// Controls and direction marks dropped, trimmed, 64 characters at most, "Equipo" when empty.
std::string lan_clean_peer_name(std::string_view name);
// "<pid>-<nanoseconds since the epoch>".
std::string lan_node_id();

// One datagram's event, or nothing when it is dropped (not JSON, no id, own id).
struct PeerDatagram {
    Json peer;
    bool wants_answer = false;
};
std::optional<PeerDatagram> read_discovery_datagram(std::string_view bytes, std::string_view own_id, std::string_view host);

// The sender check of discovery: per address, one datagram per 200 ms.
class SenderTable {
public:
    bool admit(const std::string& address, int64_t now_ms);
    size_t size() const { return m_last.size(); }

private:
    std::map<std::string, int64_t> m_last;
};

} // namespace lan
