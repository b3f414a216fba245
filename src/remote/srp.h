#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace remote {

// The client of SRP-6a (RFC 5054, 3072-bit group, g = 5) with SHA-512 and
// the user name "Pair-Setup". The key material is wiped when it is dropped.
struct SrpClient {
    std::string public_key;
    std::string proof;
    std::string session_key;
    std::string expected_server_proof;

    SrpClient() = default;
    SrpClient(SrpClient&&) noexcept = default;
    SrpClient& operator=(SrpClient&&) noexcept = default;
    ~SrpClient();
};

// Nothing when B is a multiple of N; an error text only when the
// arithmetic itself cannot be done (libcrypto missing).
tl::expected<std::optional<SrpClient>, std::string> srp_client(
    std::string_view password, std::string_view salt, std::string_view server_public_key, std::string_view private_key);

// The number's big-endian bytes left-padded with zeros to `length` (never cut).
std::string pad_to_group(std::string_view big_endian, size_t length);
std::string sha512_concat(const std::vector<std::string_view>& parts);

} // namespace remote
