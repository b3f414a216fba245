#pragma once

#include "lan/lan_errors.h"
#include "lan/lan_transfers.h"
#include "platform/net_sockets.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace lan {

// The receiver's address from the caller's host and port: an IPv4 literal;
// "bad_address: <host>:<port>" for anything else (host names, and IPv6,
// which the receiver never listens on).
tl::expected<platform::SocketAddress, LanError> lan_target_address(const std::string& host, uint16_t port);

tl::expected<platform::TcpStream, LanError> lan_client_connect(const platform::SocketAddress& address);
tl::expected<void, LanError> lan_client_handshake(platform::TcpStream& stream, std::string_view code);
tl::expected<void, LanError> lan_write_header(platform::TcpStream& stream, const Json& header);

struct LanSendRequest {
    std::string kind;
    std::string name;
    std::string host;
    std::optional<uint16_t> port;
    std::optional<std::string> filename;
    std::string payload;
    std::optional<std::string> code;
};

// Body of lan_send: one text or image, delivered once the receiver's status byte says so.
tl::expected<void, LanError> lan_send_payload(const LanSendRequest& request);

struct LanSendFileRequest {
    std::string name;
    std::string host;
    std::optional<uint16_t> port;
    std::string path;
    std::optional<std::string> code;
};

// Body of lan_send_file: checks the file and the address, registers the
// transfer and starts its thread; answers the transfer id.
tl::expected<std::string, LanError> lan_send_file_start(
    std::shared_ptr<const LanEnvironment> environment, const LanSendFileRequest& request);

} // namespace lan
