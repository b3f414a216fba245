#include "../support/free_port.h"
#include "lan/lan.h"
#include "lan/lan_placement.h"
#include "lan/lan_protocol.h"
#include "lan/lan_receiver.h"
#include "lan/lan_sender.h"
#include "lan/lan_service.h"
#include "lan/lan_transfers.h"
#include "platform/net_sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using lan::Json;

// The service on a free port of the loopback, announcing to the loopback
// only, with its events collected.
class LanService : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_port = test_support::port_free_for_udp_and_tcp();
        ASSERT_NE(m_port, 0);
        auto environment = std::make_shared<lan::LanEnvironment>();
        environment->port = m_port;
        environment->broadcast_address = 0x7f000001;
        environment->downloads_dir
            = []() -> tl::expected<std::filesystem::path, std::string> { return tl::unexpected(std::string("none")); };
        environment->emit = [heard = m_heard](const std::string& event, const Json& payload) {
            std::lock_guard guard(heard->lock);
            heard->events.emplace_back(event, payload);
            heard->changed.notify_all();
        };
        m_environment = environment;
    }
    void TearDown() override { lan::lan_end(*m_state); }

    // A connection to the service from the loopback address `source` that sends nothing.
    int quiet_connection(uint32_t source)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(source);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(m_port);
        remote.sin_addr.s_addr = htonl(0x7f000001);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
        return fd;
    }

    Json wait_for(const std::string& event)
    {
        std::unique_lock guard(m_heard->lock);
        for (;;) {
            for (const auto& [name, payload] : m_heard->events) {
                if (name == event)
                    return payload;
            }
            m_heard->changed.wait(guard);
        }
    }

    std::shared_ptr<lan::LanState> m_state = std::make_shared<lan::LanState>();
    uint16_t m_port = 0;
    std::shared_ptr<const lan::LanEnvironment> m_environment;
    struct Heard {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<std::string, Json>> events;
    };
    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
};

// The hint reads the error Linux gives a held port and names the `ss` listing
// of the protocol whose port is held.
// The port stays the test's from the moment it is chosen: a TCP socket
// bound to it (with SO_REUSEADDR, not listening) keeps every other program's
// TCP sockets off it without keeping the service's listener out, and each
// protocol's holder is let go only for the start that needs it free.
TEST_F(LanService, a_held_port_fails_the_start_and_a_later_start_tries_again)
{
    std::optional<platform::UdpSocket> udp_holder;
    int tcp_reserve = -1;
    for (int attempt = 0; attempt < 50 && tcp_reserve < 0; ++attempt) {
        auto bound = platform::UdpSocket::bind(platform::ipv4_address(0, 0));
        ASSERT_TRUE(bound);
        int reserve = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(reserve, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in any {};
        any.sin_family = AF_INET;
        any.sin_port = htons(bound->local_port());
        if (::bind(reserve, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
            udp_holder.emplace(std::move(*bound));
            tcp_reserve = reserve;
        } else {
            ::close(reserve);
        }
    }
    ASSERT_GE(tcp_reserve, 0);
    uint16_t port = udp_holder->local_port();
    auto environment = std::make_shared<lan::LanEnvironment>(*m_environment);
    environment->port = port;
    m_state->start_wanted = true;
    for (const auto& [protocol, listing] : { std::pair { "UDP", "ss -lunp" }, std::pair { "TCP", "ss -ltnp" } }) {
        SCOPED_TRACE(protocol);
        std::optional<platform::TcpListener> tcp_holder;
        if (std::string_view(protocol) == "TCP") {
            auto bound = platform::TcpListener::bind(platform::ipv4_address(0, port));
            ASSERT_TRUE(bound) << bound.error();
            tcp_holder.emplace(std::move(*bound));
            udp_holder.reset();
        }
        auto started = lan::lan_start_listeners(*m_state, environment, "Equipo", "");
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().starts_with(fmt::format("no se pudo abrir el puerto {} {}: ", protocol, port))) << started.error();
        EXPECT_TRUE(started.error().ends_with(fmt::format(" — si dice que la dirección ya está en uso (Address already in use), otro "
                                                          "programa tiene el puerto: comprobalo con `{} sport = :{}`",
            listing, port)))
            << started.error();
        EXPECT_FALSE(m_state->running.load());
    }
    auto again = lan::lan_start_listeners(*m_state, environment, "Equipo", "");
    EXPECT_TRUE(again) << again.error();
    EXPECT_TRUE(m_state->running.load());
    lan::lan_end(*m_state);
    ::close(tcp_reserve);
}

TEST_F(LanService, a_start_that_a_stop_overtook_binds_nothing_and_a_second_start_changes_nothing)
{
    m_state->start_wanted = false;
    EXPECT_TRUE(lan::lan_start_listeners(*m_state, m_environment, "Equipo", ""));
    EXPECT_FALSE(m_state->running.load());
    EXPECT_EQ(m_state->generation->load(), 0u);
    m_state->start_wanted = true;
    ASSERT_TRUE(lan::lan_start_listeners(*m_state, m_environment, "Equipo", ""));
    uint64_t generation = m_state->generation->load();
    EXPECT_TRUE(lan::lan_start_listeners(*m_state, m_environment, "Otro", ""));
    EXPECT_EQ(m_state->generation->load(), generation);
    lan::lan_stop(*m_state);
    EXPECT_FALSE(m_state->running.load());
    EXPECT_FALSE(m_state->start_wanted.load());
    EXPECT_EQ(m_state->generation->load(), generation + 1);
}

// Eight connections from one host that never send their opening: another
// host's send still gets through at once, and the quiet ones are let go
// after the opening's short deadline, not the exchange's 20 s time-out.
TEST_F(LanService, quiet_connections_of_one_host_shut_out_no_one)
{
    m_state->start_wanted = true;
    ASSERT_TRUE(lan::lan_start_listeners(*m_state, m_environment, "Equipo", ""));
    std::vector<int> quiet;
    for (uint32_t index = 0; index < lan::MAX_CONNECTIONS; ++index)
        quiet.push_back(quiet_connection(0x7f000002));

    lan::LanSendRequest request { "text", "Oficina", "127.0.0.1", m_port, std::nullopt, "hola", std::nullopt };
    auto sent = lan::lan_send_payload(request);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(wait_for("lan-incoming")["text"], "hola");

    for (int fd : quiet) {
        pollfd watched { fd, POLLIN, 0 };
        ASSERT_EQ(::poll(&watched, 1, lan::IO_TIMEOUT_MS / 2), 1) << "still held";
        char byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed without a byte";
        ::close(fd);
    }
}

// What the accept loop's places let in: a connection holds an opening place
// until its proof, and only then one of the eight.
TEST(LanConnectionSlots, openings_hold_none_of_the_eight_places_and_a_newcomer_evicts_the_busiest_hosts_oldest)
{
    lan::ConnectionSlots slots;
    auto host = [](uint32_t index) { return fmt::format("10.0.0.{}", index); };
    // Eight hosts fill every opening place, four each.
    std::vector<lan::ConnectionSlots::Place> openings;
    for (uint32_t index = 0; index < lan::MAX_OPENINGS; ++index) {
        auto place = slots.take(host(index / lan::MAX_CONNECTIONS_PER_HOST));
        ASSERT_TRUE(place) << index;
        openings.push_back(*place);
    }
    EXPECT_FALSE(slots.take(host(0))) << "a fifth place for one host";

    // A newcomer takes the oldest opening of the first of the busiest hosts.
    auto newcomer = slots.take(host(100));
    ASSERT_TRUE(newcomer);
    EXPECT_TRUE(openings[0].evicted.stop_requested());
    for (size_t index = 1; index < openings.size(); ++index)
        EXPECT_FALSE(openings[index].evicted.stop_requested()) << index;
    EXPECT_FALSE(slots.prove(openings[0].id)) << "an evicted connection passed its proof";
    slots.give_back(openings[0].id);

    // Host 0 now holds three to the others' four: taking one back would only
    // evict another host's in turn.
    EXPECT_FALSE(slots.take(host(0)));
    // The newcomer's host evicts again while it holds fewer than the busiest less one.
    auto second = slots.take(host(100));
    ASSERT_TRUE(second);
    EXPECT_TRUE(openings[4].evicted.stop_requested());
    EXPECT_FALSE(newcomer->evicted.stop_requested());

    // Past the proof a connection leaves the openings: the newcomers' host
    // proves both, and its next connection finds an opening place without evicting.
    EXPECT_TRUE(slots.prove(newcomer->id));
    EXPECT_TRUE(slots.prove(second->id));
    auto third = slots.take(host(100));
    ASSERT_TRUE(third);
    for (size_t index = 5; index < openings.size(); ++index)
        EXPECT_FALSE(openings[index].evicted.stop_requested()) << index;
}

TEST(LanConnectionSlots, eight_proven_connections_close_a_ninth_at_once_until_one_ends)
{
    lan::ConnectionSlots slots;
    std::vector<uint64_t> proven;
    for (uint32_t index = 0; index < lan::MAX_CONNECTIONS; ++index) {
        auto place = slots.take(fmt::format("10.0.1.{}", index / 2));
        ASSERT_TRUE(place);
        ASSERT_TRUE(slots.prove(place->id));
        proven.push_back(place->id);
    }
    EXPECT_FALSE(slots.take("10.0.1.99"));
    slots.give_back(proven[3]);
    auto next = slots.take("10.0.1.99");
    ASSERT_TRUE(next);
    // Openings taken while the eight were free may still find them full at their proof.
    auto late = slots.take("10.0.1.98");
    ASSERT_TRUE(late);
    EXPECT_TRUE(slots.prove(next->id));
    EXPECT_FALSE(slots.prove(late->id));
}

// Hosts without the code that keep every place they may open, and open
// again as soon as one is closed, from a machine with many addresses and
// from another with one (the second sending its opening, the rest
// nothing): a third host's texts all get through.
TEST_F(LanService, idle_peers_that_open_again_at_once_shut_out_no_one)
{
    m_state->start_wanted = true;
    ASSERT_TRUE(lan::lan_start_listeners(*m_state, m_environment, "Equipo", "ABC-DEF"));
    std::atomic<bool> done { false };
    auto hold = [&](uint32_t source, bool opening) {
        std::vector<pollfd> held;
        while (!done) {
            while (held.size() < lan::MAX_CONNECTIONS_PER_HOST) {
                int fd = quiet_connection(source);
                if (opening)
                    (void)::send(fd, "QVRN\x03", 5, MSG_NOSIGNAL);
                held.push_back({ fd, POLLIN, 0 });
            }
            if (::poll(held.data(), held.size(), 50) <= 0)
                continue;
            std::erase_if(held, [](const pollfd& each) {
                char byte = 0;
                // A challenge is read and waited past; a close opens again.
                if (each.revents == 0 || ::recv(each.fd, &byte, 1, MSG_DONTWAIT) > 0)
                    return false;
                ::close(each.fd);
                return true;
            });
        }
        for (const auto& each : held)
            ::close(each.fd);
    };
    std::vector<std::thread> peers;
    // Ten addresses of one machine hold more than every opening place.
    for (uint32_t address = 0x7f000010; address < 0x7f00001a; ++address)
        peers.emplace_back(hold, address, false);
    peers.emplace_back(hold, 0x7f000002, true);

    for (int index = 0; index < 16; ++index) {
        std::string text = fmt::format("texto {}", index);
        lan::LanSendRequest request { "text", "Oficina", "127.0.0.1", m_port, std::nullopt, text, "ABC-DEF" };
        auto sent = lan::lan_send_payload(request);
        EXPECT_TRUE(sent) << index << ": " << sent.error();
    }
    done = true;
    for (auto& peer : peers)
        peer.join();
    std::lock_guard guard(m_heard->lock);
    size_t delivered = std::count_if(m_heard->events.begin(), m_heard->events.end(),
        [](const auto& event) { return event.first == "lan-incoming" && event.second["from"] == "Oficina"; });
    EXPECT_EQ(delivered, 16u);
}

// The start-up sweep takes the program's own leftovers and none of the
// user's files, whatever they are called.
TEST_F(LanService, the_start_up_sweep_keeps_the_users_files)
{
    char pattern[] = "/tmp/trovane-lan-sweep-XXXXXX";
    std::filesystem::path downloads = ::mkdtemp(pattern);
    std::ofstream(downloads / "x.qvrn-part") << "the user's";
    auto partials = lan::lan_partials_dir(downloads);
    ASSERT_TRUE(partials) << partials.error();
    std::ofstream(*partials / "left.bin.qvrn-part") << "an earlier transfer's";
    auto environment = std::make_shared<lan::LanEnvironment>(*m_environment);
    environment->downloads_dir = [downloads]() -> tl::expected<std::filesystem::path, std::string> { return downloads; };

    m_state->start_wanted = true;
    ASSERT_TRUE(lan::lan_start_listeners(*m_state, environment, "Equipo", ""));
    // The sweep removes the emptied folder last.
    for (int turn = 0; turn < 600 && std::filesystem::exists(*partials); ++turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(*partials));
    EXPECT_TRUE(std::filesystem::exists(downloads / "x.qvrn-part"));
    std::filesystem::remove_all(downloads);
}

TEST_F(LanService, an_announcement_is_heard_and_answered_and_its_own_is_not)
{
    m_state->start_wanted = true;
    ASSERT_TRUE(lan::lan_start_listeners(*m_state, m_environment, "  ", ""));
    auto peer = platform::UdpSocket::bind(platform::ipv4_address(0x7f000001, 0));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->set_read_timeout(std::chrono::milliseconds(500)));
    std::array<unsigned char, lan::DISCOVERY_BUFFER_BYTES> buffer {};
    std::optional<std::pair<size_t, platform::SocketAddress>> answer;
    // The first hello may land before the discovery thread reads; one per 250 ms passes the sender check.
    for (int attempt = 0; attempt < 40 && !answer; ++attempt) {
        peer->send_to(lan::lan_discovery_json("hello", "77-1", "Oficina"), platform::ipv4_address(0x7f000001, m_port));
        answer = peer->receive(buffer);
    }
    ASSERT_TRUE(answer);
    Json hi = Json::parse(std::string(reinterpret_cast<const char*>(buffer.data()), answer->first));
    EXPECT_EQ(hi["t"], "hi");
    EXPECT_EQ(hi["name"], "Equipo");
    Json heard = wait_for("lan-peer");
    EXPECT_EQ(heard["id"], "77-1");
    EXPECT_EQ(heard["name"], "Oficina");
    EXPECT_EQ(heard["host"], "127.0.0.1");
    std::lock_guard guard(m_heard->lock);
    for (const auto& [name, payload] : m_heard->events)
        EXPECT_NE(payload.value("name", ""), "Equipo") << "its own announcement was reported";
}

// The exit's stop wakes and joins every LAN thread, whatever it waits for
// on its peer: the listeners, an incoming file waiting for its verdict or
// half received, and an outgoing file the receiver stopped reading. Each
// transfer ends with its "lan-done" and leaves no partial file, and no
// thread is left to run on into the process's exit.
TEST_F(LanService, the_exits_stop_ends_and_joins_every_lan_thread)
{
    for (bool accepted : { false, true }) {
        SCOPED_TRACE(accepted ? "half the file received" : "waiting for the verdict");
        lan::lan_reset_transfers_for_tests();
        char pattern[] = "/tmp/trovane-lan-end-XXXXXX";
        std::filesystem::path downloads = ::mkdtemp(pattern);
        auto heard = std::make_shared<Heard>();
        auto environment = std::make_shared<lan::LanEnvironment>(*m_environment);
        environment->downloads_dir = [downloads]() -> tl::expected<std::filesystem::path, std::string> { return downloads; };
        environment->emit = [heard](const std::string& event, const Json& payload) {
            std::lock_guard guard(heard->lock);
            heard->events.emplace_back(event, payload);
            heard->changed.notify_all();
        };
        auto wait = [&](const std::string& event, const std::string& id) {
            std::unique_lock guard(heard->lock);
            for (;;) {
                for (const auto& [name, payload] : heard->events) {
                    if (name == event && (id.empty() || payload["id"] == id))
                        return payload;
                }
                heard->changed.wait(guard);
            }
        };
        m_state->start_wanted = true;
        ASSERT_TRUE(lan::lan_start_listeners(*m_state, environment, "Equipo", ""));

        // Incoming: a peer offers 4 MiB and, once accepted, sends the first one.
        constexpr uint64_t OFFERED = 4 << 20;
        auto incoming = platform::TcpStream::connect(platform::ipv4_address(0x7f000001, m_port), std::chrono::seconds(8));
        ASSERT_TRUE(incoming) << incoming.error();
        ASSERT_TRUE(incoming->set_read_timeout(std::chrono::seconds(20)));
        ASSERT_TRUE(lan::lan_client_handshake(*incoming, ""));
        ASSERT_TRUE(lan::lan_write_header(*incoming, lan::file_header("f.bin", "Oficina", std::string(64, '0'), OFFERED)));
        std::string offer = wait("lan-incoming", "")["id"];
        if (accepted) {
            lan::lan_accept_file(offer, true);
            std::array<unsigned char, 1> verdict {};
            ASSERT_TRUE(incoming->read_exact(verdict));
            ASSERT_EQ(verdict[0], lan::STATUS_YES);
            ASSERT_TRUE(incoming->write_all(std::string(OFFERED / 4, 'x')));
        }

        // Outgoing: a receiver that says yes to the file and then reads nothing.
        int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7f000001);
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ASSERT_EQ(::listen(listening, 1), 0);
        socklen_t length = sizeof local;
        ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&local), &length), 0);
        std::filesystem::path sent = downloads.string() + "-sent.bin";
        std::ofstream(sent, std::ios::binary) << std::string(OFFERED, 'y');
        lan::LanSendFileRequest request { "Oficina", "127.0.0.1", ntohs(local.sin_port), sent.string(), std::nullopt };
        auto outgoing_id = lan::lan_send_file_start(environment, request);
        ASSERT_TRUE(outgoing_id) << outgoing_id.error();
        platform::TcpStream outgoing { platform::FileDescriptor(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC)) };
        ::close(listening);
        ASSERT_TRUE(outgoing);
        std::array<unsigned char, 5> opening {};
        ASSERT_TRUE(outgoing.read_exact(opening));
        ASSERT_TRUE(outgoing.write_all(std::string(lan::CHALLENGE_BYTES, 'c')));
        std::array<unsigned char, lan::PROOF_BYTES> proof {};
        ASSERT_TRUE(outgoing.read_exact(proof));
        ASSERT_TRUE(outgoing.write_byte(lan::STATUS_YES));
        std::array<unsigned char, 4> header_length {};
        ASSERT_TRUE(outgoing.read_exact(header_length));
        std::string header((size_t(header_length[2]) << 8) | header_length[3], '\0');
        ASSERT_TRUE(outgoing.read_exact(std::span(reinterpret_cast<unsigned char*>(header.data()), header.size())));
        ASSERT_TRUE(outgoing.write_byte(lan::STATUS_YES));

        lan::lan_end(*m_state);
        EXPECT_EQ(environment.use_count(), 1) << "a LAN thread still holds the environment";
        EXPECT_TRUE(wait("lan-done", offer).contains("error"));
        EXPECT_EQ(wait("lan-done", *outgoing_id)["error"], "cancelled");
        EXPECT_EQ(lan::lan_transfers(), Json::array());
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(downloads))
            left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
        std::filesystem::remove(sent);
        std::filesystem::remove_all(downloads);
    }
}

} // namespace
