#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>

namespace platform {

// Why a stream operation failed: its kind and the text shown for it.
struct StreamError {
    // Reset: the peer aborted the connection (ECONNRESET, EPIPE).
    enum class Kind { TimedOut, WouldBlock, UnexpectedEnd, Refused, Reset, Other };
    Kind kind = Kind::Other;
    std::string text;
};

struct StreamAddress {
    bool v6 = false;
    // An IPv4 address fills the first 4 bytes.
    std::array<uint8_t, 16> bytes {};
    uint16_t port = 0;
    uint32_t flowinfo = 0;
    uint32_t scope_id = 0;
    bool operator==(const StreamAddress&) const = default;
};

// A connected TCP socket whose every wait has a limit. Closing is the
// destructor's.
class DeadlineTcpStream {
public:
    using Clock = std::chrono::steady_clock;

    // Connects within `timeout`, with Nagle's delay off.
    static tl::expected<DeadlineTcpStream, StreamError> connect(const StreamAddress& address, std::chrono::milliseconds timeout);
    // Takes over a connected socket (one end of a socketpair in tests).
    static DeadlineTcpStream adopt(int descriptor);

    DeadlineTcpStream(DeadlineTcpStream&& other) noexcept;
    DeadlineTcpStream& operator=(DeadlineTcpStream&& other) noexcept;
    DeadlineTcpStream(const DeadlineTcpStream&) = delete;
    DeadlineTcpStream& operator=(const DeadlineTcpStream&) = delete;
    ~DeadlineTcpStream();

    // Receives some bytes, waiting at most until `deadline`; 0 bytes when
    // the peer closed. An interrupted wait is resumed.
    tl::expected<size_t, StreamError> receive(std::span<uint8_t> buffer, Clock::time_point deadline);
    // Writes every byte before `deadline`.
    tl::expected<void, StreamError> send_all(std::span<const uint8_t> bytes, Clock::time_point deadline);
    // Whether the peer has already ended the connection (closed its side or
    // reset it), even with unread bytes still ahead of that end; never waits.
    bool peer_closed() const;
    // A reset that came after the peer's end of stream: `receive` reports
    // only that end, the reset stays pending on the socket. Asking clears
    // the socket's pending error, whatever it was.
    std::optional<StreamError> take_reset();

    int descriptor() const { return m_descriptor; }

private:
    explicit DeadlineTcpStream(int descriptor);
    int m_descriptor = -1;
};

} // namespace platform
