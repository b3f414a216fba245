#include "../shell/test_folders.h"
#include "platform/single_instance.h"

#include <atomic>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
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
    platform::SecondLaunchHandler handler()
    {
        return [this](InstanceMessage message) {
            std::lock_guard guard(m_lock);
            m_promises[m_count++].set_value(std::move(message));
        };
    }
    InstanceMessage get(size_t index) { return m_futures[index].get(); }

private:
    std::mutex m_lock;
    size_t m_count = 0;
    std::promise<InstanceMessage> m_promises[4];
    std::future<InstanceMessage> m_futures[4]
        = { m_promises[0].get_future(), m_promises[1].get_future(), m_promises[2].get_future(), m_promises[3].get_future() };
};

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
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(how == Raw::Bind ? ::bind(fd, generic, sizeof(address)) : ::connect(fd, generic, sizeof(address)), 0);
    return fd;
}

} // namespace

TEST(InstanceMessage, round_trips_and_refuses_what_is_not_one)
{
    InstanceMessage message { { "/usr/bin/trovane", "qv-trovane://x?claim=1", "ñ" }, "/home/u" };
    EXPECT_EQ(platform::decode_instance_message(platform::encode_instance_message(message)), message);

    InstanceMessage bad_bytes { { "/bin/t",
                                    std::string("a\xff"
                                                "b") },
        "/" };
    auto decoded = platform::decode_instance_message(platform::encode_instance_message(bad_bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->args[1],
        "a\xEF\xBF\xBD"
        "b");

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
    auto first = platform::claim_instance(folder, { { "/bin/trovane" }, "/" }, received.handler());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->server);
    EXPECT_EQ(instance_file_mode(folder), 0700u);
    EXPECT_EQ(instance_file_mode(first->server->socket_path()), 0600u);

    InstanceMessage launch { { "/bin/trovane", "qv-trovane://open" }, "/tmp" };
    auto second = platform::claim_instance(folder, launch, [](InstanceMessage) { ADD_FAILURE() << "the second launch serves nothing"; });
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role, platform::InstanceRole::HandedOver);
    EXPECT_FALSE(second->server);
    EXPECT_EQ(received.get(0), launch);
}

TEST(SingleInstance, a_bad_peer_does_not_stop_the_server)
{
    shell_test::TempFolder temp;
    Received received;
    auto first = platform::claim_instance(temp.path() / "i", { { "/bin/trovane" }, "/" }, received.handler());
    ASSERT_TRUE(first && first->server);

    int fd = raw_socket(first->server->socket_path(), Raw::Connect);
    ASSERT_EQ(::write(fd, "not json", 8), 8);
    ::shutdown(fd, SHUT_WR);
    char answer[4];
    EXPECT_EQ(::read(fd, answer, sizeof(answer)), 0) << "garbage gets no acknowledgement";
    ::close(fd);

    InstanceMessage launch { { "/bin/trovane" }, "/" };
    auto second = platform::claim_instance(temp.path() / "i", launch, nullptr);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->server);
    EXPECT_EQ(received.get(0), launch);
}

TEST(SingleInstance, quiet_connections_hold_up_no_later_launch)
{
    shell_test::TempFolder temp;
    Received received;
    auto first = platform::claim_instance(temp.path() / "i", { { "/bin/trovane" }, "/" }, received.handler());
    ASSERT_TRUE(first && first->server);
    // Peers that connect and never write, each more than a launch's whole wait
    // if the server read them one after the other.
    std::vector<int> quiet;
    for (int index = 0; index < 3; ++index)
        quiet.push_back(raw_socket(first->server->socket_path(), Raw::Connect));

    InstanceMessage launch { { "/bin/trovane", "qv-trovane://open" }, "/" };
    auto second = platform::claim_instance(temp.path() / "i", launch, nullptr);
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
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // A live instance that takes every connection and closes it unanswered.
    int listener = raw_socket(folder / "instance.sock", Raw::Bind);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::atomic<bool> done { false };
    std::thread closer([&] {
        while (!done) {
            pollfd watched { listener, POLLIN, 0 };
            if (::poll(&watched, 1, 50) > 0)
                ::close(::accept(listener, nullptr, nullptr));
        }
    });

    auto claim = platform::claim_instance(folder, { { "/bin/trovane" }, "/" }, nullptr);
    done = true;
    closer.join();
    ::close(listener);
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_EQ(claim->role, platform::InstanceRole::Unanswered);
    EXPECT_FALSE(claim->server);
    EXPECT_TRUE(claim->failure.starts_with("la instancia que ya corre no")) << claim->failure;
    EXPECT_TRUE(std::filesystem::exists(folder / "instance.sock")) << "the live instance's socket stays";
}

TEST(SingleInstance, a_stale_socket_is_taken_over)
{
    shell_test::TempFolder temp;
    auto folder = temp.path() / "instance";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // What a crashed instance leaves: the socket file with nobody listening.
    ::close(raw_socket(folder / "instance.sock", Raw::Bind));

    auto claim = platform::claim_instance(folder, { { "/bin/trovane" }, "/" }, nullptr);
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
        auto claim = platform::claim_instance(folder, { { "/bin/trovane" }, "/" }, nullptr);
        ASSERT_TRUE(claim && claim->server);
        socket = claim->server->socket_path();
    }
    EXPECT_FALSE(std::filesystem::exists(socket));
    auto again = platform::claim_instance(folder, { { "/bin/trovane" }, "/" }, nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->server);
}

TEST(SingleInstance, refuses_a_folder_that_is_a_link)
{
    shell_test::TempFolder temp;
    std::filesystem::create_directories(temp.path() / "elsewhere");
    std::filesystem::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "instance");
    auto claim = platform::claim_instance(temp.path() / "instance", { { "/bin/trovane" }, "/" }, nullptr);
    ASSERT_FALSE(claim);
    EXPECT_NE(claim.error().find("no es una carpeta"), std::string::npos) << claim.error();
}

TEST(SingleInstance, folder_is_the_runtime_folder_when_there_is_one)
{
    shell_test::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(platform::instance_folder("com.q.t"), std::filesystem::path("/run/user/1000/com.q.t"));
    shell_test::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
    shell_test::ScopedEnv local("LOCALAPPDATA", "/tmp/local");
    EXPECT_EQ(platform::instance_folder("com.q.t"), std::filesystem::path("/tmp/local/com.q.t"));
}
