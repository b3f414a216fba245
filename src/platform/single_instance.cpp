#include "platform/single_instance.h"

#include "base/json_text.h"
#include "base/try.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stop_token>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view SOCKET_NAME = "instance.sock";
constexpr std::string_view LOCK_NAME = "instance.lock";
constexpr std::string_view ACKNOWLEDGEMENT = "ok";
// A launch carries a few arguments; anything bigger is not one of ours.
constexpr size_t MESSAGE_LIMIT = 1024 * 1024;
// How long one side waits for the other before giving up on a connection.
constexpr int PEER_TIMEOUT_MS = 5000;

std::string failure(std::string_view what, int error_number)
{
    return std::string(what) + ": " + os_error_text(error_number);
}

// The folder must be ours alone: a real directory (not a link), owned by
// this user, closed to everyone else.
tl::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return tl::unexpected(failure("no se pudo crear " + folder.string(), errno));
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0)
        return tl::unexpected(failure("no se pudo leer " + folder.string(), errno));
    if (!S_ISDIR(info.st_mode))
        return tl::unexpected(folder.string() + " no es una carpeta");
    if (info.st_uid != ::geteuid())
        return tl::unexpected(folder.string() + " pertenece a otro usuario");
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return tl::unexpected(failure("no se pudo cerrar " + folder.string(), errno));
    return {};
}

tl::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    if (text.size() >= sizeof(address.sun_path))
        return tl::unexpected("la ruta del socket es demasiado larga: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Waits until `fd` is ready for `events`; false on time-out, error or a stop.
bool wait_for(int fd, short events, int timeout_ms, int stop_fd = -1)
{
    pollfd fds[2] = { { fd, events, 0 }, { stop_fd, POLLIN, 0 } };
    for (;;) {
        int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (stop_fd >= 0 && (fds[1].revents & POLLIN))
            return false;
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!wait_for(fd, POLLOUT, PEER_TIMEOUT_MS))
            return false;
        ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Reads up to the peer's end of writing; nothing when it takes too long or
// sends more than `limit` bytes.
std::optional<std::string> read_to_end(int fd, size_t limit, int stop_fd = -1)
{
    std::string bytes;
    char buffer[16 * 1024];
    for (;;) {
        if (!wait_for(fd, POLLIN, PEER_TIMEOUT_MS, stop_fd))
            return std::nullopt;
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > limit)
            return std::nullopt;
    }
}

bool peer_is_this_user(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

tl::expected<void, std::string> hand_over(int fd, const InstanceMessage& message)
{
    if (!write_all(fd, encode_instance_message(message)) || ::shutdown(fd, SHUT_WR) != 0)
        return tl::unexpected(std::string("la instancia que ya corre no recibió los argumentos"));
    auto answer = read_to_end(fd, ACKNOWLEDGEMENT.size());
    if (!answer || *answer != ACKNOWLEDGEMENT)
        return tl::unexpected(std::string("la instancia que ya corre no confirmó los argumentos"));
    return {};
}

class UnixInstanceServer final : public InstanceServer {
public:
    UnixInstanceServer(std::filesystem::path path, FileDescriptor listener, ino_t inode, SecondLaunchHandler handler)
        : m_path(std::move(path))
        , m_listener(std::move(listener))
        , m_inode(inode)
        , m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_handler(std::move(handler))
    {
        m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
    }

    ~UnixInstanceServer() override
    {
        m_thread.request_stop();
        uint64_t one = 1;
        if (m_stop)
            (void)!::write(m_stop.get(), &one, sizeof(one));
        if (m_thread.joinable())
            m_thread.join();
        // A newer instance may have taken the name over; its socket stays.
        struct stat info { };
        if (::lstat(m_path.c_str(), &info) == 0 && info.st_ino == m_inode)
            ::unlink(m_path.c_str());
    }

    const std::filesystem::path& socket_path() const override { return m_path; }

private:
    void serve(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            pollfd fds[2] = { { m_listener.get(), POLLIN, 0 }, { m_stop.get(), POLLIN, 0 } };
            int ready = ::poll(fds, m_stop ? 2 : 1, m_stop ? -1 : 200);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0 || !(fds[0].revents & POLLIN))
                continue;
            FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection || !peer_is_this_user(connection.get()))
                continue;
            auto bytes = read_to_end(connection.get(), MESSAGE_LIMIT, m_stop.get());
            if (!bytes)
                continue;
            auto message = decode_instance_message(*bytes);
            if (!message)
                continue;
            write_all(connection.get(), ACKNOWLEDGEMENT);
            connection.reset();
            if (m_handler)
                m_handler(std::move(*message));
        }
    }

    std::filesystem::path m_path;
    FileDescriptor m_listener;
    ino_t m_inode;
    FileDescriptor m_stop;
    SecondLaunchHandler m_handler;
    std::jthread m_thread;
};

} // namespace

std::string encode_instance_message(const InstanceMessage& message)
{
    nlohmann::json value = { { "args", message.args }, { "cwd", message.cwd } };
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

tl::expected<InstanceMessage, std::string> decode_instance_message(std::string_view bytes)
{
    try {
        auto read = base::read_json(bytes);
        if (!read)
            return tl::unexpected(std::string("mensaje de instancia ilegible: ") + read.error());
        auto& value = *read;
        if (!value.is_object() || !value.contains("args") || !value["args"].is_array())
            return tl::unexpected(std::string("mensaje de instancia sin args"));
        InstanceMessage message;
        for (auto& arg : value["args"]) {
            if (!arg.is_string())
                return tl::unexpected(std::string("mensaje de instancia con un argumento que no es texto"));
            message.args.push_back(arg.get<std::string>());
        }
        if (auto cwd = value.find("cwd"); cwd != value.end() && cwd->is_string())
            message.cwd = cwd->get<std::string>();
        return message;
    } catch (const nlohmann::json::exception& exception) {
        return tl::unexpected(std::string("mensaje de instancia ilegible: ") + exception.what());
    }
}

std::optional<std::filesystem::path> instance_folder(std::string_view id)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::filesystem::path(runtime).is_absolute())
        return std::filesystem::path(runtime) / id;
    return local_app_dir(id);
}

tl::expected<InstanceClaim, std::string> claim_instance(
    const std::filesystem::path& folder, const InstanceMessage& message, SecondLaunchHandler handler)
{
    TRY(ensure_private_folder(folder));
    auto path = folder / SOCKET_NAME;
    auto address = TRY(socket_address(path));

    // Two launches at once must not both find the socket stale and both bind.
    auto lock_path = folder / LOCK_NAME;
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return tl::unexpected(failure("no se pudo abrir " + lock_path.string(), errno));
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return tl::unexpected(failure("no se pudo tomar " + lock_path.string(), errno));
    }

    FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client)
        return tl::unexpected(failure("socket", errno));
    auto* generic = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(client.get(), generic, sizeof(sockaddr_un)) == 0) {
        lock.reset();
        if (!peer_is_this_user(client.get()))
            return tl::unexpected("el socket " + path.string() + " es de otro usuario");
        TRY(hand_over(client.get(), message));
        return InstanceClaim {};
    }
    int connect_error = errno;
    // Refused: the file is left over from an instance that is gone.
    if (connect_error == ECONNREFUSED) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return tl::unexpected(failure("no se pudo quitar el socket viejo " + path.string(), errno));
    } else if (connect_error != ENOENT) {
        return tl::unexpected(failure("no se pudo conectar con " + path.string(), connect_error));
    }

    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return tl::unexpected(failure("socket", errno));
    if (::bind(listener.get(), generic, sizeof(sockaddr_un)) != 0)
        return tl::unexpected(failure("no se pudo abrir " + path.string(), errno));
    struct stat info { };
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &info) != 0) {
        int error_number = errno;
        ::unlink(path.c_str());
        return tl::unexpected(failure("no se pudo cerrar " + path.string(), error_number));
    }
    if (::listen(listener.get(), 16) != 0) {
        int error_number = errno;
        ::unlink(path.c_str());
        return tl::unexpected(failure("no se pudo escuchar en " + path.string(), error_number));
    }
    InstanceClaim claim;
    claim.server = std::make_unique<UnixInstanceServer>(path, std::move(listener), info.st_ino, std::move(handler));
    return claim;
}

} // namespace platform
