#pragma once

#include "lan/lan_errors.h"
#include "lan/lan_protocol.h"
#include "lan/lan_transfers.h"
#include "platform/net_sockets.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace lan {

// The receiving side of one connection: handshake, header, then a text or
// an image delivered as "lan-incoming", or a file offer. Closes the stream.
tl::expected<void, LanError> handle_lan_connection(
    platform::TcpStream stream, const std::string& host, const LanEnvironment& environment, const std::string& code);

// A connection thread's body: the handling, then the warning and "lan-error"
// on failure; lowers `connections` by one at the end, whatever happened.
void lan_connection_thread(platform::TcpStream stream, platform::SocketAddress peer, std::shared_ptr<std::atomic<uint32_t>> connections,
    std::shared_ptr<const LanEnvironment> environment, std::string code);

// A "file" header's offer through to the saved file or its error.
tl::expected<void, LanError> receive_lan_file(platform::TcpStream& stream, const LanHeader& header, const std::string& from,
    const std::string& host, const std::filesystem::path& downloads, const LanEnvironment& environment);

} // namespace lan
