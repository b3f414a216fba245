#pragma once

#include "lan/lan_errors.h"
#include "lan/lan_protocol.h"
#include "lan/lan_transfers.h"
#include "platform/net_sockets.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <tl/expected.hpp>

namespace lan {

// Connections past the proof, at once.
inline constexpr uint32_t MAX_CONNECTIONS = 8;
// One host's share of the connections, in their opening or past it, so one
// host cannot shut out the rest.
inline constexpr uint32_t MAX_CONNECTIONS_PER_HOST = 4;
// Connections still in their opening, which hold none of the places above.
inline constexpr uint32_t MAX_OPENINGS = 32;
// The opening bytes and the proof come right after the connection: a peer
// that has not sent them by then is dropped.
inline constexpr int64_t OPENING_DEADLINE_MS = 2'000;

// The accept loop's places for connection threads. A connection holds an
// opening place until it has passed the proof, and only then one of the
// MAX_CONNECTIONS, so peers without the code, however many connections or
// addresses they have, never take a transfer's place. When the openings are
// full, a newcomer evicts the oldest opening of the host holding the most of
// them, as long as that host would still hold more than the newcomer's.
class ConnectionSlots {
public:
    struct Place {
        uint64_t id = 0;
        // Stopped when a newcomer evicts the connection from its opening.
        std::stop_token evicted;
    };

    // A place in the opening for a connection from `host`; none when it
    // has no room.
    std::optional<Place> take(const std::string& host);
    // The connection passed the proof: it moves to one of the
    // MAX_CONNECTIONS places; false when none is free or it was evicted.
    bool prove(uint64_t id);
    void give_back(uint64_t id);

private:
    struct Entry {
        std::string host;
        bool proven = false;
        std::stop_source evict;
    };

    std::mutex m_lock;
    // Ids grow with each connection, so the first is the oldest.
    std::map<uint64_t, Entry> m_entries;
    uint64_t m_next_id = 1;
    uint32_t m_proven = 0;
};

// The receiving side of one connection: handshake, header, then a text or
// an image delivered as "lan-incoming", or a file offer. `proven` is asked
// once the peer has passed the proof; false closes the connection without a
// byte, as one past the places is. The caller closes the stream.
tl::expected<void, LanError> handle_lan_connection(platform::TcpStream& stream, const std::string& host, const LanEnvironment& environment,
    const std::string& code, const std::function<bool()>& proven);

// A connection thread's body: the handling, then the warning and "lan-error"
// on failure; gives its place in `slots` back at the end, whatever
// happened. A stop or an eviction shuts the connection, which ends a wait on the peer.
void lan_connection_thread(std::stop_token stop, platform::TcpStream stream, std::string host, std::shared_ptr<ConnectionSlots> slots,
    ConnectionSlots::Place place, std::shared_ptr<const LanEnvironment> environment, std::string code);

// A "file" header's offer through to the saved file or its error.
tl::expected<void, LanError> receive_lan_file(platform::TcpStream& stream, const LanHeader& header, const std::string& from,
    const std::string& host, const std::filesystem::path& downloads, const LanEnvironment& environment);

} // namespace lan
