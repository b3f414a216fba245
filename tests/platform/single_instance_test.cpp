/*
 * Exercises the claim a process makes on being the one running instance, with real Unix sockets,
 * file locks and temporary folders. Several tests claim once with a Received handler, claim again
 * from the same process as the later launch, and check the role, the server and the message that
 * arrived. Others put something else where the instance would be: a dead socket file, a peer that
 * closes without answering, a symbolic link or a lock held by the test. A first claim has to stay
 * alive for as long as later launches should find it, because its server removes the socket when
 * it goes.
 */
#include "../shell/test_folders.h"
#include "platform/single_instance.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using platform::InstanceMessage;

namespace {

// Collects what later launches hand over; get() waits for the next one.
class Received {
public:
    // The handler keeps a pointer to this object, so a Received has to outlive the server that
    // calls it. Declaring it before the claim is enough, since locals are destroyed in reverse
    // order.
    platform::SecondLaunchHandler handler()
    {
        return [this](InstanceMessage message) {
            std::lock_guard guard(m_lock);
            // Each message fills the next promise, so index 0 is the first to arrive. With four
            // promises, a test may cause four hand-overs at most.
            m_promises[m_count++].set_value(std::move(message));
        };
    }
    // Takes the message out of its future, so each index can be read once. The wait has no limit:
    // ask only for a message that some launch is sure to hand over.
    InstanceMessage get(size_t index) { return m_futures[index].get(); }

private:
    // Guards m_count, and with it the choice of promise, as the handler may run on another thread
    // than the test's. get() needs no lock because a promise and its future synchronise by
    // themselves.
    std::mutex m_lock;
    size_t m_count = 0;
    std::promise<InstanceMessage> m_promises[4];
    // get_future may be called once on each promise, so the futures are taken here and kept.
    // Members are initialised in order of declaration, so m_promises has to stay above.
    std::future<InstanceMessage> m_futures[4]
        = { m_promises[0].get_future(), m_promises[1].get_future(), m_promises[2].get_future(), m_promises[3].get_future() };
};

// lstat reports a symbolic link's own mode and not its target's. The mask drops the file type, so
// a socket with st_mode 0140600 gives 0600. A missing path records a failure and returns 0, since
// `info` starts zeroed.
mode_t instance_file_mode(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

enum class Raw { Bind, Connect };

// A plain socket bound at `path` (which nobody serves unless the test does),
// or connected to it.
int raw_socket(const std::filesystem::path& path, Raw how)
{
    // The caller closes the descriptor. Closing a bound socket leaves its file on disk, which the
    // stale-socket test relies on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero have to fit in sun_path, 108 bytes on Linux, so folders
    // made for these tests need short names.
    std::strcpy(address.sun_path, path.c_str());
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(how == Raw::Bind ? ::bind(fd, generic, sizeof(address)) : ::connect(fd, generic, sizeof(address)), 0);
    return fd;
}

// A live instance at `path` that takes every connection and closes it
// unanswered, until it is destroyed.
class UnansweringInstance {
public:
    explicit UnansweringInstance(const std::filesystem::path& path)
        : m_listener(raw_socket(path, Raw::Bind))
    {
        // Listening before the thread starts lets a peer connect as soon as the constructor
        // returns; the kernel queues it until the loop accepts.
        EXPECT_EQ(::listen(m_listener, 4), 0);
        m_closer = std::thread([this] {
            while (!m_done) {
                // The limit of 50 ms makes the loop look at m_done again even when nobody
                // connects, so the destructor is not held up for long. Closing straight after
                // accept gives the peer an end of file in place of an answer.
                pollfd watched { m_listener, POLLIN, 0 };
                if (::poll(&watched, 1, 50) > 0)
                    ::close(::accept(m_listener, nullptr, nullptr));
            }
        });
    }
    ~UnansweringInstance()
    {
        // The flag has to be set before the join, or the loop would not end, and the listener is
        // closed after it, so the thread never polls a closed descriptor. The socket file itself
        // is not unlinked.
        m_done = true;
        m_closer.join();
        ::close(m_listener);
    }

private:
    int m_listener;
    std::atomic<bool> m_done { false };
    std::thread m_closer;
};

// The application folder and a socket folder inside `temp`.
platform::InstanceFolders folders_in(const std::filesystem::path& temp, const char* socket = "instance")
{
    // Launches given the same `temp` share the application folder even when `socket` differs, and
    // so compete for the same lock.
    return { temp / "app", temp / socket };
}

} // namespace

TEST(InstanceMessage, round_trips_and_refuses_what_is_not_one)
{
    InstanceMessage message { { "/usr/bin/trovane", "qv-trovane://x?claim=1", "ñ" }, "/home/u" };
    EXPECT_EQ(platform::decode_instance_message(platform::encode_instance_message(message)), message);

    // The byte 0xff cannot occur in UTF-8. The literal is split because a following "b" would be
    // read as one more digit of the hexadecimal escape.
    InstanceMessage bad_bytes { { "/bin/t",
                                    std::string("a\xff"
                                                "b") },
        "/" };
    auto decoded = platform::decode_instance_message(platform::encode_instance_message(bad_bytes));
    ASSERT_TRUE(decoded);
    // The invalid byte comes back as U+FFFD, which is EF BF BD in UTF-8, with its neighbours
    // untouched: three bytes go in and five come out.
    EXPECT_EQ(decoded->args[1],
        "a\xEF\xBF\xBD"
        "b");

    // Among these are a value that is not an object, an object without args, an argument that is
    // not a string, args that is not an array, and JSON cut short.
    for (const char* text : { "", "[]", "{\"cwd\":\"/\"}", "{\"args\":[1]}", "{\"args\":\"x\"}", "{\"args\":[" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(platform::decode_instance_message(text));
    }
}

TEST(SingleInstance, a_second_launch_hands_its_arguments_to_the_first)
{
    shell_test::TempFolder temp;
    auto folder = temp.path() / "instance";
    Received received;
    auto first = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, received.handler());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->server);
    // Nothing made the folder beforehand, so both modes come from the claim: 0700 and 0600 leave
    // the socket to its owner alone.
    EXPECT_EQ(instance_file_mode(folder), 0700u);
    EXPECT_EQ(instance_file_mode(first->server->socket_path()), 0600u);

    InstanceMessage launch { { "/bin/trovane", "qv-trovane://open" }, "/tmp" };
    // This handler exists to fail the test when called, because a launch that hands over must not
    // become a server.
    auto second = platform::claim_instance(
        folders_in(temp.path()), launch, [](InstanceMessage) { ADD_FAILURE() << "the second launch serves nothing"; });
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role, platform::InstanceRole::HandedOver);
    EXPECT_FALSE(second->server);
    EXPECT_EQ(received.get(0), launch);
}

TEST(SingleInstance, a_bad_peer_does_not_stop_the_server)
{
    shell_test::TempFolder temp;
    Received received;
    auto first = platform::claim_instance(folders_in(temp.path(), "i"), { { "/bin/trovane" }, "/" }, received.handler());
    // A claim can succeed without a server, so both are checked before the socket path is used.
    ASSERT_TRUE(first && first->server);

    int fd = raw_socket(first->server->socket_path(), Raw::Connect);
    // Eight bytes, without the terminating zero. The half-close that follows marks the end of the
    // message while the reading side stays open for an answer.
    ASSERT_EQ(::write(fd, "not json", 8), 8);
    ::shutdown(fd, SHUT_WR);
    // read returns 0 only if the server closes without having sent a byte; an acknowledgement
    // would make it positive.
    char answer[4];
    EXPECT_EQ(::read(fd, answer, sizeof(answer)), 0) << "garbage gets no acknowledgement";
    ::close(fd);

    InstanceMessage launch { { "/bin/trovane" }, "/" };
    auto second = platform::claim_instance(folders_in(temp.path(), "i"), launch, nullptr);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->server);
    // The launch's message is at index 0, which also shows that the garbage never reached the
    // handler.
    EXPECT_EQ(received.get(0), launch);
}

TEST(SingleInstance, quiet_connections_hold_up_no_later_launch)
{
    shell_test::TempFolder temp;
    Received received;
    auto first = platform::claim_instance(folders_in(temp.path(), "i"), { { "/bin/trovane" }, "/" }, received.handler());
    ASSERT_TRUE(first && first->server);
    // Peers that connect and never write, each more than a launch's whole wait
    // if the server read them one after the other.
    std::vector<int> quiet;
    // All three connect before the launch, so they are ahead of it. They stay open until the
    // checks are over, because closing one would give the server its end of input and let it move
    // on.
    for (int index = 0; index < 3; ++index)
        quiet.push_back(raw_socket(first->server->socket_path(), Raw::Connect));

    InstanceMessage launch { { "/bin/trovane", "qv-trovane://open" }, "/" };
    auto second = platform::claim_instance(folders_in(temp.path(), "i"), launch, nullptr);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role, platform::InstanceRole::HandedOver) << second->failure;
    EXPECT_FALSE(second->server);
    EXPECT_EQ(received.get(0), launch);
    for (int fd : quiet)
        ::close(fd);
}

TEST(SingleInstance, an_instance_that_does_not_answer_is_not_replaced)
{
    shell_test::TempFolder temp;
    auto folder = temp.path() / "instance";
    // Made by hand, as the fake instance binds its socket in here before any claim has run.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::optional<UnansweringInstance> instance(folder / "instance.sock");
    auto claim = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, nullptr);
    // The fake ends before the checks but leaves its socket file behind, so the last check can
    // tell whether the claim removed it.
    instance.reset();
    ASSERT_TRUE(claim) << claim.error();
    // An unanswered launch is not an error: the claim has a value, with the role and a reason in
    // `failure`.
    EXPECT_EQ(claim->role, platform::InstanceRole::Unanswered);
    EXPECT_FALSE(claim->server);
    EXPECT_TRUE(claim->failure.starts_with("la instancia que ya corre no")) << claim->failure;
    EXPECT_TRUE(std::filesystem::exists(folder / "instance.sock")) << "the live instance's socket stays";
}

TEST(SingleInstance, a_stale_socket_is_taken_over)
{
    shell_test::TempFolder temp;
    auto folder = temp.path() / "instance";
    // Wider than the 0700 that the claim has to leave behind.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // What a crashed instance leaves: the socket file with nobody listening.
    ::close(raw_socket(folder / "instance.sock", Raw::Bind));

    // With nobody listening the connection is refused, which sets this case apart from an instance
    // that accepts and stays silent: here the claim may take the path.
    auto claim = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, nullptr);
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_TRUE(claim->server);
    EXPECT_EQ(instance_file_mode(folder), 0700u) << "an open folder is closed";
}

TEST(SingleInstance, the_socket_goes_with_its_server)
{
    shell_test::TempFolder temp;
    auto folder = temp.path() / "instance";
    std::filesystem::path socket;
    {
        auto claim = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, nullptr);
        ASSERT_TRUE(claim && claim->server);
        socket = claim->server->socket_path();
    }
    // The claim ended with the block and its server took the socket along, so the next claim finds
    // a free path and serves.
    EXPECT_FALSE(std::filesystem::exists(socket));
    auto again = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->server);
}

TEST(SingleInstance, refuses_a_folder_that_is_a_link)
{
    shell_test::TempFolder temp;
    std::filesystem::create_directories(temp.path() / "elsewhere");
    // The link leads to a real folder, so a check that followed links would accept it.
    std::filesystem::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "instance");
    auto claim = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, nullptr);
    ASSERT_FALSE(claim);
    EXPECT_NE(claim.error().find("no es una carpeta"), std::string::npos) << claim.error();
}

TEST(SingleInstance, folder_is_the_runtime_folder_when_there_is_one)
{
    shell_test::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(platform::instance_folder("com.q.t"), std::filesystem::path("/run/user/1000/com.q.t"));
    // With no runtime folder the local application data folder is used, and the identifier is
    // appended in the same way.
    shell_test::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
    shell_test::ScopedEnv local("LOCALAPPDATA", "/tmp/local");
    EXPECT_EQ(platform::instance_folder("com.q.t"), std::filesystem::path("/tmp/local/com.q.t"));
}

// The application folder's lock decides who the instance is: a launch with
// another socket folder (no XDG_RUNTIME_DIR, say) still finds the instance
// of its folders and hands over, instead of serving a socket of its own.
TEST(SingleInstance, a_launch_with_another_socket_folder_hands_over_to_the_instance_of_its_folders)
{
    shell_test::TempFolder temp;
    Received received;
    auto first = platform::claim_instance(folders_in(temp.path(), "runtime"), { { "/bin/trovane" }, "/" }, received.handler());
    // The assertion can fail for want of a claim or for want of a server or lock in it, so the
    // text comes from whichever of the two there is.
    ASSERT_TRUE(first && first->server && first->lock) << (first ? first->failure : first.error());
    EXPECT_EQ(instance_file_mode(temp.path() / "app" / "instance.lock"), 0600u);

    InstanceMessage launch { { "/bin/trovane", "qv-trovane://open" }, "/" };
    auto second = platform::claim_instance(folders_in(temp.path(), "local"), launch, nullptr);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role, platform::InstanceRole::HandedOver) << second->failure;
    EXPECT_FALSE(second->server);
    // A socket here would mean that the second launch had begun to serve beside the first.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "local" / "instance.sock"));
    EXPECT_EQ(received.get(0), launch);
}

// A clean-up that removes the socket (or its whole folder) does not leave
// the instance unreachable: it makes the socket again, and the launch hands
// over rather than running beside it.
TEST(SingleInstance, a_removed_socket_is_made_again_for_the_next_launch)
{
    using Removal = std::function<void(const std::filesystem::path& socket)>;
    const std::vector<std::pair<const char*, Removal>> removals = {
        { "socket file", [](const std::filesystem::path& socket) { std::filesystem::remove(socket); } },
        // The instance makes the folder again as soon as it goes, maybe while
        // it is being removed: that is the case, not a failure of it.
        { "socket folder",
            [](const std::filesystem::path& socket) {
                // The error_code overload keeps that race from throwing. Its result is dropped
                // because the checks below judge only the outcome.
                std::error_code remade;
                std::filesystem::remove_all(socket.parent_path(), remade);
            } },
        { "socket renamed", [](const std::filesystem::path& socket) { std::filesystem::rename(socket, socket.string() + ".old"); } },
    };
    for (const auto& [name, remove] : removals) {
        SCOPED_TRACE(name);
        shell_test::TempFolder temp;
        Received received;
        auto first = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, received.handler());
        ASSERT_TRUE(first && first->server);
        auto socket = first->server->socket_path();
        remove(socket);

        // The test adds no wait of its own, so the launch may come before the instance has noticed
        // the loss, and claim_instance has to bridge that gap.
        InstanceMessage launch { { "/bin/trovane", "qv-trovane://open" }, "/" };
        auto second = platform::claim_instance(folders_in(temp.path()), launch, nullptr);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->role, platform::InstanceRole::HandedOver) << second->failure;
        EXPECT_FALSE(second->server);
        EXPECT_EQ(received.get(0), launch);
        // Looked up at the old path: what was made again has to carry the same modes as the first
        // time.
        EXPECT_EQ(instance_file_mode(socket), 0600u);
        EXPECT_EQ(instance_file_mode(socket.parent_path()), 0700u);
    }
}

// Launches that start together, each with a socket folder of its own, make
// one instance; every other one hands over to it.
TEST(SingleInstance, launches_at_once_make_one_instance)
{
    constexpr int LAUNCHES = 4;
    shell_test::TempFolder temp;
    Received received;
    std::vector<std::future<tl::expected<platform::InstanceClaim, std::string>>> claims;
    std::promise<void> go;
    // One shared future releases all the launches together, so they meet in the claim and do not
    // run one after the other.
    std::shared_future<void> start = go.get_future().share();
    for (int index = 0; index < LAUNCHES; ++index) {
        // `index` is copied because the loop goes on changing it while the tasks run.
        claims.push_back(std::async(std::launch::async, [&, index] {
            start.wait();
            auto socket = "socket-" + std::to_string(index);
            return platform::claim_instance(
                folders_in(temp.path(), socket.c_str()), { { "/bin/trovane", std::to_string(index) }, "/" }, received.handler());
        }));
    }
    go.set_value();
    int first = 0;
    // Finished claims are kept to the end: dropping the first instance's would end its server
    // while other launches may still be handing over.
    std::vector<tl::expected<platform::InstanceClaim, std::string>> done;
    for (auto& claim : claims) {
        done.push_back(claim.get());
        ASSERT_TRUE(done.back()) << done.back().error();
        if (done.back()->role == platform::InstanceRole::First)
            ++first;
        else
            EXPECT_EQ(done.back()->role, platform::InstanceRole::HandedOver) << done.back()->failure;
    }
    EXPECT_EQ(first, 1);
    // Four launches make one instance and three hand-overs. Their order is not fixed, so only the
    // number of arguments is checked: the program and its index.
    for (int index = 0; index < LAUNCHES - 1; ++index)
        EXPECT_EQ(received.get(static_cast<size_t>(index)).args.size(), 2u);
}

// Whoever holds the application folder's lock is the instance: when it does
// not take the message, the launch ends unanswered and serves nothing.
TEST(SingleInstance, a_lock_holder_that_does_not_answer_is_not_run_beside)
{
    shell_test::TempFolder temp;
    auto app = temp.path() / "app";
    ASSERT_EQ(::mkdir(app.c_str(), 0700), 0);
    int lock = ::open((app / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    // flock belongs to the open file description, so this lock also keeps out a claim that opens
    // the file anew in the same process.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // It names a socket that takes every connection and closes it unanswered.
    auto socket = temp.path() / "held.sock";
    std::optional<UnansweringInstance> instance(socket);
    // The path lies outside the launch's own socket folder, so only the lock file leads to it.
    std::string line = socket.string() + "\n";
    ASSERT_EQ(::write(lock, line.data(), line.size()), static_cast<ssize_t>(line.size()));

    auto claim = platform::claim_instance(folders_in(temp.path()), { { "/bin/trovane" }, "/" }, nullptr);
    instance.reset();
    ::close(lock);
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_EQ(claim->role, platform::InstanceRole::Unanswered);
    EXPECT_FALSE(claim->server);
    EXPECT_NE(claim->failure.find("instance.lock"), std::string::npos) << claim->failure;
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "instance" / "instance.sock"));
}
