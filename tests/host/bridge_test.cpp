/*
 * Starts real bridges on loopback ports and drives them with HTTP clients, WebSocket clients and
 * raw sockets, checking answers, headers, close codes and which connections get dropped. The
 * common fixture serves a few in-memory assets and registers two windows, whose tokens the
 * requests carry. Its handlers record what reaches them under one mutex, and tests wait on that
 * record before they judge it. Derived fixtures set limits or the offload hook in their
 * constructors, because SetUp hands both to the bridge. The descriptor tests also fork a child, so
 * that the clients' sockets do not use up the descriptors of the process running the bridge.
 */
#include "../support/bridge_clients.h"
#include "host/bridge.h"
#include "platform/descriptor_limit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <brotli/encode.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <span>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

namespace beast = test_support::beast;
namespace http = test_support::http;
namespace websocket = test_support::websocket;
using host::Json;
using test_support::client_patience;
using test_support::EventClient;
using test_support::HttpClient;
using test_support::Request;
using test_support::Response;

// Compresses text the way the asset tables expect it. The size variable goes in as the buffer's
// capacity and comes out as the compressed length, to which the buffer is then cut. The check is
// an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> brotli(std::string_view text)
{
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// FNV-1a over the bytes: enough to tell a body that lost, doubled or moved bytes.
template<typename Bytes> uint64_t digest(const Bytes& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    // The cast matters because char may be signed. Without it the byte 0xff would widen to a word
    // of all ones, and the digest of a std::string would differ from that of the same bytes held
    // as uint8_t. The tests compare exactly those two.
    for (auto byte : bytes)
        hash = (hash ^ static_cast<uint8_t>(byte)) * 1099511628211ull;
    return hash;
}

// Takes the port in host byte order and blocks until the connection is made or refused. On failure
// the descriptor stays open and still belongs to the caller.
bool connect_to(int descriptor, uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A plain loopback connection to the port; -1 when it cannot be made.
int connect_loopback(uint16_t port)
{
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    // The descriptor is closed before reporting failure, so a caller owns one only when the result
    // is not negative.
    if (!connect_to(descriptor, port)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The start of a call's head, and then nothing.
constexpr std::string_view partial_head = "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// Opens connections that send a partial head, into `sockets`; answers how many it opened.
size_t open_partial_heads(uint16_t port, std::span<pollfd> sockets)
{
    size_t opened = 0;
    for (auto& entry : sockets) {
        int descriptor = connect_loopback(port);
        if (descriptor < 0 || ::send(descriptor, partial_head.data(), partial_head.size(), MSG_NOSIGNAL) < 0)
            break;
        // Entries are filled from the front and the loop stops at the first failure, so exactly
        // the first opened entries are usable. Callers cut their span to that count. Waiting for
        // POLLIN also wakes on the server's close, not just on data.
        entry = { descriptor, POLLIN, 0 };
        ++opened;
    }
    return opened;
}

// Waits until the server has closed every connection, each wait for the
// next one bounded by the client's patience, and closes ours. Answers how
// many the server closed. Allocates nothing, so a forked child may use it.
size_t count_closed_by_server(std::span<pollfd> sockets)
{
    size_t open = sockets.size();
    while (open > 0) {
        // Entries already closed stay in the array with a descriptor of -1, which poll ignores, so
        // nothing has to be moved. The timeout starts afresh with every round.
        int ready = ::poll(sockets.data(), sockets.size(), static_cast<int>(std::chrono::milliseconds(client_patience).count()));
        // Zero means the patience ran out and a negative value means poll itself failed. Both end
        // the wait with the remaining connections counted as not closed.
        if (ready <= 0)
            break;
        for (auto& entry : sockets) {
            if (entry.fd < 0 || entry.revents == 0)
                continue;
            std::array<char, 512> scratch {};
            // Bytes the server sends before closing, such as an error answer, are read and
            // dropped. What does not fit in the scratch array makes the next poll report the
            // socket again. Zero or an error means the connection is gone.
            if (::recv(entry.fd, scratch.data(), scratch.size(), 0) > 0)
                continue;
            ::close(entry.fd);
            entry.fd = -1;
            --open;
        }
    }
    // These are closed without lowering the open count, so they do not pass for the server's
    // doing: with five sockets and two left over here, the answer is three.
    for (auto& entry : sockets) {
        if (entry.fd >= 0)
            ::close(entry.fd);
    }
    return sockets.size() - open;
}

struct Page {
    std::string key;
    std::string text;
};

// Owns a running bridge and the data its handlers use. The handlers capture the fixture by
// pointer, so the order in which the members below are declared is part of how it shuts down.
class BridgeFixture : public testing::Test {
protected:
    // The bridge's threads add repliers under the lock: taken under it too,
    // then joined.
    ~BridgeFixture() override
    {
        // Declared outside the locked block, so the threads are joined after the mutex is
        // released. Joining while holding it would block any handler still waiting for that mutex.
        std::vector<std::jthread> repliers;
        {
            std::lock_guard lock(m_mutex);
            repliers = std::move(m_repliers);
        }
    }

    void SetUp() override
    {
        add_asset("/index.html", "<!doctype html><title>t</title><script type=module src=/assets/index-AbC123.js></script>");
        // The encoding test reads this asset's compressed bytes as m_compressed[1], so it has to
        // stay the second one added.
        add_asset("/assets/index-AbC123.js", "export const answer = 42;\n");
        add_asset("/assets/index-XyZ789.css", "body { margin: 0 }\n");
        add_asset("/notices.json", R"({"components":[]})");

        host::Bridge::Handlers handlers;
        handlers.on_ipc = [this](host::IpcCall call, std::shared_ptr<host::Reply> reply) { on_ipc(std::move(call), std::move(reply)); };
        handlers.on_socket_open = [this](const std::string& label, const std::string& page) {
            std::lock_guard lock(m_mutex);
            // A socket without a page id is logged as its label alone, such as main, and one with
            // an id as main page k2-Xy_9.
            m_opened.push_back(page.empty() ? label : label + " page " + page);
            m_opened_changed.notify_all();
        };
        handlers.page_policy = [this](std::string_view key, uint16_t port) {
            std::lock_guard lock(m_mutex);
            // The key is a view that may not outlive the call, so it is stored as a string of its
            // own.
            m_policy_keys.emplace_back(key);
            return fmt::format("default-src 'self'; connect-src http://127.0.0.1:{}", port);
        };
        // The bridge gets a pointer to the tables, so they are filled before it starts and must
        // outlive it.
        handlers.assets = &m_tables;
        handlers.offload = m_offload;
        handlers.schemes["plugin"] = [this](const host::UriRequest& request) {
            std::lock_guard lock(m_mutex);
            m_uri_requests.push_back(request);
            // The wildcard origin is there to be removed: the scheme test expects no such field in
            // the answer, while X-Served-By must come through.
            return host::UriResponse { 200,
                { { "Content-Type", "text/javascript" }, { "Access-Control-Allow-Origin", "*" }, { "X-Served-By", "plugin" } },
                "export {}" };
        };
        // Limits and handlers are handed over here, once. A derived fixture must therefore change
        // them in its constructor; a change made in a test body comes too late for this bridge.
        m_bridge = std::make_unique<host::Bridge>(std::move(handlers), m_limits);
        auto port = m_bridge->start();
        ASSERT_TRUE(port) << port.error();
        m_port = *port;
        m_main_token = m_bridge->register_window("main");
        m_second_token = m_bridge->register_window("second");
    }

    // Compresses and registers one asset. The key and the bytes live in deques because adding to a
    // deque's end leaves references to earlier elements valid, where a growing vector would move
    // them away from assets already registered. The size passed last is the uncompressed one.
    void add_asset(std::string key, std::string_view text)
    {
        const std::string& stored_key = m_keys.emplace_back(std::move(key));
        const auto& stored = m_compressed.emplace_back(brotli(text));
        m_tables.assets[stored_key] = host::Asset { stored_key, stored, text.size() };
    }

    // Plays the application behind the bridge, picking the behaviour by command name: fail
    // rejects, digest sums up a binary body, hold parks the reply for the test to answer, and
    // later answers from another thread. Any other name is echoed back with the window's label and
    // the payload.
    void on_ipc(host::IpcCall call, std::shared_ptr<host::Reply> reply)
    {
        // Handled before the command name is looked at, since the branches below take the payload
        // to be JSON or bytes and std::get throws when it is neither.
        if (auto* malformed = std::get_if<host::MalformedJson>(&call.payload))
            return reply->reject(malformed->detail);
        if (call.command == "fail")
            return reply->reject("nope");
        if (call.command == "digest") {
            // Throws if the payload is not bytes, so a digest call has to be sent with the
            // octet-stream content type.
            const auto& bytes = std::get<host::Bytes>(call.payload);
            return reply->resolve(Json { { "size", bytes.size() }, { "digest", digest(bytes) } });
        }
        if (call.command == "hold") {
            std::lock_guard lock(m_mutex);
            // A promise takes a value only once, so a test that holds a second call must first put
            // a fresh promise in its place. The lock guards against that swap.
            m_held.set_value(reply);
            return;
        }
        // The keys are added in the order in which the wire test expects them: command, label,
        // then args. Reordering them would break its byte comparison.
        Json result { { "command", call.command }, { "label", call.window_label } };
        if (auto* bytes = std::get_if<host::Bytes>(&call.payload)) {
            result["bytes"] = *bytes;
            result["content_type"] = call.headers.find("content-type").value_or("");
        } else
            result["args"] = std::get<Json>(call.payload);
        if (call.command == "later") {
            std::lock_guard lock(m_mutex);
            // The thread keeps its own copies of the reply and the result, because both locals are
            // gone once this handler returns. The fixture owns the thread and joins it at the end.
            m_repliers.emplace_back([reply, result] { reply->resolve(result); });
            return;
        }
        reply->resolve(result);
    }

    // Builds an HTTP/1.1 call that passes the host check. No token leaves the field out
    // altogether, whereas an empty string sends the field with an empty value; the token test
    // covers both.
    Request post(std::string target, std::optional<std::string> token, std::string body = {}) const
    {
        Request request { http::verb::post, target, 11 };
        request.set(http::field::host, own_host());
        if (token)
            request.set("X-Trovane-Token", *token);
        request.body() = std::move(body);
        return request;
    }

    Request get(std::string target) const
    {
        Request request { http::verb::get, target, 11 };
        request.set(http::field::host, own_host());
        return request;
    }

    // Uses a new connection for every call and drops it on return. The client's connect returns an
    // error that is true on failure, which is why tests wrap it in ASSERT_FALSE. Nothing is
    // returned when the connection cannot be made.
    std::optional<Response> send(Request request) const
    {
        HttpClient client;
        if (client.connect(m_port))
            return std::nullopt;
        return client.request(std::move(request));
    }

    std::string own_host() const { return fmt::format("127.0.0.1:{}", m_port); }

    // Counts every socket opened since the bridge started, including those closed since. The
    // predicate is checked under the mutex, so an opening that came before the wait is not missed.
    bool wait_opened(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_opened_changed.wait_for(lock, client_patience, [&] { return m_opened.size() >= count; });
    }

    // Default limits unless a derived constructor changes them before SetUp.
    host::BridgeLimits m_limits;
    // Stays empty unless a derived fixture sets it, as the offload fixture does.
    std::function<void(std::function<void()>)> m_offload;
    std::deque<std::string> m_keys;
    std::deque<std::vector<uint8_t>> m_compressed;
    host::AssetTables m_tables;

    std::mutex m_mutex;
    std::condition_variable m_opened_changed;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_policy_keys;
    std::vector<host::UriRequest> m_uri_requests;
    std::promise<std::shared_ptr<host::Reply>> m_held;

    // Declared after the tables, the mutex, the logs and the promise its handlers use. Members are
    // destroyed in reverse order, so the bridge goes before any of them.
    std::unique_ptr<host::Bridge> m_bridge;
    // Declared after the bridge: joined before it goes away.
    std::vector<std::jthread> m_repliers;
    uint16_t m_port = 0;
    std::string m_main_token;
    std::string m_second_token;
};

// These fixtures add nothing of their own; they group the tests by area in the reported names and
// in filters.
class BridgeIpc : public BridgeFixture { };
class BridgeSecurity : public BridgeFixture { };
class BridgeAssets : public BridgeFixture { };
class BridgeEvents : public BridgeFixture { };
class BridgeSchemes : public BridgeFixture { };

TEST_F(BridgeIpc, token_decides_status_and_calling_window)
{
    struct Case {
        const char* name;
        std::string target;
        std::optional<std::string> token;
        std::string body;
        unsigned status;
        // Braces follow the Json library's rules here: a list of pairs that start with a string
        // becomes an object, and { 1 } becomes the array [1].
        Json expected;
    };
    // The rows are built inside the test because the tokens exist only after SetUp has registered
    // the windows.
    const std::vector<Case> cases {
        { "echo", "/ipc/echo", m_main_token, R"({"a":1})", 200,
            { { "command", "echo" }, { "label", "main" }, { "args", { { "a", 1 } } } } },
        // The window is the token's, whatever the page claims.
        { "second_window", "/ipc/echo?label=main", m_second_token, "{}", 200,
            { { "command", "echo" }, { "label", "second" }, { "args", Json::object() } } },
        { "empty_body_is_empty_object", "/ipc/echo", m_main_token, "", 200,
            { { "command", "echo" }, { "label", "main" }, { "args", Json::object() } } },
        { "error_is_400", "/ipc/fail", m_main_token, "{}", 400, "nope" },
        { "answered_from_another_thread", "/ipc/later", m_main_token, "[1]", 200,
            { { "command", "later" }, { "label", "main" }, { "args", { 1 } } } },
        { "no_token", "/ipc/echo", std::nullopt, "{}", 401, "unknown token" },
        { "wrong_token", "/ipc/echo", std::string(64, '0'), "{}", 401, "unknown token" },
        { "empty_token", "/ipc/echo", std::string(), "{}", 401, "unknown token" },
        { "token_prefix", "/ipc/echo", m_main_token.substr(0, 32), "{}", 401, "unknown token" },
        { "malformed_json_reaches_command", "/ipc/echo", m_main_token, "{\"a\":", 400,
            "parse error at line 1, column 6: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
            "literal" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto response = send(post(test.target, test.token, test.body));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), test.status);
        // Refusals carry JSON too, a plain string such as "unknown token", so the page can parse a
        // failure the same way as a result.
        EXPECT_EQ((*response)[http::field::content_type], "application/json");
        EXPECT_EQ(Json::parse(response->body()), test.expected);
    }
}

TEST_F(BridgeIpc, command_name_is_percent_decoded)
{
    // The name is what follows /ipc/, cut at the question mark and then decoded: %3A becomes a
    // colon and %7C a bar. An empty name is passed on like any other and is left to the handler.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/ipc/plugin%3Aevent%7Clisten", "plugin:event|listen" },
        { "/ipc/plugin:store|get", "plugin:store|get" },
        { "/ipc/a%20b", "a b" },
        { "/ipc/", "" },
        { "/ipc/x?ignored=1", "x" },
    };
    for (const auto& [target, command] : cases) {
        SCOPED_TRACE(target);
        auto response = send(post(target, m_main_token, "{}"));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 200u);
        // The default of ? keeps a missing command apart from the empty one that the /ipc/ row
        // expects.
        EXPECT_EQ(Json::parse(response->body()).value("command", "?"), command);
    }
    // zz is not a pair of hex digits, so the call is refused instead of reaching the handler under
    // a half-decoded name.
    auto broken = send(post("/ipc/%zz", m_main_token, "{}"));
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->result_int(), 400u);
}

// Nesting this deep overflows the stack of any recursive copy or dump.
TEST_F(BridgeIpc, body_nested_past_the_limit_is_refused_and_the_next_call_answers)
{
    // For a depth of 512 this writes 511 opening and 511 closing brackets, which together with the
    // object makes 512 levels.
    auto emit_body = [](size_t depth) {
        // The object around the payload is one level of its own.
        return fmt::format(R"({{"event":"x","payload":{}{}}})", std::string(depth - 1, '['), std::string(depth - 1, ']'));
    };
    // The first two rows sit on either side of the limit. The last is about 174 KB of brackets,
    // deep enough to do harm if the depth were checked only after a recursive walk.
    const std::vector<std::tuple<size_t, unsigned, std::string>> cases {
        { 512, 200, "" },
        { 513, 400, "request body nests deeper than 512 levels" },
        { 87'000, 400, "request body nests deeper than 512 levels" },
    };
    for (const auto& [depth, status, text] : cases) {
        SCOPED_TRACE(depth);
        auto response = send(post("/ipc/plugin%3Aevent%7Cemit", m_main_token, emit_body(depth)));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), status);
        if (!text.empty()) {
            EXPECT_EQ(Json::parse(response->body()), text);
        }
    }
    // A crash or a stuck thread would show here, as this call comes in on a new connection after
    // the refusals.
    auto after = send(post("/ipc/echo", m_main_token, "{}"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->result_int(), 200u);
}

TEST_F(BridgeIpc, octet_stream_body_is_passed_as_bytes)
{
    // The media type in any case, with or without parameters.
    for (const char* content_type : { "application/octet-stream; charset=binary", "Application/Octet-Stream" }) {
        SCOPED_TRACE(content_type);
        // The length is given because the text begins with a zero byte, at which a plain C string
        // would end. The three bytes are 0, 255 and 123, the last being an opening brace.
        auto request = post("/ipc/upload", m_main_token, std::string("\x00\xff{", 3));
        request.set(http::field::content_type, content_type);
        auto response = send(std::move(request));
        ASSERT_TRUE(response);
        ASSERT_EQ(response->result_int(), 200u);
        auto answer = Json::parse(response->body());
        EXPECT_EQ(answer["bytes"], Json::parse("[0, 255, 123]"));
        // The handler sees the field exactly as sent, with its parameters and its letter case.
        EXPECT_EQ(answer["content_type"], content_type);
    }
}

TEST_F(BridgeIpc, keep_alive_serves_several_calls_on_one_connection)
{
    HttpClient client;
    ASSERT_FALSE(client.connect(m_port));
    // The failing call sits in the middle to show that a 400 from a command does not cost the
    // connection. The later call shows the same for an answer written from another thread.
    for (const char* command : { "echo", "later", "fail", "echo" }) {
        SCOPED_TRACE(command);
        auto response = client.request(post(fmt::format("/ipc/{}", command), m_main_token, "{}"));
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->keep_alive());
    }
}

// No program the application starts may hold the bridge's sockets: the
// listening one and each accepted one are closed on exec.
TEST_F(BridgeIpc, listening_and_accepted_sockets_are_closed_on_exec)
{
    HttpClient client;
    ASSERT_FALSE(client.connect(m_port));
    // The call makes sure the bridge has accepted the connection, and the client stays open so
    // that the accepted socket is still listed below.
    ASSERT_TRUE(client.request(post("/ipc/echo", m_main_token, "{}")));
    size_t bridge_sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int descriptor = std::stoi(entry.path().filename().string());
        sockaddr_in address {};
        socklen_t length = sizeof address;
        // The bridge's sockets are told apart by their local port. The client's end has a port of
        // its own, and descriptors that are no sockets, such as the one reading this directory,
        // fail the call and are skipped.
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET
            || ntohs(address.sin_port) != m_port)
            continue;
        ++bridge_sockets;
        EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << "descriptor " << descriptor;
    }
    // One listening and one accepted socket at least. Without this the loop could match nothing
    // and the test would still pass.
    EXPECT_GE(bridge_sockets, 2u);
}

// The answer's bytes on the wire, head and body, for each version and
// connection choice; the connection stays open only when kept alive.
TEST_F(BridgeIpc, answer_is_written_with_the_fields_its_version_and_connection_need)
{
    struct Case {
        const char* version;
        const char* connection; // the request's Connection field, if any
        const char* command;
        std::string expected;
        bool stays_open;
    };
    const std::string echoed = R"({"command":"echo","label":"main","args":{}})";
    // Ends the head too, with the blank line, so the body can be appended directly.
    const auto length = [](const std::string& body) { return fmt::format("Content-Length: {}\r\n\r\n", body.size()); };
    // HTTP/1.1 stays open by default and says so nowhere, but announces a close. HTTP/1.0 is the
    // other way round: it closes without a word and must confirm a keep-alive.
    const std::vector<Case> cases {
        { "1.1", nullptr, "echo", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + length(echoed) + echoed, true },
        { "1.1", "close", "fail",
            "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nConnection: close\r\n" + length("\"nope\"") + "\"nope\"",
            false },
        { "1.0", "keep-alive", "echo",
            "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n" + length(echoed) + echoed, true },
        { "1.0", nullptr, "echo", "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n" + length(echoed) + echoed, false },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(fmt::format("HTTP/{} {} {}", entry.version, entry.connection ? entry.connection : "-", entry.command));
        HttpClient client;
        ASSERT_FALSE(client.connect(m_port));
        std::string connection = entry.connection ? fmt::format("Connection: {}\r\n", entry.connection) : "";
        // Written as raw text so that the client library adds no fields of its own. The doubled
        // braces come out as {}, the two bytes that Content-Length announces.
        ASSERT_FALSE(
            client.write_raw(fmt::format("POST /ipc/{} HTTP/{}\r\nHost: {}\r\nX-Trovane-Token: {}\r\n{}Content-Length: 2\r\n\r\n{{}}",
                entry.command, entry.version, own_host(), m_main_token, connection)));
        // Reads just as many bytes as expected, so an extra or reordered field shifts the text and
        // fails the comparison.
        EXPECT_EQ(client.read_raw(entry.expected.size()), entry.expected);
        if (entry.stays_open) {
            // A second call on the same connection shows that it is really open, which the header
            // alone would not.
            auto next = client.request(post("/ipc/echo", m_main_token, "{}"));
            ASSERT_TRUE(next);
            EXPECT_EQ(next->result_int(), 200u);
        } else {
            EXPECT_TRUE(client.closed_by_server());
        }
    }
}

// The next request is read while a call runs; it waits for that call's
// answer, and so does the end of the client's sending.
TEST_F(BridgeIpc, request_or_hang_up_during_a_call_waits_for_its_answer)
{
    struct Case {
        const char* name;
        bool pipelined; // else the client shuts its sending down
    };
    for (const auto& entry : { Case { "pipelined echo", true }, Case { "shut down sending", false } }) {
        SCOPED_TRACE(entry.name);
        std::future<std::shared_ptr<host::Reply>> future;
        {
            std::lock_guard lock(m_mutex);
            // The first round has used up the old promise. The swap happens under the lock the
            // handler takes, and the future is fetched before the request goes out.
            m_held = {};
            future = m_held.get_future();
        }
        HttpClient client;
        ASSERT_FALSE(client.connect(m_port));
        std::string raw = fmt::format(
            "POST /ipc/hold HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}", own_host(), m_main_token);
        if (entry.pipelined)
            raw += fmt::format(
                "POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}", own_host(), m_main_token);
        // Both requests go out in one write, so the second can already be waiting in the bridge's
        // buffer while the first call runs.
        ASSERT_FALSE(client.write_raw(raw));
        if (!entry.pipelined) {
            ASSERT_FALSE(client.shutdown_send());
        }
        // The handler must have been entered before the answer is given, or the test would not be
        // looking at a call in progress.
        ASSERT_EQ(future.wait_for(client_patience), std::future_status::ready);
        future.get()->resolve(Json("held"));

        auto first = client.read_response();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->result_int(), 200u);
        EXPECT_EQ(Json::parse(first->body()), Json("held"));
        if (entry.pipelined) {
            auto second = client.read_response();
            ASSERT_TRUE(second);
            EXPECT_EQ(Json::parse(second->body())["command"], "echo");
        }
        if (!entry.pipelined) {
            // The end of sending takes effect once the answer is out: the client gets its answer
            // first and the close after it.
            EXPECT_TRUE(client.closed_by_server());
        }
    }
}

// An answer far larger than the socket takes at once arrives whole, from the
// answering thread or not, and the connection serves the next call.
TEST_F(BridgeIpc, answer_larger_than_the_socket_buffer_arrives_whole)
{
    // Six MiB travel in both directions, since echo returns its arguments. The answer therefore
    // has to be written in several steps.
    const std::string blob(6 * 1024 * 1024, 'x');
    for (const char* command : { "echo", "later" }) {
        SCOPED_TRACE(command);
        // Parsing, answering and reading back 6 MB under the sanitizers on a
        // loaded machine can take longer than the usual patience.
        HttpClient client(std::chrono::seconds(120));
        ASSERT_FALSE(client.connect(m_port));
        auto response = client.request(post(fmt::format("/ipc/{}", command), m_main_token, Json { { "blob", blob } }.dump()));
        ASSERT_TRUE(response);
        ASSERT_EQ(response->result_int(), 200u);
        EXPECT_EQ(Json::parse(response->body())["args"]["blob"], blob);
        // Shows that the end of the large answer was found exactly and that the connection went
        // back to reading.
        auto next = client.request(post("/ipc/echo", m_main_token, "{}"));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->result_int(), 200u);
    }
}

TEST_F(BridgeIpc, register_window_replaces_the_earlier_token)
{
    std::string old_token = m_main_token;
    // Registering a label again takes the token away from a page that was loaded earlier under the
    // same label. The lookup and the HTTP route are both checked, so neither may go on accepting
    // the old one.
    std::string new_token = m_bridge->register_window("main");
    EXPECT_NE(new_token, old_token);
    EXPECT_GE(new_token.size(), 32u);
    EXPECT_EQ(m_bridge->label_for_token(new_token), "main");
    EXPECT_EQ(m_bridge->label_for_token(old_token), std::nullopt);
    EXPECT_EQ(send(post("/ipc/echo", old_token))->result_int(), 401u);
    EXPECT_EQ(send(post("/ipc/echo", new_token))->result_int(), 200u);

    m_bridge->unregister_window("main");
    EXPECT_EQ(send(post("/ipc/echo", new_token))->result_int(), 401u);
}

TEST_F(BridgeIpc, page_url_carries_encoded_label_and_token)
{
    std::string token = m_bridge->register_window("float/a b");
    // The slash and the space in the label become %2F and %20. The token sits in the fragment,
    // which browsers do not send with a request, so it stays out of the page request itself.
    EXPECT_EQ(m_bridge->page_url("float/a b"), fmt::format("http://127.0.0.1:{}/?label=float%2Fa%20b#{}", m_port, token));
}

TEST_F(BridgeSecurity, foreign_host_or_origin_is_refused)
{
    std::string port = std::to_string(m_port);
    // Any port but the bridge's own will do. At 65535 adding one would leave the valid range, so 1
    // is taken instead.
    std::string other_port = std::to_string(m_port == 65535 ? 1 : m_port + 1);
    struct Case {
        std::optional<std::string> host;
        std::optional<std::string> origin;
        unsigned status;
    };
    // The host must match exactly, port and letter case included, which is why LOCALHOST and a
    // name that merely begins with the right address are refused. A missing host is refused, while
    // a missing origin passes.
    const std::vector<Case> cases {
        { "127.0.0.1:" + port, std::nullopt, 200 },
        { "localhost:" + port, std::nullopt, 200 },
        { "127.0.0.1:" + port, "http://127.0.0.1:" + port, 200 },
        { "127.0.0.1:" + port, "http://localhost:" + port, 200 },
        { std::nullopt, std::nullopt, 403 },
        { "127.0.0.1", std::nullopt, 403 },
        { "evil.example:" + port, std::nullopt, 403 },
        { "127.0.0.1:" + other_port, std::nullopt, 403 },
        { "LOCALHOST:" + port, std::nullopt, 403 },
        { "127.0.0.1:" + port + ".evil.example", std::nullopt, 403 },
        { "127.0.0.1:" + port, "http://evil.example", 403 },
        { "127.0.0.1:" + port, "null", 403 },
        { "127.0.0.1:" + port, "https://127.0.0.1:" + port, 403 },
        { "127.0.0.1:" + port, "http://127.0.0.1:" + other_port, 403 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(fmt::format("host={} origin={}", test.host.value_or("-"), test.origin.value_or("-")));
        // The same rows run against a command and a page, so the check has to come before the
        // routes part.
        for (bool ipc : { true, false }) {
            Request request = ipc ? post("/ipc/echo", m_main_token, "{}") : get("/index.html");
            // The helpers have already set a good host. Removing it first makes the row without a
            // host really send none.
            request.erase(http::field::host);
            if (test.host)
                request.set(http::field::host, *test.host);
            if (test.origin)
                request.set(http::field::origin, *test.origin);
            auto response = send(std::move(request));
            ASSERT_TRUE(response);
            EXPECT_EQ(response->result_int(), test.status);
            // Checked for the accepted rows as well: the bridge does not open its answers to other
            // origins even when it serves them.
            EXPECT_EQ(response->count(http::field::access_control_allow_origin), 0u);
        }
    }
}

// A field given twice is judged as given twice, even when each value alone
// would pass; the token's name is read in any case.
TEST_F(BridgeSecurity, repeated_host_or_origin_is_refused)
{
    std::string own_origin = "http://" + own_host();
    struct Case {
        const char* name;
        // Here insert adds a field beside an existing one, where set would replace it. The request
        // starts with one host and no origin, so a single insert makes two hosts but two are
        // needed for the origins.
        std::function<void(Request&)> shape;
        unsigned status;
    };
    const std::vector<Case> cases {
        { "two hosts", [&](Request& request) { request.insert(http::field::host, own_host()); }, 403 },
        { "two origins",
            [&](Request& request) {
                request.insert(http::field::origin, own_origin);
                request.insert(http::field::origin, own_origin);
            },
            403 },
        { "token named in lower case",
            [&](Request& request) {
                // Removing the field first makes sure the lower-case spelling is what gets sent.
                request.erase("X-Trovane-Token");
                request.set("x-trovane-token", m_main_token);
            },
            200 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Request request = post("/ipc/echo", m_main_token, "{}");
        test.shape(request);
        auto response = send(std::move(request));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), test.status);
    }
}

TEST_F(BridgeSecurity, event_socket_upgrade_from_foreign_host_is_refused)
{
    EventClient client;
    auto error = client.connect(m_port, fmt::format("evil.example:{}", m_port));
    EXPECT_TRUE(error);
    // The refusal is an ordinary HTTP answer to the upgrade request, so the client finds the
    // status in the handshake response and no socket is opened.
    EXPECT_EQ(client.handshake().result_int(), 403u);
}

TEST_F(BridgeSecurity, preflight_is_refused)
{
    // The origin is judged before the method, so a foreign page gets 403. A request from the
    // bridge's own origin, or with none, gets as far as the method and is told 405.
    const std::vector<std::pair<std::optional<std::string>, unsigned>> cases {
        { "http://evil.example", 403 },
        { fmt::format("http://127.0.0.1:{}", m_port), 405 },
        { std::nullopt, 405 },
    };
    for (const auto& [origin, status] : cases) {
        SCOPED_TRACE(origin.value_or("no origin"));
        Request request { http::verb::options, "/ipc/echo", 11 };
        request.set(http::field::host, own_host());
        request.set(http::field::access_control_request_method, "POST");
        if (origin)
            request.set(http::field::origin, *origin);
        auto response = send(std::move(request));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), status);
        EXPECT_EQ(response->count(http::field::access_control_allow_origin), 0u);
    }
}

TEST_F(BridgeSecurity, wrong_method_is_405)
{
    // One row per kind of route: command, page, event socket and hashed asset. Host and token are
    // valid, which leaves the method as the sole reason to refuse.
    const std::vector<std::pair<http::verb, std::string>> cases {
        { http::verb::get, "/ipc/echo" },
        { http::verb::put, "/index.html" },
        { http::verb::post, "/events" },
        { http::verb::delete_, "/assets/index-AbC123.js" },
    };
    for (const auto& [method, target] : cases) {
        SCOPED_TRACE(target);
        Request request { method, target, 11 };
        request.set(http::field::host, own_host());
        request.set("X-Trovane-Token", m_main_token);
        auto response = send(std::move(request));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 405u);
    }
}

// Nothing of a body is read, and no 100 Continue invites one, before the
// headers show a known token; the client here never sends the body at all.
TEST_F(BridgeSecurity, body_is_not_read_before_a_known_token)
{
    struct Case {
        const char* name;
        std::string headers;
        unsigned status;
    };
    const std::string ipc = fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: {}\r\n", own_host());
    // The large length is 63 MiB. The answer has to come with none of it sent, so a bridge that
    // waited for the body would fail by timeout. For the Expect row the first answer must be the
    // 401, not an interim 100.
    const std::vector<Case> cases {
        { "expect_continue_without_token", ipc + "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n", 401 },
        { "large_body_without_token", ipc + "Content-Length: 66060288\r\n\r\n", 401 },
        { "large_body_wrong_token", ipc + fmt::format("X-Trovane-Token: {}\r\nContent-Length: 66060288\r\n\r\n", std::string(64, '0')),
            401 },
        { "chunked_without_token", ipc + "Transfer-Encoding: chunked\r\n\r\n", 401 },
        // No other route reads a body, token or not.
        { "large_body_to_a_page", fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nContent-Length: 66060288\r\n\r\n", own_host()), 413 },
        { "large_body_to_a_scheme",
            fmt::format("POST /plugin/w/index.js HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Length: 66060288\r\n\r\n",
                own_host(), m_main_token),
            413 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        HttpClient client;
        ASSERT_FALSE(client.connect(m_port));
        ASSERT_FALSE(client.write_raw(test.headers));
        auto response = client.read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), test.status);
        // The announced body could still arrive, and its bytes would be taken for the next
        // request, so the connection cannot be reused.
        EXPECT_TRUE(client.closed_by_server());
    }
}

TEST_F(BridgeSecurity, known_token_gets_continue_then_its_answer)
{
    HttpClient client;
    ASSERT_FALSE(client.connect(m_port));
    ASSERT_FALSE(client.write_raw(
        fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Length: 7\r\nExpect: 100-continue\r\n\r\n",
            own_host(), m_main_token)));
    // The interim answer is read before the body is sent, which shows that the bridge asks for the
    // seven bytes and does not just wait for them.
    auto interim = client.read_response();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->result_int(), 100u);
    ASSERT_FALSE(client.write_raw(R"({"a":1})"));
    auto response = client.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200u);
    EXPECT_EQ(Json::parse(response->body())["args"], (Json { { "a", 1 } }));
}

TEST_F(BridgeAssets, brotli_only_for_clients_that_accept_it)
{
    struct Case {
        std::optional<std::string> accept_encoding;
        bool brotli;
    };
    // The coding is matched as a whole word in any letter case: BR counts, brotli does not. A
    // weight of zero is an explicit refusal, so the last word on that row is plain text.
    const std::vector<Case> cases {
        { "gzip, deflate, br", true },
        { "br", true },
        { "BR;q=0.5", true },
        { "gzip, br;q=0", false },
        { "gzip, deflate", false },
        { "brotli", false },
        { std::nullopt, false },
    };
    const std::string plain = "export const answer = 42;\n";
    // The script is the second asset SetUp adds.
    const auto& compressed = m_compressed[1];
    for (const auto& test : cases) {
        SCOPED_TRACE(test.accept_encoding.value_or("none"));
        Request request = get("/assets/index-AbC123.js");
        if (test.accept_encoding)
            request.set(http::field::accept_encoding, *test.accept_encoding);
        auto response = send(std::move(request));
        ASSERT_TRUE(response);
        ASSERT_EQ(response->result_int(), 200u);
        EXPECT_EQ((*response)[http::field::content_type], "text/javascript; charset=utf-8");
        // Sent with the plain body too, so that a cache does not hand one client's encoding to
        // another.
        EXPECT_EQ((*response)[http::field::vary], "Accept-Encoding");
        EXPECT_EQ((*response)[http::field::cache_control], "public, max-age=31536000, immutable");
        if (test.brotli) {
            EXPECT_EQ((*response)[http::field::content_encoding], "br");
            // A client that accepts the coding gets the stored bytes untouched. For the others the
            // asset is unpacked before sending.
            EXPECT_EQ(response->body(), std::string(compressed.begin(), compressed.end()));
        } else {
            EXPECT_EQ(response->count(http::field::content_encoding), 0u);
            EXPECT_EQ(response->body(), plain);
        }
    }
}

TEST_F(BridgeAssets, paths_select_assets_and_types)
{
    struct Case {
        std::string target;
        unsigned status;
        std::string content_type;
        std::string cache_control;
        bool has_policy;
    };
    // Files under /assets/ may be cached for a year, while the page and the notices must be
    // checked again. The policy belongs to the HTML page alone. The dotted path is answered 404
    // rather than resolved to the page.
    const std::vector<Case> cases {
        { "/", 200, "text/html; charset=utf-8", "no-cache", true },
        { "/?label=main", 200, "text/html; charset=utf-8", "no-cache", true },
        { "/index.html?label=float-1", 200, "text/html; charset=utf-8", "no-cache", true },
        { "/assets/index-XyZ789.css", 200, "text/css; charset=utf-8", "public, max-age=31536000, immutable", false },
        { "/notices.json", 200, "application/json", "no-cache", false },
        { "/assets/index-Old000.js", 404, "", "", false },
        { "/index.htm", 404, "", "", false },
        { "/../index.html", 404, "", "", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.target);
        auto response = send(get(test.target));
        ASSERT_TRUE(response);
        ASSERT_EQ(response->result_int(), test.status);
        // The other columns are empty for a 404 and mean nothing there.
        if (test.status != 200)
            continue;
        EXPECT_EQ((*response)[http::field::content_type], test.content_type);
        EXPECT_EQ((*response)[http::field::cache_control], test.cache_control);
        if (test.has_policy)
            EXPECT_EQ(response->at("Content-Security-Policy"), fmt::format("default-src 'self'; connect-src http://127.0.0.1:{}", m_port));
        else
            EXPECT_EQ(response->count("Content-Security-Policy"), 0u);
    }
    std::lock_guard lock(m_mutex);
    // The policy is asked for once per page answer, with / and any query already turned into
    // /index.html. The stylesheet, the notices and the 404 rows must not ask for it.
    EXPECT_EQ(m_policy_keys, (std::vector<std::string> { "/index.html", "/index.html", "/index.html" }));
}

TEST(BridgeAssetsAbsent, no_tables_serve_404)
{
    // Default handlers hold no asset tables, so the bridge must cope with having nothing to look a
    // path up in.
    host::Bridge bridge(host::Bridge::Handlers {});
    auto port = bridge.start();
    ASSERT_TRUE(port) << port.error();
    HttpClient client;
    ASSERT_FALSE(client.connect(*port));
    Request request { http::verb::get, "/", 11 };
    request.set(http::field::host, fmt::format("localhost:{}", *port));
    auto response = client.request(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 404u);
}

TEST_F(BridgeEvents, token_opens_socket_and_send_reaches_every_socket_of_the_window)
{
    EventClient first;
    EventClient second;
    EventClient other_window;
    // The page id of the query reaches the handler; a malformed one counts as none.
    ASSERT_FALSE(first.connect(m_port, {}, "/events?page=k2-Xy_9"));
    ASSERT_FALSE(second.connect(m_port, {}, "/events?page=a%2Fb"));
    ASSERT_FALSE(other_window.connect(m_port));
    // The first message on an event socket is the token, which ties the socket to its window.
    // Until then the bridge does not know whom it serves.
    ASSERT_FALSE(first.write(m_main_token));
    ASSERT_FALSE(second.write(m_main_token));
    ASSERT_FALSE(other_window.write(m_second_token));

    const std::string ready_main = R"({"event":"trovane:bridge-ready","payload":{"label":"main"}})";
    EXPECT_EQ(first.read(), ready_main);
    EXPECT_EQ(second.read(), ready_main);
    EXPECT_EQ(other_window.read(), R"({"event":"trovane:bridge-ready","payload":{"label":"second"}})");
    // The ready frame can reach the client before the open handler has run, so reading the frames
    // is not enough to make the log complete.
    ASSERT_TRUE(wait_opened(3));
    {
        std::lock_guard lock(m_mutex);
        // The three sockets may be logged in any order. After sorting, plain main stands first; it
        // is the second socket, whose page id decodes to a text with a slash and is dropped.
        std::sort(m_opened.begin(), m_opened.end());
        EXPECT_EQ(m_opened, (std::vector<std::string> { "main", "main page k2-Xy_9", "second" }));
    }

    m_bridge->send("main", R"({"event":"one","payload":1})");
    m_bridge->send("main", R"({"event":"two","payload":2})");
    m_bridge->send("second", R"({"event":"other","payload":3})");
    // Both sockets of the window get both events, in the order they were sent.
    for (EventClient* client : { &first, &second }) {
        EXPECT_EQ(client->read(), R"({"event":"one","payload":1})");
        EXPECT_EQ(client->read(), R"({"event":"two","payload":2})");
    }
    // The first event this socket sees after its ready frame is its own, so nothing sent to main
    // leaked to it.
    EXPECT_EQ(other_window.read(), R"({"event":"other","payload":3})");
}

TEST_F(BridgeEvents, unknown_token_closes_with_policy_violation)
{
    // A wrong word, an empty message and a valid token with one character more. The last shows
    // that a matching beginning is not enough.
    for (std::string token : { std::string("nope"), std::string(), m_main_token + "0" }) {
        SCOPED_TRACE(token);
        EventClient client;
        ASSERT_FALSE(client.connect(m_port));
        ASSERT_FALSE(client.write(token));
        EXPECT_EQ(client.read(), std::nullopt);
        // Tells a proper closing handshake apart from a timeout or a broken connection, both of
        // which would also end the read with nothing.
        EXPECT_EQ(client.last_error(), websocket::error::closed);
        EXPECT_EQ(client.close_code(), websocket::close_code::policy_error);
    }
}

TEST_F(BridgeEvents, unregister_window_closes_its_sockets)
{
    EventClient client;
    ASSERT_FALSE(client.connect(m_port));
    ASSERT_FALSE(client.write(m_main_token));
    // Reading the ready frame first makes sure the socket already belongs to the window when the
    // window is unregistered.
    ASSERT_TRUE(client.read());
    m_bridge->unregister_window("main");
    EXPECT_EQ(client.read(), std::nullopt);
    EXPECT_EQ(client.last_error(), websocket::error::closed);
}

TEST_F(BridgeEvents, plain_get_of_events_is_400)
{
    auto response = send(get("/events"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 400u);
}

TEST_F(BridgeSchemes, plugin_requests_reach_their_handler)
{
    Request request = get(fmt::format("/plugin/my%20widget/index.js?token={}&v=2", m_main_token));
    auto response = send(std::move(request));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200u);
    EXPECT_EQ(response->body(), "export {}");
    EXPECT_EQ((*response)["X-Served-By"], "plugin");
    EXPECT_EQ(response->count(http::field::access_control_allow_origin), 0u);

    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_uri_requests.size(), 1u);
    // The handler gets the path without the scheme's prefix and with %20 decoded, but the query as
    // it was sent, token included. The window label comes from that token.
    EXPECT_EQ(m_uri_requests[0].path, "my widget/index.js");
    EXPECT_EQ(m_uri_requests[0].method, "GET");
    EXPECT_EQ(m_uri_requests[0].query, fmt::format("token={}&v=2", m_main_token));
    EXPECT_EQ(m_uri_requests[0].window_label, "main");
}

// Media elements and a plugin's relative loads send neither header nor query:
// the page's cookie stands in for them. Without a window's token nothing is
// served, and no handler hears of the request.
TEST_F(BridgeSchemes, scheme_requests_need_a_window_token)
{
    struct Case {
        const char* name;
        std::string target;
        std::map<std::string, std::string> fields;
        unsigned status;
        std::string label;
        // The Set-Cookie that expires a cookie of a window gone.
        std::string expired = {};
    };
    // The token may come in the header, the query or a cookie whose name starts with
    // trovane-token-. A dead cookie beside a live one does not spoil the request, but is expired
    // under the path of the scheme asked for. The last row has a good token and still gets 404, as
    // no handler serves that scheme.
    const std::vector<Case> cases = {
        { "header", "/plugin/w/a.css", { { "X-Trovane-Token", m_second_token } }, 200, "second" },
        { "query", fmt::format("/plugin/w/a.css?token={}", m_main_token), {}, 200, "main" },
        { "cookie", "/plugin/w/chunk.js", { { "Cookie", fmt::format("theme=dark; trovane-token-second={}", m_second_token) } }, 200,
            "second" },
        { "stale_cookie_beside_a_live_one", "/plugin/w/chunk.js",
            { { "Cookie", fmt::format("trovane-token-gone={}; trovane-token-main={}", std::string(64, '0'), m_main_token) } }, 200, "main",
            "trovane-token-gone=; Path=/plugin/; Max-Age=0; SameSite=Strict" },
        { "only_a_stale_cookie", "/asset/home/user/clip.mp4", { { "Cookie", fmt::format("trovane-token-gone={}", std::string(64, '0')) } },
            401, "", "trovane-token-gone=; Path=/asset/; Max-Age=0; SameSite=Strict" },
        { "nothing", "/plugin/w/index.js", {}, 401, "" },
        { "unknown_query", "/plugin/w/b.css?token=unknown", {}, 401, "" },
        { "unknown_header", "/plugin/w/b.css", { { "X-Trovane-Token", std::string(64, '0') } }, 401, "" },
        { "token_under_another_cookie", "/plugin/w/b.css", { { "Cookie", fmt::format("session={}", m_main_token) } }, 401, "" },
        { "asset_without_token", "/asset/home/user/clip.mp4", {}, 401, "" },
        { "asset_with_cookie", "/asset/home/user/clip.mp4", { { "Cookie", fmt::format("trovane-token-main={}", m_main_token) } }, 404, "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        {
            std::lock_guard lock(m_mutex);
            // The log is emptied for each row, so the counts below speak of this request alone.
            m_uri_requests.clear();
        }
        Request request = get(test.target);
        for (const auto& [field, value] : test.fields)
            request.set(field, value);
        auto response = send(std::move(request));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), test.status);
        // An absent field reads as an empty string, which is also the default of the expected
        // value. Rows without a stale cookie therefore check that none is set.
        EXPECT_EQ(std::string((*response)[http::field::set_cookie]), test.expired);
        std::lock_guard lock(m_mutex);
        // An empty label marks the rows in which the handler must not have been called.
        if (test.label.empty()) {
            EXPECT_TRUE(m_uri_requests.empty());
        } else {
            ASSERT_EQ(m_uri_requests.size(), 1u);
            EXPECT_EQ(m_uri_requests[0].window_label, test.label);
        }
    }
}

TEST_F(BridgeSchemes, scheme_without_handler_is_404)
{
    Request request = get("/asset/home/user/file.png");
    // With a valid token the answer can only be about the scheme; without one it would be 401.
    request.set("X-Trovane-Token", m_main_token);
    auto response = send(std::move(request));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 404u);
}

// Small limits, so that size, time and queue limits can be reached within a test.
class BridgeLimitsTest : public BridgeFixture {
protected:
    BridgeLimitsTest()
    {
        m_limits.max_body_bytes = 1024;
        m_limits.read_timeout = std::chrono::seconds(1);
        m_limits.max_pending_frames = 4;
    }
};

TEST_F(BridgeLimitsTest, oversized_body_is_413)
{
    // With a Content-Length the excess is known from the head. A chunked body announces no total,
    // so it has to be caught while it is being read.
    for (bool chunked : { false, true }) {
        SCOPED_TRACE(chunked ? "chunked" : "content-length");
        auto request = post("/ipc/echo", m_main_token, Json { { "blob", std::string(2000, 'x') } }.dump());
        request.chunked(chunked);
        HttpClient client;
        ASSERT_FALSE(client.connect(m_port));
        auto response = client.request(std::move(request));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 413u);
        EXPECT_TRUE(client.closed_by_server());
    }
    // Right at the limit still passes.
    auto fits = send(post("/ipc/echo", m_main_token, Json { { "blob", std::string(1024 - 11, 'x') } }.dump()));
    // The JSON around the text takes eleven bytes, nine before it and two after, so 1013 letters
    // give a body of exactly 1024 bytes.
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->result_int(), 200u);
}

// Bodies larger than the socket's buffers arrive over many reads.
class BridgeLargeBodies : public BridgeFixture {
protected:
    // Three MiB and 17 bytes, so the cap does not fall on a round buffer size.
    static constexpr size_t cap = 3 * 1024 * 1024 + 17;
    BridgeLargeBodies() { m_limits.max_body_bytes = cap; }

    static std::string body_of(size_t size)
    {
        std::string body(size, '\0');
        // Makes each byte depend on its position, so that lost or moved pieces change the digest.
        // Index 0 gives 0 and index 1 gives 131. The second term breaks the repeat after 256
        // bytes: index 256 gives 1, not 0.
        for (size_t index = 0; index < size; ++index)
            body[index] = static_cast<char>((index * 131 + index / 251) & 0xff);
        return body;
    }

    std::string head(size_t size, bool chunked) const
    {
        // The length or coding line brings its own line end, and the one in the format after it
        // makes the blank line that closes the head. The octet-stream type is what makes the
        // handler receive bytes.
        return fmt::format(
            "POST /ipc/digest HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Type: application/octet-stream\r\n{}\r\n", own_host(),
            m_main_token, chunked ? std::string("Transfer-Encoding: chunked\r\n") : fmt::format("Content-Length: {}\r\n", size));
    }

    // The body as it travels: as it is, or in chunks of up to 100,000 bytes.
    static std::string framed(const std::string& body, bool chunked)
    {
        if (!chunked)
            return body;
        std::string out;
        for (size_t at = 0; at < body.size(); at += 100'000) {
            auto piece = std::string_view(body).substr(at, 100'000);
            // Chunk sizes are written in hex and leave out the line ends: a full piece of 100,000
            // bytes is announced as 186a0.
            out += fmt::format("{:x}\r\n", piece.size());
            out += piece;
            out += "\r\n";
        }
        // A chunk of size zero and an empty line end the body. For an empty body they are all that
        // is sent.
        return out + "0\r\n\r\n";
    }
};

TEST_F(BridgeLargeBodies, bodies_around_the_cap_arrive_whole_however_they_are_sent)
{
    enum class Delivery { Whole, HeaderThenPieces, ByteThenRest };
    for (bool chunked : { false, true }) {
        for (size_t size : { cap - 1, cap, cap + 1 }) {
            for (auto delivery : { Delivery::Whole, Delivery::HeaderThenPieces, Delivery::ByteThenRest }) {
                SCOPED_TRACE(
                    fmt::format("{} bytes, {}, delivery {}", size, chunked ? "chunked" : "content-length", static_cast<int>(delivery)));
                auto body = body_of(size);
                auto sent = framed(body, chunked);
                HttpClient client;
                ASSERT_FALSE(client.connect(m_port));
                if (delivery == Delivery::Whole) {
                    ASSERT_FALSE(client.write_raw(head(size, chunked) + sent));
                } else {
                    ASSERT_FALSE(client.write_raw(head(size, chunked)));
                    // A single byte makes the bridge begin the body with almost nothing in hand,
                    // while 70,000 bytes stop inside the first chunk.
                    size_t first = delivery == Delivery::ByteThenRest ? 1 : 70'000;
                    ASSERT_FALSE(client.write_raw(sent.substr(0, first)));
                    // Write errors are ignored here because the bridge may refuse a body over the
                    // cap and close while the rest is still being sent. The step of 300,001 keeps
                    // the writes from lining up with the chunks.
                    for (size_t at = first; at < sent.size(); at += 300'001)
                        client.write_raw(sent.substr(at, 300'001));
                }
                auto response = client.read_response();
                ASSERT_TRUE(response);
                // One byte past the cap must be refused. That answer has no digest to compare, so
                // the row ends here.
                if (size > cap) {
                    EXPECT_EQ(response->result_int(), 413u);
                    continue;
                }
                ASSERT_EQ(response->result_int(), 200u) << response->body();
                auto answer = Json::parse(response->body());
                EXPECT_EQ(answer["size"], size);
                EXPECT_EQ(answer["digest"], digest(body));
            }
        }
    }
}

TEST_F(BridgeLargeBodies, a_request_right_behind_a_large_body_is_read_as_its_own)
{
    for (bool chunked : { false, true }) {
        SCOPED_TRACE(chunked ? "chunked" : "content-length");
        auto large = body_of(cap - 1000);
        auto small = body_of(5);
        HttpClient client;
        ASSERT_FALSE(client.connect(m_port));
        // Everything goes out as one write, so the end of the large body and the start of the next
        // head can arrive in the same read. Bytes taken from either side would change a digest or
        // break the second head.
        ASSERT_FALSE(client.write_raw(head(large.size(), chunked) + framed(large, chunked) + head(small.size(), false) + small));
        for (const auto* body : { &large, &small }) {
            auto response = client.read_response();
            ASSERT_TRUE(response);
            ASSERT_EQ(response->result_int(), 200u) << response->body();
            auto answer = Json::parse(response->body());
            EXPECT_EQ(answer["size"], body->size());
            EXPECT_EQ(answer["digest"], digest(*body));
        }
    }
}

// Work the bridge hands off its thread waits here until the test runs it.
class BridgeOffload : public BridgeFixture {
protected:
    BridgeOffload()
    {
        // Set in the constructor so that SetUp finds it. The work is stored and not run, which
        // holds the call up for as long as the test likes.
        m_offload = [this](std::function<void()> work) {
            std::lock_guard lock(m_mutex);
            m_offloaded.push_back(std::move(work));
            m_offloaded_changed.notify_all();
        };
    }

    bool wait_offloaded(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_offloaded_changed.wait_for(lock, client_patience, [&] { return m_offloaded.size() >= count; });
    }

    void run_offloaded(size_t index)
    {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            // Taking the work out leaves an empty slot, so indexes and the total count stay the
            // same for later calls. An index that does not exist throws.
            work = std::exchange(m_offloaded.at(index), {});
        }
        // Run without the lock, because the work may lead into handlers that take the same mutex,
        // and a std::mutex cannot be locked twice by one thread.
        work();
    }

    std::condition_variable m_offloaded_changed;
    std::vector<std::function<void()>> m_offloaded;
};

TEST_F(BridgeOffload, a_large_body_is_parsed_off_the_bridge_thread_while_other_calls_are_answered)
{
    std::string note;
    std::string escaped;
    // Each round adds eight characters of escapes, which decode to three bytes: two for the
    // accented letter and one for the line end. That makes 160,000 bytes to parse and 60,000 in
    // the result.
    for (int index = 0; index < 20'000; ++index) {
        note += "\xc3\xa9\n";
        escaped += "\\u00e9\\n";
    }
    struct Case {
        std::string body;
        unsigned status;
        Json answer;
    };
    // The first body is valid and large. The second breaks the nesting limit, to show that a
    // refusal found away from the bridge's thread still reaches the client.
    const std::vector<Case> cases {
        { R"({"note":")" + escaped + R"("})", 200, Json { { "command", "echo" }, { "label", "main" }, { "args", { { "note", note } } } } },
        { R"({"note":)" + std::string(87'000, '[') + std::string(87'000, ']') + "}", 400, "request body nests deeper than 512 levels" },
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto& test = cases[index];
        SCOPED_TRACE(test.status);
        // Sent from a thread of its own, since the call cannot return before the test has run the
        // parse further down.
        auto large = std::async(std::launch::async, [&] { return send(post("/ipc/echo", m_main_token, test.body)); });
        // Slots are kept after they have run, so the second body is the second entry and the wait
        // is for index plus one.
        ASSERT_TRUE(wait_offloaded(index + 1));
        // While the large body waits for its parse, another connection's call,
        // small enough to parse at once, is answered.
        auto small = send(post("/ipc/is_dev_build", m_second_token, "{}"));
        ASSERT_TRUE(small);
        EXPECT_EQ(small->result_int(), 200u);
        // The large call must still be open at this point; otherwise its parse was not really
        // waiting for the test.
        EXPECT_EQ(large.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        run_offloaded(index);
        ASSERT_EQ(large.wait_for(client_patience), std::future_status::ready);
        auto response = large.get();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), test.status);
        EXPECT_EQ(Json::parse(response->body()), test.answer);
    }
    std::lock_guard lock(m_mutex);
    // One entry per large body: the small calls made in between were parsed without being handed
    // off.
    EXPECT_EQ(m_offloaded.size(), cases.size());
}

TEST_F(BridgeLimitsTest, malformed_request_is_400_and_closed)
{
    // The first four rows have a wrong version, a length that is no number, a control character in
    // the path and two lengths that disagree.
    const std::vector<std::string> cases {
        "NOT HTTP AT ALL\r\n\r\n",
        fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nContent-Length: abc\r\n\r\n", own_host()),
        fmt::format("GET /\x01 HTTP/1.1\r\nHost: {}\r\n\r\n", own_host()),
        fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{{}}", own_host()),
        // Only chunked is a transfer coding we read; with any other the body's length is unknown.
        fmt::format(
            "POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nTransfer-Encoding: gzip\r\n\r\n{{}}", own_host(), m_main_token),
        fmt::format(
            "POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n{{}}\r\n0\r\n\r\n",
            own_host(), m_main_token),
    };
    for (const auto& raw : cases) {
        SCOPED_TRACE(raw);
        HttpClient client;
        ASSERT_FALSE(client.connect(m_port));
        ASSERT_FALSE(client.write_raw(raw));
        auto response = client.read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 400u);
        // After such a request the bridge cannot tell where the next one would begin, so the
        // connection is of no further use.
        EXPECT_TRUE(client.closed_by_server());
    }
}

TEST_F(BridgeLimitsTest, slow_client_does_not_block_others_and_is_dropped)
{
    // Neither client finishes a request: this one announces a hundred bytes and sends one, the
    // other says nothing at all. Both are kept open on the client's side while a third connection
    // makes its call.
    HttpClient slow;
    ASSERT_FALSE(slow.connect(m_port));
    ASSERT_FALSE(slow.write_raw(fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nContent-Length: 100\r\n\r\n{{", own_host())));
    HttpClient silent;
    ASSERT_FALSE(silent.connect(m_port));

    auto response = send(post("/ipc/echo", m_main_token, "{}"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200u);

    EXPECT_TRUE(slow.closed_by_server());
    EXPECT_TRUE(silent.closed_by_server());
}

// A call's own run time is not the client's: the connection waits for the
// answer past its read deadline and serves the next call after it.
TEST_F(BridgeLimitsTest, call_answered_after_the_read_timeout_keeps_its_connection)
{
    HttpClient client;
    ASSERT_FALSE(client.connect(m_port));
    ASSERT_FALSE(client.write_raw(fmt::format(
        "POST /ipc/hold HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}", own_host(), m_main_token)));
    // The handler may already have set the promise by now. That does no harm, as the value is kept
    // until the future asks for it.
    auto future = m_held.get_future();
    ASSERT_EQ(future.wait_for(client_patience), std::future_status::ready);
    // Past the read timeout (a second): a deadline left running would have closed it.
    std::this_thread::sleep_for(m_limits.read_timeout * 3);
    future.get()->resolve(Json("late"));
    auto answer = client.read_response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200u);
    EXPECT_EQ(Json::parse(answer->body()), Json("late"));

    auto next = client.request(post("/ipc/echo", m_main_token, "{}"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->result_int(), 200u);
}

// The idle deadline starts again once an answer is out, whichever thread
// wrote it: a connection left idle after its calls is closed.
TEST_F(BridgeLimitsTest, idle_connection_after_an_answer_is_closed)
{
    // The first command is answered inside the handler and the second from a replier thread, so
    // both ways of writing an answer have to restart the deadline.
    for (const char* command : { "echo", "later" }) {
        SCOPED_TRACE(command);
        HttpClient client;
        ASSERT_FALSE(client.connect(m_port));
        auto response = client.request(post(fmt::format("/ipc/{}", command), m_main_token, "{}"));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 200u);
        EXPECT_TRUE(client.closed_by_server());
    }
}

TEST_F(BridgeLimitsTest, socket_that_stops_reading_is_dropped)
{
    EventClient client;
    ASSERT_FALSE(client.connect(m_port));
    ASSERT_FALSE(client.write(m_main_token));
    ASSERT_TRUE(client.read());
    // Events sent before the socket is open for its window could be lost, which would make the
    // count below meaningless.
    ASSERT_TRUE(wait_opened(1));

    // Far more than the socket buffers hold, so the queue must overflow.
    const int frames = 2000;
    const std::string frame(64 * 1024, 'x');
    // Nothing is read during this loop. It offers 125 MiB in all, while the limit allows four
    // frames to wait.
    for (int index = 0; index < frames; ++index)
        m_bridge->send("main", frame);

    int received = 0;
    // Picks up what got through before the drop, until the connection ends.
    while (client.read())
        ++received;
    EXPECT_LT(received, frames);
    // A timeout would mean that the connection was still open and merely quiet, not that the
    // bridge had dropped it.
    EXPECT_NE(client.last_error(), beast::error::timeout);
}

// Deadlines far past the client's patience: only the cap can close these.
// Without a grace each newcomer past the cap closes the oldest waiting one
// at once, so which one goes does not hang on the test's pace.
class BridgeTokenlessCap : public BridgeFixture {
protected:
    BridgeTokenlessCap()
    {
        // At most four connections that have shown no token may wait at the same time.
        m_limits.max_tokenless_connections = 4;
        m_limits.tokenless_grace = std::chrono::milliseconds(0);
        m_limits.tokenless_head_timeout = std::chrono::seconds(60);
        m_limits.read_timeout = std::chrono::seconds(60);
    }
};

TEST_F(BridgeTokenlessCap, quiet_tokenless_connections_make_room_oldest_first_and_calls_still_answer)
{
    // Accepted in the order they connect; the fifth closes the oldest.
    std::array<HttpClient, 5> silent;
    for (auto& client : silent)
        ASSERT_FALSE(client.connect(m_port));
    EXPECT_TRUE(silent[0].closed_by_server());

    // A real call comes past the full cap too: the next oldest makes room.
    auto response = send(post("/ipc/echo", m_main_token, "{}"));
    // The call itself was a newcomer without a token when it connected, so it pushed one
    // connection out before its head was read.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200u);
    EXPECT_TRUE(silent[1].closed_by_server());

    // The rest were left alone.
    for (size_t index = 2; index < silent.size(); ++index) {
        SCOPED_TRACE(index);
        auto answer = silent[index].request(post("/ipc/echo", m_main_token, "{}"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200u);
    }
}

TEST_F(BridgeTokenlessCap, connections_that_showed_a_token_do_not_count)
{
    // As many callers as the cap allows. If they still counted after showing a token, the silent
    // connections below would push them out.
    std::array<HttpClient, 4> callers;
    for (auto& client : callers) {
        ASSERT_FALSE(client.connect(m_port));
        auto answer = client.request(post("/ipc/echo", m_main_token, "{}"));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->result_int(), 200u);
    }
    std::array<HttpClient, 5> silent;
    for (auto& client : silent)
        ASSERT_FALSE(client.connect(m_port));
    // Five silent connections are one over the cap, so only the oldest of them goes although nine
    // are open.
    EXPECT_TRUE(silent[0].closed_by_server());
    for (auto& client : callers) {
        auto answer = client.request(post("/ipc/echo", m_main_token, "{}"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200u);
    }
}

// A head that stopped halfway is no different from silence: the oldest
// two past the cap go, partial first, and the rest are served.
TEST_F(BridgeTokenlessCap, a_partial_head_that_fell_quiet_is_closed_like_a_silent_connection)
{
    // Connected first, which makes it the oldest. With the five silent ones there are six against
    // a cap of four, so two have to go.
    HttpClient partial;
    ASSERT_FALSE(partial.connect(m_port));
    ASSERT_FALSE(partial.write_raw(fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: {}\r\n", own_host())));
    std::array<HttpClient, 5> silent;
    for (auto& client : silent)
        ASSERT_FALSE(client.connect(m_port));
    EXPECT_TRUE(partial.closed_by_server());
    EXPECT_TRUE(silent[0].closed_by_server());
    for (size_t index = 1; index < silent.size(); ++index) {
        SCOPED_TRACE(index);
        auto answer = silent[index].request(post("/ipc/echo", m_main_token, "{}"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200u);
    }
}

// 2,000 connections opened at once, each sending a real call: every one is
// answered, the later ones once the earlier showed their tokens.
TEST_F(BridgeFixture, a_burst_of_connections_with_real_calls_gets_every_answer)
{
    // The test holds 2000 client sockets and the bridge accepts in the same process, so both ends
    // count against one descriptor limit.
    ASSERT_TRUE(platform::raise_descriptor_limit());
    constexpr size_t burst = 2000;
    std::string request
        = fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{{}}",
            own_host(), m_main_token);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> sockets;
    std::vector<std::string> received(burst);
    // All connections are made before any request is sent, so the bridge faces the whole burst
    // while none of them has shown a token.
    for (size_t index = 0; index < burst; ++index) {
        int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << index;
        sockets.push_back({ descriptor, POLLIN, 0 });
    }
    for (const auto& each : sockets)
        ASSERT_EQ(::send(each.fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

    // Each answer ends with the connection (Connection: close).
    size_t remaining = burst;
    while (remaining > 0) {
        int ready = ::poll(sockets.data(), sockets.size(), static_cast<int>(std::chrono::milliseconds(client_patience).count()));
        // The wait starts again with every round, so it limits the silence between two events and
        // not the length of the whole burst.
        ASSERT_GT(ready, 0) << remaining << " connections still open and silent";
        for (size_t index = 0; index < sockets.size(); ++index) {
            auto& entry = sockets[index];
            if (entry.fd < 0 || entry.revents == 0)
                continue;
            char buffer[4096];
            ssize_t count = ::recv(entry.fd, buffer, sizeof buffer, 0);
            // An answer may arrive in pieces, so they are gathered under the socket's own index.
            // Any other result means the connection has ended and its answer is complete.
            if (count > 0) {
                received[index].append(buffer, static_cast<size_t>(count));
                continue;
            }
            ::close(entry.fd);
            entry.fd = -1;
            --remaining;
        }
    }
    auto answered
        = std::count_if(received.begin(), received.end(), [](const std::string& text) { return text.starts_with("HTTP/1.1 200 OK"); });
    EXPECT_EQ(static_cast<size_t>(answered), burst);
}

// 2,000 connections that sent part of a head and fell quiet: a page's new
// connection is still served, and every one of them is closed.
TEST_F(BridgeFixture, a_page_connection_is_answered_among_two_thousand_partial_heads)
{
    ASSERT_TRUE(platform::raise_descriptor_limit());
    std::vector<pollfd> partial(2000);
    // All of them must be open, or the page below would not be up against the full number.
    ASSERT_EQ(open_partial_heads(m_port, partial), partial.size());
    // The page request carries no token either, so it has to get through as one more unknown
    // connection.
    auto page = send(get("/?label=main"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->result_int(), 200u);
    EXPECT_EQ(count_closed_by_server(partial), partial.size());
}

// The bridge runs here at the usual soft limit of 1024 descriptors; a forked
// child, with the hard limit, holds more connections than that.
class BridgeChildAtHardLimit : public BridgeFixture {
protected:
    // Forks the child, which runs `body` with its ends of the pipes and
    // `connections`, then lowers this process's soft limit; `lowered()` says
    // whether both were done.
    void start_child(int (*body)(int from_parent, int to_parent, size_t connections), size_t connections)
    {
        // Needs a hard limit of twice the connections plus 1024, which is 3224 for 1100
        // connections. Leaving early keeps lowered() false, and the tests then skip.
        if (::getrlimit(RLIMIT_NOFILE, &m_original) != 0 || m_original.rlim_max < 2 * connections + 1024)
            return;
        if (::pipe2(m_to_child, O_CLOEXEC) != 0 || ::pipe2(m_from_child, O_CLOEXEC) != 0)
            return;
        // Derived constructors call this, so the fork happens before SetUp has started the bridge
        // and its threads. The port is not known yet, which is why the child gets it later through
        // the pipe.
        m_child = ::fork();
        if (m_child == 0) {
            ::close(m_to_child[1]);
            ::close(m_from_child[0]);
            rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // A process may raise its own soft limit up to the hard one, which gives the child
            // room for more sockets than the parent.
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::_exit(body(m_to_child[0], m_from_child[1], connections));
        }
        // Only the child keeps its ends, so either side sees the other go.
        ::close(std::exchange(m_to_child[0], -1));
        ::close(std::exchange(m_from_child[1], -1));
        // The hard limit is left as it was, so the destructor can raise the soft one again. If the
        // fork failed, the limit is not touched.
        rlimit usual = m_original;
        usual.rlim_cur = 1024;
        m_lowered = m_child > 0 && ::setrlimit(RLIMIT_NOFILE, &usual) == 0;
    }

    ~BridgeChildAtHardLimit() override
    {
        // The pipes are closed before the wait. A child still reading then sees the end of the
        // pipe and exits, whereas waiting first could hang on a child that waits for the parent.
        for (int descriptor : { m_to_child[0], m_to_child[1], m_from_child[0], m_from_child[1] }) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
        // The limit belongs to the whole process, so without this the tests that run later would
        // inherit the lowered one.
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_original);
    }

    bool lowered() const { return m_lowered; }

    // Sends the value's raw bytes, which works because both ends run the same program. The type
    // must be plain data and the same one the other side reads.
    template<typename Value> bool tell_child(const Value& value) { return ::write(m_to_child[1], &value, sizeof value) == sizeof value; }
    template<typename Value> std::optional<Value> hear_child()
    {
        Value value {};
        // Blocks until the child writes. If the child has exited the read comes back short, so a
        // failed child gives an empty result instead of a hang.
        if (::read(m_from_child[0], &value, sizeof value) != sizeof value)
            return std::nullopt;
        return value;
    }
    template<typename Value> static bool tell_parent(int to_parent, const Value& value)
    {
        return ::write(to_parent, &value, sizeof value) == sizeof value;
    }

    // A real call on `caller` (made before the child filled the bridge, which
    // may leave this process no descriptor to spare): the whole answer, or
    // what came of it within the client's patience.
    std::string real_call(int caller)
    {
        // The descriptor is passed in because creating one at this point could fail. It stays the
        // caller's to close.
        if (!connect_to(caller, m_port))
            return "no connection";
        std::string request = fmt::format(
            "POST /ipc/echo HTTP/1.1\r\nHost: {}\r\nX-Trovane-Token: {}\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{{}}", own_host(),
            m_main_token);
        if (::send(caller, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return "not sent";
        std::array<pollfd, 1> call { pollfd { caller, POLLIN, 0 } };
        std::string answer;
        while (::poll(call.data(), call.size(), static_cast<int>(std::chrono::milliseconds(client_patience).count())) > 0) {
            std::array<char, 512> received {};
            ssize_t count = ::recv(caller, received.data(), received.size(), 0);
            // The request asks for the connection to be closed, so the end of the stream marks the
            // end of the answer. On a timeout the caller gets what had arrived, which then shows
            // in the failure message.
            if (count <= 0)
                break;
            answer.append(received.data(), static_cast<size_t>(count));
        }
        return answer;
    }

    rlimit m_original {};

private:
    int m_to_child[2] { -1, -1 };
    int m_from_child[2] { -1, -1 };
    // Stays -1 when no child was started, so the destructor has nothing to wait for.
    pid_t m_child = -1;
    bool m_lowered = false;
};

// Without a reserve the bridge's accept fails for want of a descriptor.
class BridgeUsualDescriptorLimit : public BridgeChildAtHardLimit, public testing::WithParamInterface<size_t> {
protected:
    // More than the 1024 descriptors the parent is allowed, so the bridge cannot hold all of them
    // at once.
    static constexpr size_t half_open = 1100;

    BridgeUsualDescriptorLimit()
    {
        // The reserve is the parameter: the default in one run and zero in the other.
        m_limits.descriptor_reserve = GetParam();
        start_child(hold_partial_heads, half_open);
    }

    // In the child: opens the connections, says how many, then waits for
    // the server to close them and says how many it closed.
    static int hold_partial_heads(int from_parent, int to_parent, size_t)
    {
        uint16_t port = 0;
        if (::read(from_parent, &port, sizeof port) != sizeof port)
            return 1;
        // A fixed array on the stack, so the forked child needs no heap. The count is the class
        // constant and the passed one is not used.
        std::array<pollfd, half_open> sockets {};
        size_t opened = open_partial_heads(port, sockets);
        bool told = tell_parent(to_parent, opened);
        // The count is told before the wait begins, so the parent can make its call while the
        // connections are still held.
        size_t closed = told ? count_closed_by_server(std::span(sockets.data(), opened)) : 0;
        return told && tell_parent(to_parent, closed) ? 0 : 1;
    }
};

TEST_P(BridgeUsualDescriptorLimit, a_real_call_is_answered_among_more_half_open_connections_than_descriptors)
{
    if (!lowered())
        GTEST_SKIP() << "no child, or a hard descriptor limit too low for one";
    // Created before the child is given the port, while this process still has descriptors left.
    int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(tell_child(m_port));
    // Also serves as the signal that the bridge has the connections to deal with. A child that
    // failed gives no value and ends the test here.
    ASSERT_EQ(hear_child<size_t>(), half_open);
    std::string answer = real_call(caller);
    ::close(caller);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
    // Past the head's deadline none of them is left.
    EXPECT_EQ(hear_child<size_t>(), half_open);
}

// The case names carry the number, with reserve_0 for the run without a reserve.
INSTANTIATE_TEST_SUITE_P(Reserves, BridgeUsualDescriptorLimit, testing::Values(host::BridgeLimits {}.descriptor_reserve, size_t { 0 }),
    [](const testing::TestParamInfo<size_t>& info) { return fmt::format("reserve_{}", info.param); });

// The child floods the bridge with connections that send part of a head,
// and opens each again as soon as the bridge closes it. The grace and the
// head's deadline are far past the client's patience: only the bridge's
// making room for newcomers at its budget lets a real call through while
// the flood holds. The limit may also be lowered under the running bridge,
// as `prlimit --pid` does.
struct Flood {
    size_t connections;
    // The soft limit set once the flood holds; 0 leaves it.
    rlim_t lowered_to;
};

class BridgeFloodAtUsualLimit : public BridgeChildAtHardLimit, public testing::WithParamInterface<Flood> {
protected:
    // Sizes the child's stack array. A larger flood makes the child give up, and the parent then
    // hears nothing.
    static constexpr size_t most = 3000;

    BridgeFloodAtUsualLimit()
    {
        m_limits.tokenless_grace = std::chrono::seconds(60);
        m_limits.tokenless_head_timeout = std::chrono::seconds(60);
        m_limits.read_timeout = std::chrono::seconds(60);
        start_child(flood, GetParam().connections);
    }

    // In the child: opens the connections and says how many, opens again
    // each one the bridge closes until the parent writes or goes, then says
    // how many it opened again. Allocates nothing.
    static int flood(int from_parent, int to_parent, size_t connections)
    {
        uint16_t port = 0;
        if (connections > most || ::read(from_parent, &port, sizeof port) != sizeof port)
            return 1;
        std::array<pollfd, most + 1> sockets {};
        // The first slot watches the parent's pipe, so one poll covers both the flood and the
        // signal to stop. A message and a closed pipe both set its result.
        sockets[0] = { from_parent, POLLIN, 0 };
        std::span<pollfd> flood(sockets.data() + 1, connections);
        size_t opened = open_partial_heads(port, flood);
        if (!tell_parent(to_parent, opened))
            return 1;
        size_t reopened = 0;
        // There is no timeout: the flood lasts until the parent ends it. The slots past the opened
        // count are left out of the poll.
        while (::poll(sockets.data(), opened + 1, -1) >= 0 && sockets[0].revents == 0) {
            for (auto& entry : flood.first(opened)) {
                std::array<char, 512> scratch {};
                if (entry.revents == 0 || ::recv(entry.fd, scratch.data(), scratch.size(), 0) > 0)
                    continue;
                ::close(entry.fd);
                // Only the descriptor is replaced and the slot goes on waiting for input. If the
                // new connection fails, the -1 makes poll pass over the slot from then on.
                entry.fd = connect_loopback(port);
                if (entry.fd >= 0 && ::send(entry.fd, partial_head.data(), partial_head.size(), MSG_NOSIGNAL) > 0)
                    ++reopened;
            }
        }
        for (auto& entry : flood.first(opened)) {
            if (entry.fd >= 0)
                ::close(entry.fd);
        }
        return tell_parent(to_parent, reopened) ? 0 : 1;
    }
};

TEST_P(BridgeFloodAtUsualLimit, a_real_call_is_answered_while_the_flood_holds)
{
    if (!lowered())
        GTEST_SKIP() << "no child, or a hard descriptor limit too low for one";
    int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(tell_child(m_port));
    // The call is made only once the flood stands at full strength.
    ASSERT_EQ(hear_child<size_t>(), GetParam().connections);
    // Changed after the bridge has started and filled up. With 1100 connections and a limit of
    // 512, lowering closes nothing by itself, but new descriptors are refused until enough have
    // been given up.
    if (GetParam().lowered_to > 0) {
        rlimit lowered = m_original;
        lowered.rlim_cur = GetParam().lowered_to;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    std::string answer = real_call(caller);
    ::close(caller);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
    // What is written does not matter; any byte ends the child's loop and makes it report.
    ASSERT_TRUE(tell_child('x'));
    // Room was made by closing flood connections, which came back.
    EXPECT_GT(hear_child<size_t>().value_or(0), 0u);
}

// Both flood sizes exceed the soft limit of 1024. The last case is named
// of_1100_under_a_limit_lowered_to_512.
INSTANTIATE_TEST_SUITE_P(Floods, BridgeFloodAtUsualLimit, testing::Values(Flood { 1100, 0 }, Flood { 3000, 0 }, Flood { 1100, 512 }),
    [](const testing::TestParamInfo<Flood>& info) {
        return info.param.lowered_to > 0 ? fmt::format("of_{}_under_a_limit_lowered_to_{}", info.param.connections, info.param.lowered_to)
                                         : fmt::format("of_{}", info.param.connections);
    });

// The general read deadline is set far away, so a close within the client's patience has to come
// from the shorter one for heads.
class BridgeTokenlessHead : public BridgeFixture {
protected:
    BridgeTokenlessHead()
    {
        m_limits.tokenless_head_timeout = std::chrono::seconds(1);
        m_limits.read_timeout = std::chrono::seconds(60);
    }
};

// Without a token a head has a short deadline: a new connection's from its
// start, a later request's from its first byte.
TEST_F(BridgeTokenlessHead, connection_without_a_complete_head_is_closed_early)
{
    HttpClient silent;
    ASSERT_FALSE(silent.connect(m_port));
    HttpClient partial;
    ASSERT_FALSE(partial.connect(m_port));
    ASSERT_FALSE(partial.write_raw(fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: {}\r\n", own_host())));
    HttpClient later;
    ASSERT_FALSE(later.connect(m_port));
    // A finished page request without a token leaves the connection open. The half head sent after
    // it then has to start a deadline of its own.
    auto page = later.request(get("/"));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->result_int(), 200u);
    ASSERT_FALSE(later.write_raw(fmt::format("GET /notices.json HTTP/1.1\r\nHost: {}\r\n", own_host())));
    EXPECT_TRUE(silent.closed_by_server());
    EXPECT_TRUE(partial.closed_by_server());
    EXPECT_TRUE(later.closed_by_server());
}

TEST(BridgeLifecycle, reply_after_stop_is_harmless)
{
    std::promise<std::shared_ptr<host::Reply>> held;
    host::Bridge::Handlers handlers;
    // The reply is moved out to the test, which becomes its owner and can keep it longer than the
    // bridge lives.
    handlers.on_ipc = [&](host::IpcCall, std::shared_ptr<host::Reply> reply) { held.set_value(std::move(reply)); };
    auto bridge = std::make_unique<host::Bridge>(std::move(handlers));
    auto port = bridge->start();
    ASSERT_TRUE(port) << port.error();
    std::string token = bridge->register_window("main");

    HttpClient client;
    ASSERT_FALSE(client.connect(*port));
    ASSERT_FALSE(client.write_raw(fmt::format(
        "POST /ipc/wait HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Trovane-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}", *port, token)));
    auto future = held.get_future();
    // The call has to be in progress before the bridge is stopped, or there would be no open reply
    // to test.
    ASSERT_EQ(future.wait_for(client_patience), std::future_status::ready);
    auto reply = future.get();

    bridge->stop();
    EXPECT_TRUE(client.closed_by_server());
    bridge.reset();
    // By now the connection is closed and the bridge destroyed. The reply must manage without
    // either and still count itself as answered, though no client gets the value.
    reply->resolve(Json(1));
    EXPECT_TRUE(reply->answered());
}

TEST(BridgeLifecycle, restarts_after_stop)
{
    host::Bridge bridge(host::Bridge::Handlers {});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto port = bridge.start();
        ASSERT_TRUE(port) << port.error();
        // Compared in each round because the second start may be given another port, and port()
        // must not keep the old one.
        EXPECT_EQ(bridge.port(), *port);
        HttpClient client;
        ASSERT_FALSE(client.connect(*port));
        Request request { http::verb::get, "/", 11 };
        request.set(http::field::host, fmt::format("127.0.0.1:{}", *port));
        auto response = client.request(request);
        ASSERT_TRUE(response);
        // There are no assets, so a 404 is the normal answer here and proof enough that the
        // restarted bridge is serving.
        EXPECT_EQ(response->result_int(), 404u);
        bridge.stop();
    }
}

} // namespace
