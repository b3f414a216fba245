// The single instance: the lock held for the instance's life, the socket a
// later launch hands its arguments to, the server that answers there and
// re-creates the socket when it is removed, and the hand-over itself. One
// file, because the four share one protocol, one lock order and one folder
// rule, which stay private here rather than become an interface of their own.
#include "platform/single_instance.h"

#include "base/json_text.h"
#include "base/try.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stop_token>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view SOCKET_NAME = "instance.sock";
// Held while a launch decides about the socket, so two launches never both
// find it stale and both bind.
constexpr std::string_view SOCKET_LOCK_NAME = "instance.sock.lock";
// In the application folder: held by the instance for its whole life, and
// naming its socket.
constexpr std::string_view APP_LOCK_NAME = "instance.lock";
constexpr std::string_view ACKNOWLEDGEMENT = "ok";
// A launch carries a few arguments; anything bigger is not one of ours.
constexpr size_t MESSAGE_LIMIT = 1024 * 1024;
// A launch writes its message as soon as it connects: a connection that has
// not ended it within this deadline is dropped.
constexpr auto CONNECTION_DEADLINE = std::chrono::seconds(2);
// Connections read at once; a newcomer beyond them pushes out the oldest.
constexpr size_t MAX_PENDING_CONNECTIONS = 32;
// How long a launch waits for the running instance to take its message, in
// all, well past the server's deadline for one connection.
constexpr auto HAND_OVER_WAIT = std::chrono::seconds(10);
// A running instance that closed a connection unanswered is tried again
// this many times in all (it may have been exiting, or pushed the
// connection out).
constexpr int HAND_OVER_ATTEMPTS = 3;
// How often a launch looks again for the socket of the instance that holds
// the application folder's lock while that socket is not there (yet).
constexpr auto HOLDER_RETRY = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, std::numeric_limits<int>::max()));
}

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

// Waits until `fd` is ready for `events` before `deadline`; false on
// time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline)
{
    pollfd watched { fd, events, 0 };
    for (;;) {
        int ready = ::poll(&watched, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        return (watched.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        if (!wait_for(fd, POLLOUT, deadline))
            return false;
        ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Reads up to the peer's end of writing; nothing when that comes after
// `deadline` or past `limit` bytes.
std::optional<std::string> read_to_end(int fd, size_t limit, Clock::time_point deadline)
{
    std::string bytes;
    char buffer[256];
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline))
            return std::nullopt;
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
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

tl::expected<void, std::string> hand_over(int fd, const InstanceMessage& message, Clock::time_point deadline)
{
    if (!write_all(fd, encode_instance_message(message), deadline) || ::shutdown(fd, SHUT_WR) != 0)
        return tl::unexpected(std::string("la instancia que ya corre no recibió los argumentos"));
    auto answer = read_to_end(fd, ACKNOWLEDGEMENT.size(), deadline);
    if (!answer || *answer != ACKNOWLEDGEMENT)
        return tl::unexpected(std::string("la instancia que ya corre no confirmó los argumentos"));
    return {};
}

// One later launch's connection while its message arrives.
struct PendingLaunch {
    FileDescriptor connection;
    std::string bytes;
    Clock::time_point deadline;
};

enum class ReadState { Waiting, Ended, Dropped };

// Takes what the connection has now without waiting for more.
ReadState read_available(PendingLaunch& launch)
{
    char buffer[16 * 1024];
    for (;;) {
        ssize_t got = ::recv(launch.connection.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::Waiting : ReadState::Dropped;
        if (got == 0)
            return ReadState::Ended;
        launch.bytes.append(buffer, static_cast<size_t>(got));
        if (launch.bytes.size() > MESSAGE_LIMIT)
            return ReadState::Dropped;
    }
}

// The socket folder's lock, taken (waiting for it) on a file opened afresh.
tl::expected<FileDescriptor, std::string> take_socket_lock(const std::filesystem::path& folder)
{
    auto lock_path = folder / SOCKET_LOCK_NAME;
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return tl::unexpected(failure("no se pudo abrir " + lock_path.string(), errno));
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return tl::unexpected(failure("no se pudo tomar " + lock_path.string(), errno));
    }
    return lock;
}

struct BoundSocket {
    FileDescriptor listener;
    ino_t inode = 0;
};

// Binds the socket (0600) and listens; the caller holds the socket lock.
tl::expected<BoundSocket, std::string> bind_socket(const std::filesystem::path& path, const sockaddr_un& address)
{
    auto* generic = reinterpret_cast<const sockaddr*>(&address);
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
    return BoundSocket { std::move(listener), info.st_ino };
}

class UnixInstanceServer final : public InstanceServer {
public:
    UnixInstanceServer(std::filesystem::path path, sockaddr_un address, BoundSocket bound, SecondLaunchHandler handler)
        : m_path(std::move(path))
        , m_address(address)
        , m_listener(std::move(bound.listener))
        , m_inode(bound.inode)
        , m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
        , m_handler(std::move(handler))
    {
        watch_folder();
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
    // Hears the socket (or its folder) go, whoever removes it.
    void watch_folder()
    {
        if (m_watch)
            ::inotify_add_watch(m_watch.get(), m_path.parent_path().c_str(),
                IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    }

    // Makes the socket again when its file is gone, so later launches still
    // find this instance; a name someone else took meanwhile is theirs.
    void restore_socket()
    {
        char events[4096];
        while (::read(m_watch.get(), events, sizeof events) > 0) { }
        struct stat info { };
        if (::lstat(m_path.c_str(), &info) == 0)
            return;
        auto folder = m_path.parent_path();
        if (!ensure_private_folder(folder))
            return;
        // The same folder keeps its watch; one made anew gets one.
        watch_folder();
        auto lock = take_socket_lock(folder);
        if (!lock || ::lstat(m_path.c_str(), &info) == 0)
            return;
        auto bound = bind_socket(m_path, m_address);
        if (!bound)
            return;
        m_listener = std::move(bound->listener);
        m_inode = bound->inode;
    }

    // Every connection is read as its bytes come, each with its own
    // deadline, so a quiet one holds up no other launch.
    void serve(std::stop_token stop)
    {
        constexpr size_t FIRST_PENDING = 3;
        std::vector<PendingLaunch> pending;
        std::vector<pollfd> watched;
        while (!stop.stop_requested()) {
            auto now = Clock::now();
            std::erase_if(pending, [&](const PendingLaunch& launch) { return launch.deadline <= now; });
            watched.assign({ { m_listener.get(), POLLIN, 0 }, { m_stop.get(), POLLIN, 0 }, { m_watch.get(), POLLIN, 0 } });
            for (const auto& launch : pending)
                watched.push_back({ launch.connection.get(), POLLIN, 0 });
            // Without the stop descriptor the stop is noticed within 200 ms.
            int timeout = m_stop ? -1 : 200;
            if (!pending.empty()) {
                int until_deadline = milliseconds_until(pending.front().deadline) + 1;
                timeout = timeout < 0 ? until_deadline : std::min(timeout, until_deadline);
            }
            int ready = ::poll(watched.data(), watched.size(), timeout);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0)
                continue;
            if (m_stop && (watched[1].revents & POLLIN))
                return;

            std::vector<InstanceMessage> heard;
            std::vector<bool> finished(pending.size(), false);
            for (size_t index = 0; index < pending.size(); ++index) {
                if (watched[index + FIRST_PENDING].revents == 0)
                    continue;
                auto state = read_available(pending[index]);
                if (state == ReadState::Waiting)
                    continue;
                finished[index] = true;
                if (state == ReadState::Dropped)
                    continue;
                auto message = decode_instance_message(pending[index].bytes);
                if (!message)
                    continue;
                (void)!::send(pending[index].connection.get(), ACKNOWLEDGEMENT.data(), ACKNOWLEDGEMENT.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                heard.push_back(std::move(*message));
            }
            for (size_t index = pending.size(); index-- > 0;) {
                if (finished[index])
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
            }

            if (watched[0].revents & POLLIN) {
                FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (connection && peer_is_this_user(connection.get())) {
                    if (pending.size() >= MAX_PENDING_CONNECTIONS)
                        pending.erase(pending.begin());
                    pending.push_back({ std::move(connection), {}, Clock::now() + CONNECTION_DEADLINE });
                }
            }
            // After the accept: connections already queued on the old
            // listener are taken before it goes.
            if (watched[2].revents & POLLIN)
                restore_socket();
            if (m_handler) {
                for (auto& message : heard)
                    m_handler(std::move(message));
            }
        }
    }

    const std::filesystem::path m_path;
    const sockaddr_un m_address;
    FileDescriptor m_listener;
    ino_t m_inode;
    FileDescriptor m_stop;
    FileDescriptor m_watch;
    SecondLaunchHandler m_handler;
    std::jthread m_thread;
};

// Connects without blocking, so a full queue of an instance that does not
// accept fails the connect instead of holding it: the connection, or errno.
tl::expected<FileDescriptor, int> connect_to(const sockaddr_un& address)
{
    FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!client)
        return tl::unexpected(errno);
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_un)) != 0)
        return tl::unexpected(errno);
    return client;
}

// The socket folder decides, as a launch did before the application
// folder's lock: hand over to a live instance there, else serve.
tl::expected<InstanceClaim, std::string> claim_socket(
    const std::filesystem::path& folder, const InstanceMessage& message, SecondLaunchHandler handler, Clock::time_point deadline)
{
    auto path = folder / SOCKET_NAME;
    auto address = TRY(socket_address(path));
    std::string unanswered;
    for (int attempt = 0; attempt < HAND_OVER_ATTEMPTS && Clock::now() < deadline; ++attempt) {
        auto lock = TRY(take_socket_lock(folder));
        auto client = connect_to(address);
        if (client) {
            lock.reset();
            if (!peer_is_this_user(client->get()))
                return tl::unexpected("el socket " + path.string() + " es de otro usuario");
            auto handed = hand_over(client->get(), message, deadline);
            if (handed)
                return InstanceClaim { InstanceRole::HandedOver, nullptr, nullptr, {} };
            unanswered = handed.error();
            continue;
        }
        int connect_error = client.error();
        if (connect_error == EAGAIN) {
            lock.reset();
            unanswered = "la instancia que ya corre no atiende";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        // Refused: the file is left over from an instance that is gone.
        if (connect_error == ECONNREFUSED) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                return tl::unexpected(failure("no se pudo quitar el socket viejo " + path.string(), errno));
        } else if (connect_error != ENOENT) {
            return tl::unexpected(failure("no se pudo conectar con " + path.string(), connect_error));
        }
        auto bound = TRY(bind_socket(path, address));
        return InstanceClaim { InstanceRole::First,
            std::make_unique<UnixInstanceServer>(path, address, std::move(bound), std::move(handler)), nullptr, {} };
    }
    // An instance holds the socket and did not take the message: this launch
    // must not run beside it.
    return InstanceClaim { InstanceRole::Unanswered, nullptr, nullptr, unanswered };
}

class AppFolderLock final : public InstanceLock {
public:
    explicit AppFolderLock(FileDescriptor file)
        : m_file(std::move(file))
    {
    }

private:
    FileDescriptor m_file;
};

struct LockAttempt {
    FileDescriptor file;
    bool held = false;
};

// Opens the application folder's lock file (never through a link) and
// tries to take it without waiting.
tl::expected<LockAttempt, std::string> try_app_lock(const std::filesystem::path& lock_path)
{
    for (;;) {
        FileDescriptor file(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!file)
            return tl::unexpected(failure("no se pudo abrir " + lock_path.string(), errno));
        struct stat held { };
        if (::fstat(file.get(), &held) != 0)
            return tl::unexpected(failure("no se pudo leer " + lock_path.string(), errno));
        if (!S_ISREG(held.st_mode))
            return tl::unexpected(lock_path.string() + " no es un archivo");
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                return LockAttempt { std::move(file), false };
            return tl::unexpected(failure("no se pudo tomar " + lock_path.string(), errno));
        }
        // A file removed between the open and the lock is not the one later
        // launches open: the lock is taken again on the one there now.
        struct stat named { };
        if (::lstat(lock_path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return LockAttempt { std::move(file), true };
    }
}

// The socket the lock's holder named in its file: one absolute path and a
// line end; nothing while it has not named one (or is writing it).
std::optional<std::filesystem::path> named_socket(int lock_file)
{
    char buffer[sizeof(sockaddr_un::sun_path) + 1];
    ssize_t got = ::pread(lock_file, buffer, sizeof buffer, 0);
    if (got < 2 || buffer[got - 1] != '\n')
        return std::nullopt;
    std::string_view text(buffer, static_cast<size_t>(got - 1));
    if (text.front() != '/' || text.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos)
        return std::nullopt;
    return std::filesystem::path(std::string(text));
}

void name_socket(int lock_file, const std::filesystem::path& socket)
{
    std::string line = socket.native() + "\n";
    if (::pwrite(lock_file, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()))
        (void)!::ftruncate(lock_file, static_cast<off_t>(line.size()));
}

struct HolderUnanswered {
    std::string text;
    // It took the connection (and closed it unanswered, or is not ours).
    bool connected = false;
};

tl::expected<void, HolderUnanswered> hand_over_to_holder(
    const std::filesystem::path& socket, const InstanceMessage& message, Clock::time_point deadline)
{
    auto address = socket_address(socket);
    if (!address)
        return tl::unexpected(HolderUnanswered { address.error() });
    auto client = connect_to(*address);
    if (!client)
        return tl::unexpected(HolderUnanswered { failure("no atiende en " + socket.string(), client.error()) });
    if (!peer_is_this_user(client->get()))
        return tl::unexpected(HolderUnanswered { "el socket " + socket.string() + " es de otro usuario", true });
    if (auto handed = hand_over(client->get(), message, deadline); !handed)
        return tl::unexpected(HolderUnanswered { handed.error(), true });
    return {};
}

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
    const InstanceFolders& folders, const InstanceMessage& message, SecondLaunchHandler handler)
{
    TRY(ensure_private_folder(folders.socket));
    auto deadline = Clock::now() + HAND_OVER_WAIT;
    if (!folders.app)
        return claim_socket(folders.socket, message, std::move(handler), deadline);

    if (auto error = create_private_folders(*folders.app))
        return tl::unexpected("no se pudo crear " + folders.app->string() + ": " + error.message());
    auto lock_path = *folders.app / APP_LOCK_NAME;
    std::string unanswered = "todavía no nombró su socket";
    int unanswered_connections = 0;
    for (;;) {
        auto attempt = TRY(try_app_lock(lock_path));
        if (attempt.held) {
            auto claim = claim_socket(folders.socket, message, std::move(handler), deadline);
            // Without a socket this process is still the one for these
            // folders: the lock keeps later launches from running beside it.
            if (!claim)
                return InstanceClaim { InstanceRole::First, nullptr, std::make_unique<AppFolderLock>(std::move(attempt.file)),
                    claim.error() };
            if (claim->role == InstanceRole::First) {
                name_socket(attempt.file.get(), claim->server->socket_path());
                claim->lock = std::make_unique<AppFolderLock>(std::move(attempt.file));
            }
            return claim;
        }
        // Another process is the instance for these folders: it takes the
        // message at its socket, or this launch does not run at all.
        if (auto socket = named_socket(attempt.file.get())) {
            auto handed = hand_over_to_holder(*socket, message, deadline);
            if (handed)
                return InstanceClaim { InstanceRole::HandedOver, nullptr, nullptr, {} };
            unanswered = handed.error().text;
            if (handed.error().connected && ++unanswered_connections >= HAND_OVER_ATTEMPTS)
                break;
        }
        attempt.file.reset();
        if (Clock::now() + HOLDER_RETRY >= deadline)
            break;
        std::this_thread::sleep_for(HOLDER_RETRY);
    }
    return InstanceClaim { InstanceRole::Unanswered, nullptr, nullptr, "otra instancia tiene " + lock_path.string() + ": " + unanswered };
}

} // namespace platform
