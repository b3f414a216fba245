#pragma once

// Plain rules of the bridge's HTTP surface, kept apart from the server so
// they stay testable without a socket.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host::bridge_http {

// The value of `name` in a query string ("a=1&token=…"), decoded.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

// True when an Accept-Encoding value lists "br" with a non-zero weight.
bool accepts_brotli(std::string_view accept_encoding);

// Content-Type of an asset key by its extension.
std::string_view content_type_for(std::string_view key);

// The whole Brotli stream decoded; nullopt when it is corrupt or truncated.
std::optional<std::string> brotli_decompress(std::span<const uint8_t> compressed, uint64_t size_hint);

// nlohmann's parse-error text without its "[json.exception.…] " prefix.
std::string_view json_error_detail(std::string_view what);

} // namespace host::bridge_http
