#include "remote/companion_messages.h"
#include "targets.h"

#include <sys/socket.h>
#include <unistd.h>

namespace fuzz {

namespace {

bool fixed_random(std::span<unsigned char> bytes)
{
    for (auto& byte : bytes)
        byte = 0x11;
    return true;
}

// Reads every message of `bytes` as the TV's side of a connection.
void read_all(std::string_view bytes, bool sealed)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    int buffer = 1 << 20;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t sent = ::send(ends[0], bytes.data() + written, bytes.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        written += static_cast<size_t>(sent);
    }
    ::close(ends[0]);
    auto connection = remote::adopt_companion(platform::DeadlineTcpStream::adopt(ends[1]), fixed_random);
    if (!connection)
        return;
    connection->answer_timeout = std::chrono::milliseconds(50);
    if (sealed)
        remote::install_session_keys(*connection, std::string(32, 'a'), std::string(32, 'b'));
    for (int frames = 0; frames < 64; ++frames) {
        if (!remote::parse_companion_message(*connection, remote::deadline_after(std::chrono::milliseconds(50))))
            break;
    }
}

} // namespace

void companion_frames(std::string_view bytes)
{
    read_all(bytes, false);
    read_all(bytes, true);
}

} // namespace fuzz
