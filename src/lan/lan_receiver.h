#pragma once

#include "lan/lan_errors.h"
#include "lan/lan_protocol.h"
#include "lan/lan_transfers.h"
#include "platform/net_sockets.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <tl/expected.hpp>

namespace lan {

inline constexpr uint32_t MAX_CONNECTIONS = 8;
// One host's share of the connections, so one host cannot shut out the rest.
inline constexpr uint32_t MAX_CONNECTIONS_PER_HOST = 4;
// The opening bytes and the proof come right after the connection: a peer
// that has not sent them by then is dropped.
inline constexpr int64_t OPENING_DEADLINE_MS = 2'000;

// The accept loop's places for connection threads, in all and per host.
class ConnectionSlots {
public:
    // Takes a place for a connection from `host`; false when none is left for it.
    bool take(const std::string& host);
    void give_back(const std::string& host);

private:
    std::mutex m_lock;
    uint32_t m_open = 0;
    std::map<std::string, uint32_t> m_per_host;
};

// The receiving side of one connection: handshake, header, then a text or
// an image delivered as "lan-incoming", or a file offer. The caller closes the stream.
tl::expected<void, LanError> handle_lan_connection(
    platform::TcpStream& stream, const std::string& host, const LanEnvironment& environment, const std::string& code);

// A connection thread's body: the handling, then the warning and "lan-error"
// on failure; gives the host's place in `slots` back at the end, whatever
// happened. A stop shuts the connection, which ends a wait on the peer.
void lan_connection_thread(std::stop_token stop, platform::TcpStream stream, std::string host, std::shared_ptr<ConnectionSlots> slots,
    std::shared_ptr<const LanEnvironment> environment, std::string code);

// A "file" header's offer through to the saved file or its error.
tl::expected<void, LanError> receive_lan_file(platform::TcpStream& stream, const LanHeader& header, const std::string& from,
    const std::string& host, const std::filesystem::path& downloads, const LanEnvironment& environment);

} // namespace lan
