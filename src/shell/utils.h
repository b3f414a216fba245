#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One step of UTF-8 decoding: a scalar value, or nothing for an invalid
// sequence, whose length is then that of its maximal subpart (at least 1).
struct Utf8Step {
    std::optional<char32_t> code_point;
    size_t length = 1;
};

Utf8Step read_utf8(std::string_view text, size_t position);
void append_utf8(std::string& out, char32_t code_point);
bool is_valid_utf8(std::string_view text);
// The text trimmed of Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);
// Letters and digits of any script.
bool is_unicode_alphanumeric(char32_t code_point);

// A file name without its extension, made safe: every character that is not
// alphanumeric, a blank, "-" or "_" becomes "_" (one per invalid byte).
std::string sanitize_file_stem(std::string_view stem);
// An extension, made safe: only alphanumeric characters stay.
std::string sanitize_file_ext(std::string_view extension);

// The components of a path: the root as "/", then ".", ".." and names as
// written; repeated separators give no empty components. The list stops
// before the first component that is not valid UTF-8.
std::vector<std::string> path_components(std::string_view path);

struct SocketAddress {
    bool v6 = false;
    // An IPv4 address fills the first 4 bytes.
    std::array<uint8_t, 16> bytes {};
    uint16_t port = 0;
    uint32_t flowinfo = 0;
    uint32_t scope_id = 0;
    bool operator==(const SocketAddress&) const = default;
};

// A TV the remote control knows of: found by the scan, or typed as an address.
struct DiscoveredDevice {
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> model;
    SocketAddress address;
    bool operator==(const DiscoveredDevice&) const = default;
};

inline constexpr uint16_t DEFAULT_PEER_PORT = 49153;

// A literal IP address as typed, with or without a port ("1.2.3.4",
// "1.2.3.4:7000", "fe80::1", "[fe80::1%7]:7000"); host names are never
// looked up. The name is the text trimmed of Unicode white space.
std::optional<DiscoveredDevice> parse_peer_address(std::string_view text);

} // namespace shell
