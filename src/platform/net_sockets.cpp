#include "platform/net_sockets.h"

#include "base/try.h"
#include "platform/files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>

namespace platform {

namespace {

tl::unexpected<std::string> last_socket_error()
{
    return tl::unexpected(socket_error_text(errno));
}

timeval to_timeval(std::chrono::milliseconds limit)
{
    timeval value {};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    return value;
}

tl::expected<void, std::string> set_timeout(int descriptor, int option, std::chrono::milliseconds limit)
{
    timeval value = to_timeval(limit);
    if (::setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) != 0)
        return last_socket_error();
    return {};
}

// A time-out of SO_RCVTIMEO or SO_SNDTIMEO shows as EAGAIN; say what it was.
std::string io_failure_text(int error_number)
{
    if (error_number == EAGAIN || error_number == EWOULDBLOCK)
        return socket_error_text(ETIMEDOUT);
    return socket_error_text(error_number);
}

uint16_t bound_port(int descriptor)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    SocketAddress address { storage, length };
    return address.port();
}

} // namespace

std::string socket_error_text(int error_number)
{
    return os_error_numbered(error_number);
}

std::string SocketAddress::host_text() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

uint16_t SocketAddress::port() const
{
    if (storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

SocketAddress ipv4_address(uint32_t host_order_address, uint16_t port)
{
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(host_order_address);
    address.length = sizeof(sockaddr_in);
    return address;
}

std::optional<SocketAddress> parse_socket_address(std::string_view text)
{
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size())
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    std::string_view port_text = text.substr(colon + 1);
    if (port_text.size() > 5)
        return std::nullopt;
    uint32_t port = 0;
    for (char digit : port_text) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(digit - '0');
    }
    if (port > 65535)
        return std::nullopt;
    SocketAddress address;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        std::string inner(host.substr(1, host.size() - 2));
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        if (::inet_pton(AF_INET6, inner.c_str(), &v6->sin6_addr) != 1)
            return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    // inet_pton takes only the four-part dotted form, as a literal must be.
    std::string plain(host);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (plain.empty() || ::inet_pton(AF_INET, plain.c_str(), &v4->sin_addr) != 1)
        return std::nullopt;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in);
    return address;
}

tl::expected<TcpStream, std::string> TcpStream::connect(const SocketAddress& address, std::chrono::milliseconds limit)
{
    FileDescriptor descriptor(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!descriptor)
        return last_socket_error();
    int result = ::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    if (result != 0) {
        if (errno != EINPROGRESS)
            return last_socket_error();
        pollfd entry { descriptor.get(), POLLOUT, 0 };
        int ready;
        do {
            ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return last_socket_error();
        if (ready == 0)
            return tl::unexpected(socket_error_text(ETIMEDOUT));
        int failure = 0;
        socklen_t length = sizeof failure;
        if (::getsockopt(descriptor.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
            return last_socket_error();
        if (failure != 0)
            return tl::unexpected(socket_error_text(failure));
    }
    TcpStream stream(std::move(descriptor));
    TRY(stream.set_blocking());
    int one = 1;
    ::setsockopt(stream.descriptor(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return stream;
}

tl::expected<void, std::string> TcpStream::set_blocking()
{
    int flags = ::fcntl(m_descriptor.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return last_socket_error();
    return {};
}

tl::expected<void, std::string> TcpStream::set_read_timeout(std::chrono::milliseconds limit)
{
    return set_timeout(m_descriptor.get(), SO_RCVTIMEO, limit);
}

tl::expected<void, std::string> TcpStream::set_write_timeout(std::chrono::milliseconds limit)
{
    return set_timeout(m_descriptor.get(), SO_SNDTIMEO, limit);
}

tl::expected<size_t, std::string> TcpStream::read_some(std::span<unsigned char> bytes)
{
    for (;;) {
        ssize_t got = ::recv(m_descriptor.get(), bytes.data(), bytes.size(), 0);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno == EINTR)
            continue;
        return tl::unexpected(io_failure_text(errno));
    }
}

tl::expected<void, std::string> TcpStream::read_exact(std::span<unsigned char> bytes)
{
    return fill(bytes, std::nullopt);
}

tl::expected<void, std::string> TcpStream::read_exact_before(std::span<unsigned char> bytes, std::chrono::steady_clock::time_point deadline)
{
    return fill(bytes, deadline);
}

tl::expected<void, std::string> TcpStream::fill(
    std::span<unsigned char> bytes, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    size_t filled = 0;
    while (filled < bytes.size()) {
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return tl::unexpected(socket_error_text(ETIMEDOUT));
            if (auto timeout = set_read_timeout(left); !timeout)
                return timeout;
        }
        auto got = TRY(read_some(bytes.subspan(filled)));
        if (got == 0)
            return tl::unexpected(std::string("failed to fill whole buffer"));
        filled += got;
    }
    return {};
}

tl::expected<void, std::string> TcpStream::write_all(std::span<const unsigned char> bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t wrote = ::send(m_descriptor.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(io_failure_text(errno));
        }
        if (wrote == 0)
            return tl::unexpected(std::string("failed to write whole buffer"));
        sent += static_cast<size_t>(wrote);
    }
    return {};
}

tl::expected<void, std::string> TcpStream::write_all(std::string_view bytes)
{
    return write_all(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

tl::expected<void, std::string> TcpStream::write_byte(unsigned char byte)
{
    return write_all(std::span<const unsigned char>(&byte, 1));
}

void TcpStream::shut_down()
{
    if (m_descriptor)
        ::shutdown(m_descriptor.get(), SHUT_RDWR);
}

tl::expected<TcpListener, std::string> TcpListener::bind(const SocketAddress& address)
{
    FileDescriptor descriptor(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!descriptor)
        return last_socket_error();
    // A restart must not wait out the previous listener's TIME_WAIT connections.
    int one = 1;
    ::setsockopt(descriptor.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0)
        return last_socket_error();
    if (::listen(descriptor.get(), 16) != 0)
        return last_socket_error();
    TcpListener listener;
    listener.m_descriptor = std::move(descriptor);
    return listener;
}

std::optional<std::pair<TcpStream, SocketAddress>> TcpListener::accept()
{
    SocketAddress peer;
    peer.length = sizeof peer.storage;
    int accepted = ::accept4(m_descriptor.get(), reinterpret_cast<sockaddr*>(&peer.storage), &peer.length, SOCK_CLOEXEC);
    if (accepted < 0)
        return std::nullopt;
    return std::make_pair(TcpStream(FileDescriptor(accepted)), peer);
}

uint16_t TcpListener::local_port() const
{
    return bound_port(m_descriptor.get());
}

tl::expected<UdpSocket, std::string> UdpSocket::bind(const SocketAddress& address)
{
    FileDescriptor descriptor(::socket(address.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!descriptor)
        return last_socket_error();
    if (::bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0)
        return last_socket_error();
    UdpSocket socket;
    socket.m_descriptor = std::move(descriptor);
    return socket;
}

tl::expected<void, std::string> UdpSocket::enable_broadcast()
{
    int one = 1;
    if (::setsockopt(m_descriptor.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        return last_socket_error();
    return {};
}

tl::expected<void, std::string> UdpSocket::set_read_timeout(std::chrono::milliseconds limit)
{
    return set_timeout(m_descriptor.get(), SO_RCVTIMEO, limit);
}

std::optional<std::pair<size_t, SocketAddress>> UdpSocket::receive(std::span<unsigned char> buffer)
{
    SocketAddress from;
    from.length = sizeof from.storage;
    // MSG_TRUNC answers the datagram's real length, so one that did not fit is seen and dropped.
    ssize_t got
        = ::recvfrom(m_descriptor.get(), buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from.storage), &from.length);
    if (got < 0 || static_cast<size_t>(got) > buffer.size())
        return std::nullopt;
    return std::make_pair(static_cast<size_t>(got), from);
}

bool UdpSocket::send_to(std::string_view bytes, const SocketAddress& address)
{
    return ::sendto(m_descriptor.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address.storage),
               address.length)
        == static_cast<ssize_t>(bytes.size());
}

uint16_t UdpSocket::local_port() const
{
    return bound_port(m_descriptor.get());
}

} // namespace platform
