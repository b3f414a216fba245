#pragma once

// Plain rules of the bridge's HTTP surface, kept apart from the server so
// they stay testable without a socket.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace host::bridge_http {

// The value of `name` in a query string ("a=1&token=…"), decoded.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

struct Cookie {
    std::string_view name;
    std::string_view value;
};

// The cookies whose names begin with `prefix`, in a Cookie header's order
// ("a=1; trovane-token-main=…").
std::vector<Cookie> cookies_named(std::string_view header, std::string_view prefix);

// True when an Accept-Encoding value lists "br" with a non-zero weight.
bool accepts_brotli(std::string_view accept_encoding);

// Content-Type of an asset key by its extension.
std::string_view content_type_for(std::string_view key);

// The whole Brotli stream decoded; nullopt when it is corrupt or truncated.
std::optional<std::string> brotli_decompress(std::span<const uint8_t> compressed, uint64_t size_hint);

// nlohmann's parse-error text without its "[json.exception.…] " prefix.
std::string_view json_error_detail(std::string_view what);

// The bytes one connection sends, fed to a request parser set up as the
// bridge's sessions set theirs (a string body, `body_limit`, Beast's header
// limit), the header first and then the body, the end of the bytes read as
// the end of the stream. Answers the request's target when a whole request
// parsed, the parser's error text otherwise. The fuzz targets drive it.
tl::expected<std::string, std::string> parse_request_bytes(std::string_view bytes, uint64_t body_limit);

} // namespace host::bridge_http
