#pragma once

#include "platform/file_descriptor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <tl/expected.hpp>

namespace platform {

// An IPv4 or IPv6 socket address.
struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length = 0;

    bool is_ipv6() const { return storage.ss_family == AF_INET6; }
    // The address in its usual text form, without the port.
    std::string host_text() const;
    uint16_t port() const;
};

// "a.b.c.d:port" or "[v6]:port", literal addresses only, nothing resolved.
std::optional<SocketAddress> parse_socket_address(std::string_view text);
SocketAddress ipv4_address(uint32_t host_order_address, uint16_t port);

// The text of an errno value as I/O failures show it: "<message> (os error <n>)".
std::string socket_error_text(int error_number);

// A connected TCP stream in blocking mode. Reads and writes take the
// time-outs set on it; a time-out is an error like any other.
class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(FileDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }

    // Connects within `limit`; the error is the system's text.
    static tl::expected<TcpStream, std::string> connect(const SocketAddress& address, std::chrono::milliseconds limit);

    tl::expected<void, std::string> set_blocking();
    tl::expected<void, std::string> set_read_timeout(std::chrono::milliseconds limit);
    tl::expected<void, std::string> set_write_timeout(std::chrono::milliseconds limit);

    // Exactly `bytes.size()` bytes; an end of stream before them is an error
    // ("failed to fill whole buffer").
    tl::expected<void, std::string> read_exact(std::span<unsigned char> bytes);
    // The same, all of them before `deadline` however the peer spaces them;
    // it leaves the read time-out at what was left.
    tl::expected<void, std::string> read_exact_before(std::span<unsigned char> bytes, std::chrono::steady_clock::time_point deadline);
    // One read of at most `bytes.size()`; 0 at the end of the stream.
    tl::expected<size_t, std::string> read_some(std::span<unsigned char> bytes);
    tl::expected<void, std::string> write_all(std::span<const unsigned char> bytes);
    tl::expected<void, std::string> write_all(std::string_view bytes);
    tl::expected<void, std::string> write_byte(unsigned char byte);
    // Ends both directions now; a blocked read on another thread returns.
    void shut_down();
    void close() { m_descriptor.reset(); }
    int descriptor() const { return m_descriptor.get(); }
    explicit operator bool() const { return static_cast<bool>(m_descriptor); }

private:
    tl::expected<void, std::string> fill(std::span<unsigned char> bytes, std::optional<std::chrono::steady_clock::time_point> deadline);

    FileDescriptor m_descriptor;
};

// A non-blocking listening TCP socket on an IPv4 address.
class TcpListener {
public:
    static tl::expected<TcpListener, std::string> bind(const SocketAddress& address);
    // A pending connection, or nothing (none pending, or any error).
    std::optional<std::pair<TcpStream, SocketAddress>> accept();
    uint16_t local_port() const;
    void close() { m_descriptor.reset(); }

private:
    FileDescriptor m_descriptor;
};

// A UDP socket with a read time-out.
class UdpSocket {
public:
    static tl::expected<UdpSocket, std::string> bind(const SocketAddress& address);
    tl::expected<void, std::string> enable_broadcast();
    tl::expected<void, std::string> set_read_timeout(std::chrono::milliseconds limit);
    // One datagram, or nothing on a time-out, an error, or a datagram longer
    // than `buffer` (dropped whole, never read cut short).
    std::optional<std::pair<size_t, SocketAddress>> receive(std::span<unsigned char> buffer);
    bool send_to(std::string_view bytes, const SocketAddress& address);
    uint16_t local_port() const;
    void close() { m_descriptor.reset(); }

private:
    FileDescriptor m_descriptor;
};

} // namespace platform
