/*
 * Runs both ends of the LAN exchange in one process, over real loopback connections, and checks
 * what each side reports. The fixture listens on a free port and hands each connection to a thread
 * that runs the receiver's handler, while the tests send through the public send functions or
 * write raw bytes to a socket. Each end has its own environment, whose callbacks put events into a
 * recorder of its own; tests wait on these recorders instead of sleeping. The transfer table, the
 * single incoming place and the cool-down are shared by the whole process, so they are reset
 * around each test.
 */
#include "lan/lan_protocol.h"
#include "lan/lan_receiver.h"
#include "lan/lan_sender.h"
#include "lan/lan_transfers.h"
#include "platform/digests.h"
#include "platform/minisign.h"
#include "platform/net_sockets.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using lan::Json;

// Records every event the LAN code emits and lets a test wait for one.
class LanEventRecorder {
public:
    void add(const std::string& event, const Json& payload)
    {
        // Events come in from connection and sender threads while the test thread waits, so the
        // list is touched only under the lock.
        std::lock_guard guard(m_lock);
        m_events.emplace_back(event, payload);
        m_changed.notify_all();
    }
    // The first event of that name after `skip` earlier ones; waits for it.
    Json wait(const std::string& event, size_t skip = 0)
    {
        std::unique_lock guard(m_lock);
        // The whole list is scanned before each sleep, so an event that arrived before the call is
        // found as well. Events are not removed, and the same one can be asked for again.
        for (;;) {
            size_t seen = 0;
            for (const auto& [name, payload] : m_events) {
                // `seen` grows only on a matching name. With `skip` 1 the first match compares 0
                // with 1 and is passed over; the second compares 1 with 1 and is returned.
                if (name == event && seen++ == skip)
                    return payload;
            }
            // Gives up the lock while asleep, so that add() can get in, and holds it again for the
            // next scan.
            m_changed.wait(guard);
        }
    }
    size_t count(const std::string& event)
    {
        std::lock_guard guard(m_lock);
        return static_cast<size_t>(
            std::count_if(m_events.begin(), m_events.end(), [&](const auto& entry) { return entry.first == event; }));
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Json>> m_events;
};

std::string lan_sha256_hex(const std::string& bytes)
{
    auto digest = platform::Digest::start(platform::DigestKind::Sha256).value();
    digest.update(bytes.data(), bytes.size());
    std::string hex;
    // Two digits for each byte, with a leading zero where needed: the byte 10 becomes "0a".
    for (uint8_t byte : digest.finish())
        hex += fmt::format("{:02x}", byte);
    return hex;
}

// A receiver on an ephemeral loopback port: each accepted connection is
// handled on a thread of its own, as the accept loop does.
class LanExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        lan::lan_reset_transfers_for_tests();
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char pattern[] = "/tmp/trovane-lan-exchange-XXXXXX";
        m_downloads = ::mkdtemp(pattern);
        auto environment = std::make_shared<lan::LanEnvironment>();
        // The callbacks capture the fixture, so the threads using them must end before it does;
        // TearDown joins the connection threads for this reason.
        environment->emit = [this](const std::string& event, const Json& payload) { m_receiver.add(event, payload); };
        environment->downloads_dir = [this]() -> tl::expected<fs::path, std::string> { return m_downloads; };
        // No alert is shown here. Recording the offer's id lets a test wait until the receiver is
        // about to ask for a verdict.
        environment->raise_offer_alert = [this](const lan::IncomingFileInfo& offer) { m_receiver.add("alert-raised", offer.id); };
        environment->dismiss_offer_alert = [this](const std::string& id, const std::string& reason) {
            m_receiver.add("alert-dismissed", Json { { "id", id }, { "reason", reason } });
        };
        m_receiver_environment = environment;
        // A second environment keeps the sender's events apart from the receiver's, as both ends
        // emit names such as "lan-done".
        auto sender = std::make_shared<lan::LanEnvironment>();
        sender->emit = [this](const std::string& event, const Json& payload) { m_sender.add(event, payload); };
        m_sender_environment = sender;
    }
    void TearDown() override
    {
        // The order matters: the flag ends the accept loop, and only the acceptor adds connection
        // threads, so once it is joined the list no longer changes and can be walked without the
        // lock. The folder goes last, when no handler can still write to it.
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (auto& thread : m_connections)
            thread.join();
        m_connections.clear();
        fs::remove_all(m_downloads);
        lan::lan_reset_transfers_for_tests();
    }

    // Connections are handled with the code in force when they arrive.
    void set_code(std::string code)
    {
        std::lock_guard guard(m_connections_lock);
        m_code = std::move(code);
    }

    uint16_t listen(std::string code)
    {
        set_code(std::move(code));
        // Port 0 lets the system pick a free port, and 0x7f000001 is 127.0.0.1.
        auto listener = platform::TcpListener::bind(platform::ipv4_address(0x7f000001, 0));
        EXPECT_TRUE(listener);
        // Read before the listener is moved into the acceptor thread.
        uint16_t port = listener->local_port();
        m_acceptor = std::thread([this, listener = std::move(*listener)]() mutable {
            while (!m_stop) {
                auto accepted = listener.accept();
                if (!accepted) {
                    // With no connection waiting, accept() comes back empty; the short pause keeps
                    // the loop from spinning and still lets it notice `m_stop` soon.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                // Covers both the thread list and `m_code`. The code is copied into the new
                // thread, so a later set_code() does not change a connection already being
                // handled.
                std::lock_guard guard(m_connections_lock);
                m_connections.emplace_back([this, stream = std::move(accepted->first), code = m_code]() mutable {
                    auto handled = lan::handle_lan_connection(stream, "127.0.0.1", *m_receiver_environment, code, [] { return true; });
                    // Recorded after the handler has returned, so waiting for "handled" also means
                    // that the receiver is done with that connection.
                    m_receiver.add("handled", handled ? Json("ok") : Json(handled.error()));
                });
            }
        });
        return port;
    }

    fs::path write_file(const std::string& name, const std::string& bytes)
    {
        // Placed beside the downloads folder, not inside it, so downloads_listing() shows only
        // what was received. For a folder /tmp/x and the name a.txt this gives /tmp/x-a.txt.
        fs::path path = m_downloads.parent_path() / (m_downloads.filename().string() + "-" + name);
        std::ofstream(path, std::ios::binary) << bytes;
        m_written.push_back(path);
        return path;
    }

    std::string send_file(uint16_t port, const fs::path& path, const std::string& code = "")
    {
        lan::LanSendFileRequest request { "Oficina", "127.0.0.1", port, path.string(), code };
        // Returns the transfer's id without waiting for the outcome, which reaches `m_sender` as
        // events.
        auto id = lan::lan_send_file_start(m_sender_environment, request);
        EXPECT_TRUE(id) << (id ? "" : id.error());
        return id ? *id : std::string();
    }

    std::vector<std::string> downloads_listing()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_downloads))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    LanEventRecorder m_receiver;
    LanEventRecorder m_sender;
    fs::path m_downloads;
    std::vector<fs::path> m_written;
    std::shared_ptr<lan::LanEnvironment> m_receiver_environment;
    std::shared_ptr<lan::LanEnvironment> m_sender_environment;
    std::atomic<bool> m_stop { false };
    std::thread m_acceptor;
    std::mutex m_connections_lock;
    std::vector<std::thread> m_connections;
    std::string m_code;

public:
    ~LanExchange() override
    {
        // The sources lie outside the downloads folder, so the remove_all in TearDown does not
        // reach them.
        for (const auto& path : m_written)
            fs::remove(path);
    }
};

TEST_F(LanExchange, texts_arrive_only_with_the_receivers_code)
{
    struct Case {
        std::string sender_code;
        std::string receiver_code;
        std::optional<std::string> error;
    };
    // One listener serves all the rows; set_code() changes what it asks for between them.
    uint16_t port = listen("");
    size_t round = 0;
    // Counted apart from `round`, because a refused text adds a "handled" event but no
    // "lan-incoming".
    size_t delivered = 0;
    for (const Case& each : std::vector<Case> { { "", "", std::nullopt }, { "ABC-DEF", "", std::nullopt },
             { " ABC-DEF ", "ABC-DEF", std::nullopt }, { "XYZ-XYZ", "ABC-DEF", "bad_code" } }) {
        SCOPED_TRACE(each.sender_code + "|" + each.receiver_code);
        // Must come before the send, since the code is read when the connection is accepted.
        set_code(each.receiver_code);
        lan::LanSendRequest request { "text", "Oficina", "127.0.0.1", port, std::nullopt, " hola ", each.sender_code };
        auto sent = lan::lan_send_payload(request);
        Json handled = m_receiver.wait("handled", round++);
        if (each.error) {
            ASSERT_FALSE(sent);
            EXPECT_EQ(sent.error(), *each.error);
            // Both ends name the same reason, the sender through its return value and the receiver
            // through the handler's result.
            EXPECT_EQ(handled, "bad_code");
            continue;
        }
        ASSERT_TRUE(sent) << sent.error();
        Json incoming = m_receiver.wait("lan-incoming", delivered++);
        // The code is trimmed but the text is not: " hola " keeps both spaces and so counts 6
        // bytes.
        EXPECT_EQ(
            incoming, (Json { { "kind", "text" }, { "from", "Oficina" }, { "host", "127.0.0.1" }, { "text", " hola " }, { "size", 6 } }));
    }
}

// A raw sender scripts each connection and reads what comes back after the
// challenge until the receiver closes.
TEST_F(LanExchange, the_receiver_refuses_by_the_table)
{
    struct Case {
        const char* name;
        std::string opening;
        std::string code;
        std::optional<std::string> header; // none: nothing after the proof
        uint32_t length = 0; // used when header is empty
        std::string payload;
        // What the receiver writes after the challenge: 1 or 0 for the proof and then, if it got
        // that far, 0 for a refused header or payload.
        std::string answers;
        std::string outcome;
    };
    // The rows go ever deeper into the exchange: opening, proof, header length, header fields,
    // payload. 26214401 is one byte more than 25600 KB. A missing size and a size of 0 get the
    // same message as one that is too large. Strings with a zero byte pass their length
    // explicitly, as the text would otherwise end there.
    std::vector<Case> cases {
        { "magic", "QVRX\x03", "", std::nullopt, 0, "", "", "unknown_conn" },
        { "version", std::string("QVRN\x02", 5), "", std::nullopt, 0, "", "", "proto_mismatch: v3" },
        { "wrong code", std::string("QVRN\x03", 5), "ABC", std::nullopt, 0, "", std::string(1, '\0'), "bad_code" },
        { "length 0", std::string("QVRN\x03", 5), "", "", 0, "", "\x01", "bad_header" },
        { "length 8193", std::string("QVRN\x03", 5), "", "", 8193, "", "\x01", "bad_header" },
        { "text without size", std::string("QVRN\x03", 5), "", R"({"kind":"text"})", 0, "", std::string("\x01\0", 2), "too_big: 256 KB" },
        { "text not UTF-8", std::string("QVRN\x03", 5), "", R"({"kind":"text","size":2})", 0, "\xff\xfe", std::string("\x01\0", 2),
            "not_utf8" },
        { "image too big", std::string("QVRN\x03", 5), "", R"({"kind":"photo","size":26214401})", 0, "", std::string("\x01\0", 2),
            "too_big: 25600 KB" },
        { "file of 0 bytes", std::string("QVRN\x03", 5), "", R"({"kind":"file","size":0})", 0, "", std::string("\x01\0", 2),
            "too_big: 4 GB" },
        { "file without sha256", std::string("QVRN\x03", 5), "", R"({"kind":"file","size":5,"sha256":"abc"})", 0, "",
            std::string("\x01\0", 2), "bad_hash" },
    };
    uint16_t port = listen("");
    size_t round = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        set_code(each.code);
        auto stream = platform::TcpStream::connect(platform::ipv4_address(0x7f000001, port), std::chrono::seconds(5)).value();
        // Bounds the reads below, so that a receiver that does not close the connection cannot
        // hold up the test for good.
        ASSERT_TRUE(stream.set_read_timeout(std::chrono::seconds(20)));
        ASSERT_TRUE(stream.write_all(each.opening));
        std::string answers;
        // Only the right opening is met with a challenge. For the other rows the script goes
        // straight to reading, and expects the connection to close with no bytes sent.
        if (each.opening == std::string("QVRN\x03", 5)) {
            std::array<unsigned char, 16> challenge {};
            ASSERT_TRUE(stream.read_exact(challenge));
            // The proof is an HMAC of the challenge keyed with the sender's code, here the empty
            // one. It fits a receiver without a code and fails in the row that asks for "ABC".
            auto proof = lan::hmac_sha256("", std::string_view(reinterpret_cast<const char*>(challenge.data()), 16)).value();
            ASSERT_TRUE(stream.write_all(std::span<const unsigned char>(proof)));
            if (each.header) {
                // An empty header stands for a made-up length: the row with 8193 sends these four
                // bytes and nothing more, so the length alone must be refused.
                uint32_t length = each.header->empty() ? each.length : static_cast<uint32_t>(each.header->size());
                // Four bytes, highest first: 8193 is 0x2001 and goes out as 00 00 20 01.
                std::string head { static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xff),
                    static_cast<char>((length >> 8) & 0xff), static_cast<char>(length & 0xff) };
                (void)stream.write_all(head + *each.header + each.payload);
            }
        }
        std::array<unsigned char, 64> buffer {};
        for (;;) {
            // Collects answers until the receiver closes, so a byte too many fails the comparison
            // just as a missing one does.
            auto got = stream.read_some(buffer);
            if (!got || *got == 0)
                break;
            answers.append(reinterpret_cast<const char*>(buffer.data()), *got);
        }
        EXPECT_EQ(answers, each.answers);
        EXPECT_EQ(m_receiver.wait("handled", round++), each.outcome);
    }
    Json header_error = Json("");
    {
        auto stream = platform::TcpStream::connect(platform::ipv4_address(0x7f000001, port), std::chrono::seconds(5)).value();
        ASSERT_TRUE(stream.write_all(std::string("QVRN\x03", 5)));
        std::array<unsigned char, 16> challenge {};
        ASSERT_TRUE(stream.read_exact(challenge));
        // The code in force is empty, and then 32 bytes of any content pass as the proof. What
        // follows is a header of length 1 holding just "{", which is not complete JSON.
        ASSERT_TRUE(stream.write_all(std::string(32, 'p') + std::string("\0\0\0\x01{", 5)));
        // Waited for while the stream is still open, so the outcome comes from the bad header and
        // not from a hang-up.
        header_error = m_receiver.wait("handled", round++);
    }
    // The parser's own words follow the prefix, so only the start is compared.
    EXPECT_TRUE(header_error.get<std::string>().starts_with("bad_header: ")) << header_error;
}

TEST_F(LanExchange, a_send_without_the_receivers_status_is_not_delivered)
{
    // A receiver that takes the whole message and closes without its status byte.
    auto listener = platform::TcpListener::bind(platform::ipv4_address(0x7f000001, 0)).value();
    uint16_t port = listener.local_port();
    std::thread peer([&] {
        std::optional<std::pair<platform::TcpStream, platform::SocketAddress>> accepted;
        // accept() comes back empty until the sender connects, so it is tried again every 2 ms.
        while (!(accepted = listener.accept()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto& stream = accepted->first;
        (void)stream.set_blocking();
        // The reads and writes follow the sender's order exactly: 5 bytes of opening, a 16-byte
        // challenge back, 32 bytes of proof, a status byte back, the header's length, the header,
        // the payload. A step out of place would leave both sides waiting for each other.
        std::array<unsigned char, 5> opening {};
        (void)stream.read_exact(opening);
        // Its content does not matter, because this peer reads the proof without checking it.
        std::array<unsigned char, 16> challenge {};
        (void)stream.write_all(std::span<const unsigned char>(challenge));
        std::array<unsigned char, 32> proof {};
        (void)stream.read_exact(proof);
        (void)stream.write_byte(1);
        std::array<unsigned char, 4> length {};
        (void)stream.read_exact(length);
        // Takes the lowest of the four length bytes, which is enough for a header shorter than 256
        // bytes.
        std::string header(length[3], '\0');
        (void)stream.read_exact(std::span(reinterpret_cast<unsigned char*>(header.data()), header.size()));
        // The two bytes of "hi". When the lambda ends, `accepted` is destroyed and the connection
        // closes at the point where the sender expects its status.
        std::array<unsigned char, 2> payload {};
        (void)stream.read_exact(payload);
    });
    lan::LanSendRequest request { "text", "Oficina", "127.0.0.1", port, std::nullopt, "hi", std::nullopt };
    auto sent = lan::lan_send_payload(request);
    // Joined before the assertions: a fatal one returns from the test, and destroying a thread
    // that is still joinable ends the program.
    peer.join();
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().starts_with("conn_lost")) << sent.error();
}

TEST_F(LanExchange, sends_refuse_what_cannot_be_delivered_before_connecting)
{
    struct Case {
        std::string kind;
        std::string host;
        std::string payload;
        std::string error;
    };
    // No listener runs here, so each error has to come from the checks made beforehand. 262'145 is
    // one byte above 256 KB. Kinds are compared with their case, so "Text" is refused. Host names
    // and IPv6 addresses are both refused, and the error shows the default port 24738. In the
    // image row the space in "hello world", character 32 at offset 5, stops the base64 decoding.
    for (const Case& each : std::vector<Case> {
             { "text", "127.0.0.1", "", "empty_text" },
             { "text", "127.0.0.1", std::string(262'145, 'a'), "too_big: 256 KB" },
             { "Text", "127.0.0.1", "a", "bad_kind: Text" },
             { "", "127.0.0.1", "a", "bad_kind" },
             { "text", "equipo-oficina", "a", "bad_address: equipo-oficina:24738" },
             { "text", "[::1]", "a", "bad_address: [::1]:24738" },
             { "text", "::1", "a", "bad_address: ::1:24738" },
             { "image", "127.0.0.1", "data:text/plain,hello world", "data URL inválido: Invalid symbol 32, offset 5." },
         }) {
        SCOPED_TRACE(each.kind + " " + each.host);
        lan::LanSendRequest request { each.kind, "Oficina", each.host, std::nullopt, std::nullopt, each.payload, std::nullopt };
        auto sent = lan::lan_send_payload(request);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), each.error);
    }
}

TEST_F(LanExchange, an_accepted_file_arrives_whole_and_leaves_no_partial)
{
    uint16_t port = listen("ABC-DEF");
    std::string bytes(700'000, '\0');
    // The pattern repeats every 251 bytes, starting 0, 138, 25. That does not line up with blocks
    // whose size is a power of two, so a lost or swapped block would change the digest.
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>((index * 7919) % 251);
    auto id = send_file(port, write_file("big.bin", bytes), "ABC-DEF");
    Json offer = m_receiver.wait("lan-incoming");
    EXPECT_EQ(offer["filename"], fs::path(m_written.back()).filename().string());
    // Both ends share this process's table: the "in" entry awaits the verdict.
    Json listed = lan::lan_transfers();
    // One entry for each direction: the sender's "out" and the receiver's "in".
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& entry : listed)
        EXPECT_EQ(entry["state"], entry["dir"] == "in" ? "proposed" : "transferring");
    // The verdict goes by the id found in the offer. Until it is given the receiver keeps waiting
    // and no file is accepted.
    lan::lan_accept_file(offer["id"].get<std::string>(), true);
    Json done = m_receiver.wait("lan-done");
    ASSERT_TRUE(done.contains("path")) << done.dump();
    std::ifstream in(done["path"].get<std::string>(), std::ios::binary);
    std::string received((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(lan_sha256_hex(received), lan_sha256_hex(bytes));
    Json sent = m_sender.wait("lan-done");
    // The sender's event has neither a path nor an error; the path is reported at the receiving
    // end only.
    EXPECT_EQ(sent, (Json { { "id", id }, { "dir", "out" } }));
    // Skipping all but one picks the last progress event: with 5 recorded, `skip` is 4. Its `done`
    // must have reached the full size.
    EXPECT_EQ(m_sender.wait("lan-progress", m_sender.count("lan-progress") - 1)["done"], bytes.size());
    // A single entry means that the partial file was renamed or removed.
    EXPECT_EQ(downloads_listing().size(), 1u);
    EXPECT_EQ(m_receiver.wait("alert-dismissed")["reason"], "done");
    EXPECT_EQ(lan::lan_transfers(), Json::array());
}

TEST_F(LanExchange, a_refused_file_starts_the_cool_down_and_leaves_nothing)
{
    uint16_t port = listen("");
    send_file(port, write_file("a.txt", "hello"));
    Json offer = m_receiver.wait("lan-incoming");
    lan::lan_accept_file(offer["id"].get<std::string>(), false);
    // The two ends word the same refusal differently: "rejected" where it was decided,
    // "peer_declined" at the sender.
    EXPECT_EQ(m_receiver.wait("lan-done")["error"], "rejected");
    EXPECT_EQ(m_sender.wait("lan-done")["error"], "peer_declined");
    // A refusal is a regular end of the connection, so the handler reports no error.
    EXPECT_EQ(m_receiver.wait("handled"), "ok");
    // The next offer from the same host is declined without asking.
    send_file(port, write_file("b.txt", "again"));
    // Skips the first send's "lan-done" to get the second one's.
    EXPECT_EQ(m_sender.wait("lan-done", 1)["error"], "peer_declined");
    // Still 1: the second offer was turned down before it was announced.
    EXPECT_EQ(m_receiver.count("lan-incoming"), 1u);
    EXPECT_TRUE(downloads_listing().empty());
}

TEST_F(LanExchange, a_cancel_during_the_verdict_wait_ends_the_send_at_once)
{
    // Far longer than the test should take, so an end that arrives promptly cannot come from the
    // timeout. It is set before listen(), when no connection thread can be reading it yet.
    m_receiver_environment->verdict_wait = std::chrono::milliseconds(90'000);
    uint16_t port = listen("");
    auto id = send_file(port, write_file("c.txt", "cancel me"));
    // Makes sure that the offer is pending, so the cancel falls within the verdict wait.
    m_receiver.wait("lan-incoming");
    lan::lan_cancel(id);
    // Before the cancel shut the connection, the sender sat out the 90 s.
    EXPECT_EQ(m_sender.wait("lan-done")["error"], "cancelled");
    // The receiver sees the hang-up and gives the offer up as well.
    EXPECT_EQ(m_receiver.wait("lan-done")["error"], "conn_lost");
}

TEST_F(LanExchange, the_receiver_cancels_a_pending_offer_at_once_and_a_second_offer_is_busy)
{
    uint16_t port = listen("");
    send_file(port, write_file("d.txt", "first"));
    Json offer = m_receiver.wait("lan-incoming");
    // A second host's offer meanwhile: "busy". (Same host is the cool-down's business.)
    lan::IncomingFileInfo other { "x", "Otro", "10.0.0.9", "y", 1 };
    // Null means that the one place for an incoming offer is taken.
    EXPECT_EQ(lan::lan_claim_incoming(other), nullptr);
    // This is the receiver's id, from the offer. Cancelling on this side counts as a refusal, so
    // the sender hears "peer_declined" and not "cancelled".
    lan::lan_cancel(offer["id"].get<std::string>());
    EXPECT_EQ(m_receiver.wait("lan-verdict")["accepted"], false);
    EXPECT_EQ(m_receiver.wait("alert-dismissed")["reason"], "auto");
    EXPECT_EQ(m_receiver.wait("lan-done")["error"], "rejected");
    EXPECT_EQ(m_sender.wait("lan-done")["error"], "peer_declined");
}

TEST_F(LanExchange, a_sender_gone_during_the_verdict_wait_frees_the_place_at_once)
{
    m_receiver_environment->verdict_wait = std::chrono::milliseconds(90'000);
    uint16_t port = listen("");
    auto stream = platform::TcpStream::connect(platform::ipv4_address(0x7f000001, port), std::chrono::seconds(8));
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE(stream->set_read_timeout(std::chrono::seconds(20)));
    ASSERT_TRUE(lan::lan_client_handshake(*stream, ""));
    // Announces 10 bytes with a hash of the right length, which is enough to raise the offer; the
    // file's bytes are never sent.
    ASSERT_TRUE(lan::lan_write_header(*stream, lan::file_header("f.bin", "Oficina", std::string(64, '0'), 10)));
    // The stream may be closed only once the receiver has raised the alert, or the hang-up could
    // come before the offer.
    m_receiver.wait("alert-raised");
    stream->close();

    EXPECT_EQ(m_receiver.wait("alert-dismissed")["reason"], "auto");
    EXPECT_EQ(m_receiver.wait("lan-verdict")["accepted"], false);
    EXPECT_EQ(m_receiver.wait("lan-done")["error"], "conn_lost");
    // Here the handler does report an error, unlike after a refusal. Waiting for it also ensures
    // that the receiver has finished before the place is claimed below.
    EXPECT_EQ(m_receiver.wait("handled"), "conn_lost");
    // Not a refusal: the host is not cooling down, and the place is free.
    EXPECT_FALSE(lan::lan_host_cooling_down("127.0.0.1"));
    lan::IncomingFileInfo next { "next", "Otro", "10.0.0.9", "y", 1 };
    // The claim succeeds only if the abandoned offer has given up the place.
    EXPECT_NE(lan::lan_claim_incoming(next), nullptr);
    EXPECT_TRUE(downloads_listing().empty());
}

TEST_F(LanExchange, an_unanswered_offer_times_out_as_a_rejection)
{
    // Short enough to run out during the test, as nobody answers. The events that follow are those
    // of a refusal.
    m_receiver_environment->verdict_wait = std::chrono::milliseconds(50);
    uint16_t port = listen("");
    send_file(port, write_file("e.txt", "nobody"));
    EXPECT_EQ(m_receiver.wait("lan-verdict")["accepted"], false);
    EXPECT_EQ(m_receiver.wait("alert-dismissed")["reason"], "auto");
    EXPECT_EQ(m_receiver.wait("lan-done")["error"], "rejected");
    EXPECT_EQ(m_sender.wait("lan-done")["error"], "peer_declined");
}

TEST_F(LanExchange, only_a_sendto_alert_action_gives_a_verdict)
{
    uint16_t port = listen("");
    send_file(port, write_file("f.txt", "via alert"));
    std::string id = m_receiver.wait("lan-incoming")["id"];
    // The first two payloads each have one wrong part, the source and then the action, and must be
    // ignored. Only the third is a valid answer, so the file is accepted and a single verdict is
    // recorded.
    lan::lan_verdict_from_alert_payload(Json { { "id", id }, { "source", "updater" }, { "action", "sendto-accept" } });
    lan::lan_verdict_from_alert_payload(Json { { "id", id }, { "source", "sendto" }, { "action", "update-install" } });
    lan::lan_verdict_from_alert_payload(Json { { "id", id }, { "source", "sendto" }, { "action", "sendto-accept" } });
    Json done = m_receiver.wait("lan-done");
    EXPECT_TRUE(done.contains("path")) << done.dump();
    EXPECT_EQ(m_receiver.count("lan-verdict"), 1u);
}

TEST_F(LanExchange, images_are_decoded_within_their_limits)
{
    // A 1×1 PNG, and a PNG head that declares 9,000 × 10 pixels.
    std::string tiny
        = platform::decode_base64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
              .value();
    // Bytes 16 to 19 of a PNG hold its width, highest byte first: 0x2328 is 9000. The rest is left
    // as in `tiny`, so only the declared size makes this image unacceptable.
    std::string wide = tiny;
    wide[16] = 0;
    wide[17] = 0;
    wide[18] = 0x23;
    wide[19] = 0x28;
    struct Case {
        std::string bytes;
        std::optional<std::string> error;
    };
    uint16_t port = listen("");
    // Numbers the connections, refused ones included, while `delivered` numbers only the images
    // that arrived.
    size_t handled = 0;
    size_t delivered = 0;
    auto bytes_of = [](const char* base64) { return platform::decode_base64(base64).value(); };
    for (const Case& each : std::vector<Case> { { tiny, std::nullopt }, { wide, "peer_rejected" }, { "\xFF\xD8\xFF", "peer_rejected" },
             { "plain text", "peer_rejected" }, { bytes_of("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="), std::nullopt },
             { bytes_of("Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAATCwAAEwsAAAAAAAAAAAAAAAD/AA=="), std::nullopt },
             { bytes_of("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=="), std::nullopt } }) {
        SCOPED_TRACE(handled);
        // The name tries to leave the folder and has a character unfit for file names. What
        // arrives is "evil_.png": the directories are dropped and `?` becomes `_`. The data URL
        // says PNG for each row, whatever the bytes are.
        lan::LanSendRequest request { "image", "Oficina", "127.0.0.1", port, "../../evil?.png",
            "data:image/png;base64," + platform::encode_base64(each.bytes), std::nullopt };
        auto sent = lan::lan_send_payload(request);
        Json outcome = m_receiver.wait("handled", handled++);
        if (!each.error) {
            ASSERT_TRUE(sent) << sent.error();
            Json incoming = m_receiver.wait("lan-incoming", delivered++);
            EXPECT_EQ(incoming["filename"], "evil_.png");
            // Every accepted image reaches the page as PNG data, also when the bytes sent were of
            // another format.
            EXPECT_TRUE(incoming["dataUrl"].get<std::string>().starts_with("data:image/png;base64,iVBOR"));
            // The size is that of the bytes sent, not of the PNG data handed on.
            EXPECT_EQ(incoming["size"], each.bytes.size());
            continue;
        }
        ASSERT_FALSE(sent);
        // The sender is told only that the receiver refused; the reason stays in the receiver's
        // own result.
        EXPECT_EQ(sent.error(), *each.error);
        EXPECT_NE(outcome, "ok");
    }
    // Looks back at recorded rounds, counted from 0: round 1 is the image declared too wide, round
    // 3 the plain text.
    EXPECT_EQ(m_receiver.wait("handled", 1), "bad_image");
    EXPECT_EQ(m_receiver.wait("handled", 3), "not_image");
}

TEST_F(LanExchange, file_sends_check_the_file_and_address_first)
{
    fs::path folder = m_downloads;
    fs::path empty = write_file("empty", "");
    struct Case {
        std::string path;
        std::string host;
        std::string error_start;
    };
    // The first three rows fail on the file although their address is good. The last has a
    // readable file of one byte, so its error can only come from the address.
    for (const Case& each :
        std::vector<Case> { { "/nonexistent/x", "127.0.0.1", "file_unreadable: " }, { folder.string(), "127.0.0.1", "not_a_file" },
            { empty.string(), "127.0.0.1", "empty_file" }, { write_file("ok", "x").string(), "fe80::1", "bad_address: fe80::1:24738" } }) {
        SCOPED_TRACE(each.path);
        lan::LanSendFileRequest request { "Oficina", each.host, std::nullopt, each.path, std::nullopt };
        auto id = lan::lan_send_file_start(m_sender_environment, request);
        ASSERT_FALSE(id);
        // Only the start is compared, because "file_unreadable: " is followed by further detail.
        EXPECT_TRUE(id.error().starts_with(each.error_start)) << id.error();
    }
    // A send refused at this stage must not leave an entry in the transfer table.
    EXPECT_EQ(lan::lan_transfers(), Json::array());
}

} // namespace
