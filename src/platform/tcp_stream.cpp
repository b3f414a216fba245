#include "platform/tcp_stream.h"

#include "base/try.h"
#include "platform/files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

StreamError stream_failure(int error_number)
{
    StreamError error;
    switch (error_number) {
    case ETIMEDOUT:
        error.kind = StreamError::Kind::TimedOut;
        break;
    case EAGAIN:
        error.kind = StreamError::Kind::WouldBlock;
        break;
    case ECONNREFUSED:
        error.kind = StreamError::Kind::Refused;
        break;
    case ECONNRESET:
    case EPIPE:
        error.kind = StreamError::Kind::Reset;
        break;
    default:
        error.kind = StreamError::Kind::Other;
        break;
    }
    error.text = os_error_numbered(error_number);
    return error;
}

StreamError stream_timed_out()
{
    return { StreamError::Kind::TimedOut, "connection timed out" };
}

// Milliseconds left until the deadline, rounded up; 0 once it has passed.
int milliseconds_left(DeadlineTcpStream::Clock::time_point deadline)
{
    auto left = deadline - DeadlineTcpStream::Clock::now();
    if (left <= DeadlineTcpStream::Clock::duration::zero())
        return 0;
    auto rounded = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return rounded > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(rounded);
}

// Waits for `events` until the deadline; false when it passed first.
tl::expected<bool, StreamError> wait_until_ready(int descriptor, short events, DeadlineTcpStream::Clock::time_point deadline)
{
    while (true) {
        int left = milliseconds_left(deadline);
        if (left == 0)
            return false;
        pollfd entry { descriptor, events, 0 };
        int ready = ::poll(&entry, 1, left);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(stream_failure(errno));
        }
        if (ready > 0)
            return true;
    }
}

} // namespace

DeadlineTcpStream::DeadlineTcpStream(int descriptor)
    : m_descriptor(descriptor)
{
}

DeadlineTcpStream DeadlineTcpStream::adopt(int descriptor)
{
    return DeadlineTcpStream(descriptor);
}

DeadlineTcpStream::DeadlineTcpStream(DeadlineTcpStream&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

DeadlineTcpStream& DeadlineTcpStream::operator=(DeadlineTcpStream&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

DeadlineTcpStream::~DeadlineTcpStream()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

tl::expected<DeadlineTcpStream, StreamError> DeadlineTcpStream::connect(const StreamAddress& address, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (address.v6) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(address.port);
        six->sin6_flowinfo = htonl(address.flowinfo);
        six->sin6_scope_id = address.scope_id;
        std::memcpy(&six->sin6_addr, address.bytes.data(), 16);
        length = sizeof(sockaddr_in6);
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&storage);
        four->sin_family = AF_INET;
        four->sin_port = htons(address.port);
        std::memcpy(&four->sin_addr, address.bytes.data(), 4);
        length = sizeof(sockaddr_in);
    }
    int descriptor = ::socket(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return tl::unexpected(stream_failure(errno));
    DeadlineTcpStream stream(descriptor);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return tl::unexpected(stream_failure(errno));
        auto ready = TRY(wait_until_ready(descriptor, POLLOUT, deadline));
        if (!ready)
            return tl::unexpected(stream_timed_out());
        int failure = 0;
        socklen_t failure_length = sizeof(failure);
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &failure, &failure_length) != 0)
            return tl::unexpected(stream_failure(errno));
        if (failure != 0)
            return tl::unexpected(stream_failure(failure));
    }
    int on = 1;
    if (::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0)
        return tl::unexpected(stream_failure(errno));
    return stream;
}

tl::expected<size_t, StreamError> DeadlineTcpStream::receive(std::span<uint8_t> buffer, Clock::time_point deadline)
{
    while (true) {
        auto ready = TRY(wait_until_ready(m_descriptor, POLLIN, deadline));
        if (!ready)
            return tl::unexpected(stream_timed_out());
        ssize_t got = ::recv(m_descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return tl::unexpected(stream_failure(errno));
    }
}

tl::expected<void, StreamError> DeadlineTcpStream::send_all(std::span<const uint8_t> bytes, Clock::time_point deadline)
{
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t sent = ::send(m_descriptor, bytes.data() + written, bytes.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            written += static_cast<size_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return tl::unexpected(stream_failure(errno));
        auto ready = TRY(wait_until_ready(m_descriptor, POLLOUT, deadline));
        if (!ready)
            return tl::unexpected(stream_timed_out());
    }
    return {};
}

bool DeadlineTcpStream::peer_closed() const
{
    pollfd entry { m_descriptor, POLLRDHUP, 0 };
    while (::poll(&entry, 1, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::optional<StreamError> DeadlineTcpStream::take_reset()
{
    int failure = 0;
    socklen_t length = sizeof(failure);
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure == 0)
        return std::nullopt;
    auto error = stream_failure(failure);
    if (error.kind != StreamError::Kind::Reset)
        return std::nullopt;
    return error;
}

} // namespace platform
