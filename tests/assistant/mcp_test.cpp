/*
 * Tests the MCP endpoint at three depths: head screening and JSON-RPC answers by direct call, the
 * relay of tool calls to a page function set by the test, and the whole server over loopback
 * sockets. Relay ties them together: it holds the shared McpState, builds the hooks and records
 * what is emitted, and an answer returns through mcp_action_result under the action's id. The
 * socket tests start the server on port 0 and read the real port from the state. Relay's timeouts
 * are copied by hooks(), so a test changes them before it starts the server.
 */
#include "assistant/mcp.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace assistant {
namespace {

using host::Json;

// Thirty-two characters long; the rows below cut or add one byte to show that the whole token must
// match.
constexpr const char* SERVER_TOKEN = "0123456789abcdef0123456789abcdef";

// Builds a request that passes every screening check, so a test can alter one thing and know which
// check answered. Passing nullopt leaves the authorization out; origin and protocol version keep
// their defaults.
McpHttpRequest mcp_post(std::optional<std::string> authorization = std::string("Bearer ") + SERVER_TOKEN)
{
    McpHttpRequest request;
    request.target = "/mcp";
    request.method = "POST";
    request.host = "127.0.0.1:41434";
    request.authorization = std::move(authorization);
    return request;
}

TEST(McpScreening, loopback_hosts_are_the_three_exact_names)
{
    // Surrounding blanks and a port do not count, but the rest must match byte for byte: capitals,
    // a trailing dot, the long form of the IPv6 address and other 127.x addresses are refused.
    // IPv6 needs its opening bracket, while a missing closing one is tolerated.
    const std::pair<const char*, bool> cases[] = {
        { "localhost:41434", true },
        { "127.0.0.1", true },
        { " [::1]:41434 ", true },
        { "[::1", true },
        { "::1", false },
        { "LOCALHOST", false },
        { "127.0.0.2", false },
        { "localhost.", false },
        { "0.0.0.0:41434", false },
        { "", false },
        { "[0:0:0:0:0:0:0:1]", false },
    };
    for (const auto& [host, local] : cases) {
        // All rows share one EXPECT line, so the trace is what tells which host failed.
        SCOPED_TRACE(host);
        EXPECT_EQ(is_loopback_host(host), local);
    }
}

// The head is screened in a fixed order: path, method, host and origin, token.
TEST(McpScreening, the_first_failing_check_names_the_status)
{
    // A row edits a passing request through change. A status of nullopt means the head was let
    // through.
    struct Case {
        const char* name;
        std::function<void(McpHttpRequest&)> change;
        bool allow_any_host;
        std::optional<unsigned> status;
    };
    auto with = [](auto change) { return std::function<void(McpHttpRequest&)>(change); };
    // The order shows in rows that break two checks at once: "/mcp/" without a token gives 404 and
    // not 401, GET without a token gives 405, and a foreign Origin with a bad token gives 403.
    // allow_any_host lifts the Host check alone, so the rebinding row is still stopped by its
    // Origin.
    const Case cases[] = {
        { "passes", with([](McpHttpRequest&) {}), false, std::nullopt },
        { "other path before the token", with([](McpHttpRequest& r) { r.target = "/mcp/", r.authorization.reset(); }), false, 404 },
        { "query", with([](McpHttpRequest& r) { r.target = "/mcp?x=1"; }), false, 404 },
        { "GET", with([](McpHttpRequest& r) { r.method = "GET", r.authorization.reset(); }), false, 405 },
        { "OPTIONS preflight", with([](McpHttpRequest& r) { r.method = "OPTIONS"; }), false, 405 },
        { "no Host, no Origin", with([](McpHttpRequest& r) { r.host.reset(); }), false, std::nullopt },
        { "foreign Host", with([](McpHttpRequest& r) { r.host = "evil.example:41434"; }), false, 403 },
        { "foreign Host, any host allowed", with([](McpHttpRequest& r) { r.host = "alias.lan:41434"; }), true, std::nullopt },
        { "loopback Origin", with([](McpHttpRequest& r) { r.origin = "http://localhost:5173"; }), false, std::nullopt },
        { "blank Origin", with([](McpHttpRequest& r) { r.origin = "   "; }), false, std::nullopt },
        { "https Origin", with([](McpHttpRequest& r) { r.origin = "https://localhost"; }), false, 403 },
        { "null Origin", with([](McpHttpRequest& r) { r.origin = "null"; }), false, 403 },
        { "capital scheme", with([](McpHttpRequest& r) { r.origin = "HTTP://localhost"; }), false, 403 },
        // A page that points its own name at 127.0.0.1 still sends its Origin.
        { "rebinding page, any host allowed",
            with([](McpHttpRequest& r) { r.host = "rebind.example:41434", r.origin = "http://rebind.example:41434"; }), true, 403 },
        { "foreign Origin wins over a bad token", with([](McpHttpRequest& r) { r.origin = "http://evil.example", r.authorization = "x"; }),
            false, 403 },
        { "no token", with([](McpHttpRequest& r) { r.authorization.reset(); }), false, 401 },
        { "lower-case scheme", with([](McpHttpRequest& r) { r.authorization = std::string("bearer ") + SERVER_TOKEN; }), false, 401 },
        { "two blanks", with([](McpHttpRequest& r) { r.authorization = std::string("Bearer  ") + SERVER_TOKEN; }), false, 401 },
        { "token alone", with([](McpHttpRequest& r) { r.authorization = SERVER_TOKEN; }), false, 401 },
        { "one byte short", with([](McpHttpRequest& r) { r.authorization = std::string("Bearer ") + std::string(SERVER_TOKEN).substr(1); }),
            false, 401 },
        { "one byte long", with([](McpHttpRequest& r) { r.authorization = std::string("Bearer ") + SERVER_TOKEN + "0"; }), false, 401 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each row starts from a fresh request, so one row's edit cannot carry over into the next.
        auto request = mcp_post();
        test.change(request);
        EXPECT_EQ(screen_mcp_head(request, SERVER_TOKEN, test.allow_any_host), test.status);
    }
}

// Holds the state and the page side of a test. The hook made by hooks() captures this object's
// address, so a Relay must stay in place and outlive every server or call that uses its hooks.
struct Relay {
    // Shared because start_mcp_server takes the pointer itself, while the direct calls take a
    // reference to the same state.
    std::shared_ptr<McpState> state = std::make_shared<McpState>();
    std::vector<Json> emitted;
    // What the page does with each event; answers the emission's success.
    std::function<bool(const Json&)> page = [](const Json&) { return true; };
    // Both timeouts are read when hooks() runs; changing them afterwards has no effect on hooks
    // already handed out.
    uint64_t request_timeout_ms = 30'000;
    uint64_t head_timeout_ms = 2'000;
    McpHooks hooks()
    {
        McpHooks hooks;
        // The event is recorded before the page is asked, so an emission that the page fails still
        // shows up in emitted.
        hooks.emit_agent_action = [this](const Json& payload) {
            emitted.push_back(payload);
            return page(payload);
        };
        // The clock stands still at 1000, which makes the deadline in emitted actions a constant,
        // 13000, that can be compared as text.
        hooks.now_ms = [] { return uint64_t { 1'000 }; };
        // Keeps the test with a silent page short.
        hooks.action_wait_ms = 200;
        hooks.request_timeout_ms = request_timeout_ms;
        hooks.head_timeout_ms = head_timeout_ms;
        return hooks;
    }
    // Skips head screening and answers the body in the calling thread, so a tools/call blocks here
    // until the page answers or the wait runs out. A version of nullopt stands for a request
    // without the protocol version header.
    McpHttpAnswer send(std::string_view body, std::optional<std::string> version = std::nullopt)
    {
        auto request = mcp_post();
        request.protocol_version = std::move(version);
        return answer_mcp_body(*state, hooks(), request, body);
    }
};

TEST(McpJsonRpc, bodies_and_messages_are_answered_as_the_protocol_says)
{
    // The answer is compared as exact text, so key order and spacing count too; nullopt means the
    // reply has no body at all.
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> version;
        unsigned status;
        std::optional<std::string> answer;
    };
    // Unlike the other answers, whose keys come in alphabetical order, this one starts with
    // jsonrpc. The comparison is byte for byte, so the order here must stay as it is.
    const std::string parse_error = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";
    const std::string single_only
        = R"({"error":{"code":-32600,"message":"invalid request: this protocol version takes one message per request"},"id":null,"jsonrpc":"2.0"})";
    // What decides between an answer and a bare 202 is whether the id key is present: a null id is
    // answered, while "{}" is taken as a notification even without a method. An unknown method is
    // an error inside a 200, whereas a body that cannot be read, or a batch the version does not
    // allow, gives 400.
    const Case cases[] = {
        { "ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", std::nullopt, 200, R"({"id":1,"jsonrpc":"2.0","result":{}})" },
        { "null id is an id", R"({"id":null,"method":"ping"})", std::nullopt, 200, R"({"id":null,"jsonrpc":"2.0","result":{}})" },
        { "object id", R"({"id":{"a":[1]},"method":"ping"})", std::nullopt, 200, R"({"id":{"a":[1]},"jsonrpc":"2.0","result":{}})" },
        { "notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt, 202, std::nullopt },
        { "other case", R"({"id":"a","method":"PING"})", std::nullopt, 200,
            R"({"error":{"code":-32601,"message":"method not found: PING"},"id":"a","jsonrpc":"2.0"})" },
        { "no method", R"({"id":2})", std::nullopt, 200,
            R"({"error":{"code":-32601,"message":"method not found: "},"id":2,"jsonrpc":"2.0"})" },
        { "tools before any publish", R"({"id":3,"method":"tools/list"})", std::nullopt, 200,
            R"({"id":3,"jsonrpc":"2.0","result":{"tools":[]}})" },
        { "empty body", "", std::nullopt, 400, parse_error },
        { "half a document", "{", std::nullopt, 400, parse_error },
        { "two documents", "{} {}", std::nullopt, 400, parse_error },
        { "too deep", std::string(129, '[') + std::string(129, ']'), std::nullopt, 400, parse_error },
        { "not UTF-8", "{\"id\":1,\"method\":\"\xff\"}", std::nullopt, 400, std::nullopt },
        { "object without id", "{}", std::nullopt, 202, std::nullopt },
        // A batch under the versions that allowed one gets the batch answer.
        { "batch, no version header", R"([{"id":1,"method":"ping"},{"method":"notifications/x"},{"id":2,"method":"ping"}])", std::nullopt,
            200, R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":2,"jsonrpc":"2.0","result":{}}])" },
        { "batch of notifications", R"([{"method":"a"},{"method":"b"}])", "2025-03-26", 202, std::nullopt },
        { "batch under a single-message version", R"([{"id":1,"method":"ping"}])", "2025-06-18", 400, single_only },
        { "batch under the newest version", R"([{"id":1,"method":"ping"}])", "2025-11-25", 400, single_only },
        { "empty batch", "[]", std::nullopt, 400,
            R"({"error":{"code":-32600,"message":"invalid request: empty batch"},"id":null,"jsonrpc":"2.0"})" },
    };
    Relay relay;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto answer = relay.send(test.body, test.version);
        EXPECT_EQ(answer.status, test.status);
        EXPECT_EQ(answer.json_body, test.answer);
    }
    // None of the rows calls a tool, so nothing may have reached the page.
    EXPECT_TRUE(relay.emitted.empty());

    // Valid JSON of exactly the limit: the opening part is 31 bytes and the closing quote and
    // brace take 2, so the filler is the limit less 33.
    std::string largest = R"({"id":1,"method":"ping","pad":")";
    largest += std::string(MCP_BODY_LIMIT - largest.size() - 2, 'x') + "\"}";
    ASSERT_EQ(largest.size(), MCP_BODY_LIMIT);
    EXPECT_EQ(relay.send(largest).status, 200u);
    // A trailing space leaves the JSON valid, so this 413 can only come from the size.
    EXPECT_EQ(relay.send(largest + " ").status, 413u);
}

TEST(McpJsonRpc, initialize_answers_the_newest_version_both_speak)
{
    struct Case {
        Json params;
        std::string version;
    };
    // A version the server knows is echoed, and any other text, even an empty one, gets
    // 2025-11-25. A value that is not text, a missing key or null params falls back to 2025-03-26;
    // the number 20250326 gets that answer because it is a number, not because of its digits.
    const Case cases[] = {
        { Json { { "protocolVersion", "2025-06-18" } }, "2025-06-18" },
        { Json { { "protocolVersion", "2024-11-05" } }, "2024-11-05" },
        { Json { { "protocolVersion", "2099-01-01" } }, "2025-11-25" },
        { Json { { "protocolVersion", "" } }, "2025-11-25" },
        { Json { { "protocolVersion", 20250326 } }, "2025-03-26" },
        { Json::object(), "2025-03-26" },
        { Json(nullptr), "2025-03-26" },
    };
    Relay relay;
    for (const auto& [params, version] : cases) {
        SCOPED_TRACE(params.dump());
        Json request { { "id", 1 }, { "method", "initialize" }, { "params", params } };
        // Goes one level below answer_mcp_body, with the request already parsed and an empty tool
        // list.
        auto answer = dispatch_jsonrpc(request, Json::array(), *relay.state, relay.hooks());
        // The next line dereferences the answer, so the row cannot go on without one.
        ASSERT_TRUE(answer);
        const Json& result = (*answer)["result"];
        EXPECT_EQ(result["protocolVersion"], version);
        EXPECT_EQ(result["capabilities"], Json::parse(R"({"tools":{}})"));
        EXPECT_EQ(result["serverInfo"]["name"], "quorvantel-trovane");
        // The searched text spans the blank line between two paragraphs, so it checks that they
        // are joined in this order with exactly one empty line.
        EXPECT_NE(result["instructions"].get<std::string>().find("machine.\n\nCall `trovane_catalog` first"), std::string::npos);
    }
}

TEST(McpRelay, a_tool_call_becomes_an_agent_action_and_the_page_answers_it)
{
    Relay relay;
    // Declared outside the hook because the threads go on after it returns; they are joined before
    // the state is inspected.
    std::vector<std::thread> answers;
    // The answer comes from another thread and may arrive before this hook has even returned. The
    // test therefore holds only if the pending entry exists before the event is emitted.
    relay.page = [&](const Json& event) {
        // This is the relay's own action id, not the JSON-RPC id: requests 7 and 8 become actions
        // 1 and 2.
        uint64_t id = event["id"];
        bool ok = event["tool"] != "fails";
        // id and ok are copied because they end with the hook call, while relay lives until after
        // the joins.
        answers.emplace_back([&relay, id, ok] {
            // The result travels as plain text: the object sent here comes back as an escaped
            // string in the content, not as nested JSON.
            mcp_action_result(*relay.state, id, ok, ok ? R"({"done":true})" : "no such thing");
            // A second answer for the same id is dropped.
            mcp_action_result(*relay.state, id, true, "late");
        });
        return true;
    };
    // Dereferences the body, so it suits only requests that carry an id; a notification has no
    // body to parse.
    auto call = [&](const std::string& body) { return Json::parse(*relay.send(body).json_body); };

    auto done = call(R"({"id":7,"method":"tools/call","params":{"name":"trovane_call","arguments":[1,2]}})");
    EXPECT_EQ(done.dump(), R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\"done\":true}","type":"text"}],"isError":false}})");
    auto failed = call(R"({"id":8,"method":"tools/call","params":{"name":"fails"}})");
    EXPECT_EQ(failed["result"]["content"][0]["text"], "no such thing");
    EXPECT_EQ(failed["result"]["isError"], true);
    // A std::thread destroyed while still joinable ends the program, and the late answers must be
    // over before pending is read below.
    for (auto& thread : answers)
        thread.join();

    ASSERT_EQ(relay.emitted.size(), 2u);
    // Arguments pass through unchanged even when they are an array; a call without arguments is
    // sent with an empty object, as the second event shows.
    EXPECT_EQ(relay.emitted[0].dump(), R"({"args":[1,2],"deadline":13000,"id":1,"tool":"trovane_call"})");
    EXPECT_EQ(relay.emitted[1].dump(), R"({"args":{},"deadline":13000,"id":2,"tool":"fails"})");
    EXPECT_TRUE(relay.state->pending.empty());

    // A notification carries nothing out.
    EXPECT_EQ(relay.send(R"({"method":"tools/call","params":{"name":"x"}})").status, 202u);
    // Still two: the notification was accepted with 202, but its tool was not run.
    EXPECT_EQ(relay.emitted.size(), 2u);
}

TEST(McpRelay, an_unreachable_or_silent_page_gives_an_error_result_and_no_pending_action)
{
    Relay relay;
    // A false return says the event never got to the page, which has its own error text, distinct
    // from that of a page that took the event and stayed silent.
    relay.page = [](const Json&) { return false; };
    auto unreachable = Json::parse(*relay.send(R"({"id":1,"method":"tools/call","params":{"name":"a"}})").json_body);
    EXPECT_EQ(unreachable["result"]["content"][0]["text"], "No se pudo alcanzar la app.");
    EXPECT_EQ(unreachable["result"]["isError"], true);

    // The page takes the event but nobody calls mcp_action_result, so the call ends by running out
    // its wait.
    relay.page = [](const Json&) { return true; };
    auto silent = Json::parse(*relay.send(R"({"id":2,"method":"tools/call","params":{"name":"a"}})").json_body);
    EXPECT_EQ(silent["result"]["content"][0]["text"], "La acción no respondió a tiempo (¿está corriendo la app?).");
    // The action that timed out must be removed from pending, or each silent page would leave an
    // entry behind.
    EXPECT_TRUE(relay.state->pending.empty());
    // Ids keep counting across failures; a late answer is dropped.
    EXPECT_EQ(relay.emitted.back()["id"], 2);
    mcp_action_result(*relay.state, 2, true, "late");
    // Ids 1 and 2 were used up by the two failures, so the next is 3; the late answer changed
    // nothing.
    EXPECT_EQ(relay.state->next_action_id.load(), 3u);
}

// ---- the server on a real socket ----------------------------------------------

// A connection to the server; -1 when it cannot be made.
int connect_to_server(uint16_t port)
{
    // The caller owns the descriptor that comes back and must close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends raw bytes and reads to the end; the status and the whole answer.
std::pair<unsigned, std::string> http_exchange(uint16_t port, const std::string& bytes, bool half_close = true)
{
    // Reads until the server closes the connection, so it suits only exchanges that the server
    // ends. Status 0 means that no connection was made or that the answer was too short to hold a
    // status line.
    int fd = connect_to_server(port);
    if (fd < 0)
        return { 0, "" };
    size_t sent = 0;
    // send may take only part of the bytes, hence the loop. An error ends the sending but not the
    // exchange, since the server may have answered and closed before reading everything.
    // MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE would end the test
    // program.
    while (sent < bytes.size()) {
        ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += static_cast<size_t>(count);
    }
    // Closes the sending side only: the server sees the end of the input while the answer can
    // still be read.
    if (half_close)
        ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(count));
    ::close(fd);
    // "HTTP/1.1 " is nine characters, so the three digits of the status start at index 9. If an
    // interim answer came first, its 100 would be the status found here.
    unsigned status = answer.size() > 12 ? static_cast<unsigned>(std::stoul(answer.substr(9, 3))) : 0;
    return { status, answer };
}

// extra holds whole header lines, each with its own \r\n, because it is placed directly before
// Content-Length.
std::string http_post(const std::string& body, const std::string& authorization, const std::string& extra = "")
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization + "\r\nContent-Type: application/json\r\n" + extra
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs a real server on a Relay's state. Members of relay may be changed at the start of a test,
// before start() copies them into the hooks.
class McpServer : public ::testing::Test {
protected:
    // Stops the server while relay, which its hooks point into, still exists. It must also succeed
    // when the test has already stopped the server itself.
    void TearDown() override { EXPECT_TRUE(start_mcp_server(relay.state, false, "", 0, relay.hooks(), false)); }
    // Port 0 lets the system choose a free port, so tests do not collide; the chosen one is then
    // read from the state. A failed ASSERT leaves only this helper, not the test that called it.
    void start(const std::string& token = SERVER_TOKEN)
    {
        ASSERT_TRUE(start_mcp_server(relay.state, true, token, 0, relay.hooks(), false));
        port = relay.state->bound_port.load();
        ASSERT_NE(port, 0);
    }
    Relay relay;
    uint16_t port = 0;
};

TEST_F(McpServer, answers_over_http_and_stops_on_request)
{
    EXPECT_FALSE(mcp_running(*relay.state));
    start();
    EXPECT_TRUE(mcp_running(*relay.state));
    const std::string bearer = std::string("Bearer ") + SERVER_TOKEN;

    auto [status, answer] = http_exchange(port, http_post(R"({"id":1,"method":"ping"})", bearer));
    EXPECT_EQ(status, 200u);
    EXPECT_NE(answer.find("Content-Type: application/json\r\n"), std::string::npos);
    // The body begins four characters after the start of the blank line, past its \r\n\r\n.
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // No CORS header is sent, so a browser does not let a page of another origin read the answer.
    EXPECT_EQ(answer.find("Access-Control"), std::string::npos);

    EXPECT_EQ(http_exchange(port, http_post("{}", "Bearer wrong")).first, 401u);
    // No token is sent, yet the answer is 404: the path is checked first over the wire too.
    EXPECT_EQ(http_exchange(port, "GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").first, 404u);
    // The declared size alone is refused, after the token and before any byte of it.
    EXPECT_EQ(
        http_exchange(port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + bearer + "\r\nContent-Length: 262145\r\n\r\n")
            .first,
        413u);
    // A wrong token never gets the interim 100 answer.
    auto [expect_status, expect_answer] = http_exchange(
        port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(expect_status, 401u);
    EXPECT_EQ(expect_answer.find("100 Continue"), std::string::npos);

    // The stop has to be complete when the call returns, because the next lines at once expect a
    // refused connection, which http_exchange reports as status 0.
    EXPECT_TRUE(start_mcp_server(relay.state, false, "", 0, relay.hooks(), false));
    EXPECT_FALSE(mcp_running(*relay.state));
    EXPECT_EQ(http_exchange(port, http_post("{}", bearer)).first, 0u);
}

TEST_F(McpServer, a_refused_start_leaves_no_server)
{
    start();
    // Fifteen characters, one below the least length. The refusal also takes down the server that
    // was running, as the next check shows.
    auto short_token = start_mcp_server(relay.state, true, "0123456789abcde", 0, relay.hooks(), false);
    EXPECT_EQ(short_token, tl::unexpected(std::string("Token demasiado corto.")));
    EXPECT_FALSE(mcp_running(*relay.state));
    // Sixteen bytes in eight characters is long enough.
    EXPECT_TRUE(start_mcp_server(relay.state, true, "ññññññññ", 0, relay.hooks(), false));
    EXPECT_TRUE(mcp_running(*relay.state));

    uint16_t taken = relay.state->bound_port.load();
    // A second state, so that the first server keeps its port and the bind of this one has to
    // fail.
    auto other = std::make_shared<McpState>();
    auto busy = start_mcp_server(other, true, SERVER_TOKEN, taken, relay.hooks(), false);
    ASSERT_FALSE(busy);
    // rfind with position 0 tests for a prefix; what follows the colon is left open.
    EXPECT_EQ(busy.error().rfind("No se pudo abrir el puerto " + std::to_string(taken) + ": ", 0), 0u) << busy.error();
    EXPECT_FALSE(mcp_running(*other));
}

// A connection that sends `bytes` and then nothing; -1 when it cannot be made.
int hold_open(uint16_t port, std::string_view bytes)
{
    // The caller owns the descriptor, normally until answer_then_close closes it.
    int fd = connect_to_server(port);
    if (fd < 0)
        return -1;
    // A server that never answers fails the test instead of hanging it.
    struct timeval patience {
        // When it runs out, recv fails with an errno other than ECONNRESET, which is how
        // answer_then_close tells a kept connection from a closed one.
        20, 0
    };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (!bytes.empty())
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
}

// What the server sends a held connection before it hangs up (nothing when
// it cut it off); nullopt when it kept it past the client's patience.
std::optional<std::string> answer_then_close(int fd)
{
    std::string answer;
    char buffer[256];
    ssize_t count;
    while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(count));
    // A return of 0 is an orderly close and ECONNRESET a hard one; both count as let go. errno is
    // read before close, which could overwrite it.
    bool closed = count == 0 || errno == ECONNRESET;
    ::close(fd);
    return closed ? std::optional(answer) : std::nullopt;
}

// Connections that send no whole head take no slot: a real request is
// answered beside them, and each is let go at the head's deadline or cut
// off for a newer one.
TEST_F(McpServer, connections_without_a_whole_head_hold_no_slot)
{
    // Short, so that each row's holders are released soon, and set before start() because the
    // server gets a copy.
    relay.head_timeout_ms = 500;
    start();
    struct Case {
        const char* name;
        size_t count;
        std::string_view bytes;
    };
    // The first two rows open as many connections as there are slots, so a single slot left free
    // for the ping would show nothing if idle connections counted. The third goes well beyond that
    // number.
    const Case cases[] = {
        { "silent", MCP_MAX_IN_FLIGHT, "" },
        { "part of a head", MCP_MAX_IN_FLIGHT, "POST /mcp HTTP/1.1\r\n" },
        { "more than are screened at once", 100, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<int> holders;
        for (size_t index = 0; index < test.count; ++index) {
            int fd = hold_open(port, test.bytes);
            ASSERT_GE(fd, 0);
            holders.push_back(fd);
        }
        // Sent while every holder is still open on the client's side; a 200 shows that they do not
        // block it.
        auto [status, answer] = http_exchange(port, http_post(R"({"id":1,"method":"ping"})", std::string("Bearer ") + SERVER_TOKEN));
        EXPECT_EQ(status, 200u) << answer;
        // Waiting for each holder to be let go also clears the field for the next row.
        for (int fd : holders) {
            auto last = answer_then_close(fd);
            ASSERT_TRUE(last);
            // Empty means cut off without a word; otherwise the deadline passed and the server
            // said 400.
            EXPECT_TRUE(last->empty() || last->starts_with("HTTP/1.1 400")) << *last;
        }
    }
}

// Eight requests whose heads passed screening but whose bodies never come
// hold every slot: a ninth is turned away at once, and the slots come back
// when their requests time out.
TEST_F(McpServer, requests_in_flight_fill_the_slots_then_time_out)
{
    // Has to last until all slots are filled and the extra request is refused, or the first holder
    // would give its slot back too early.
    relay.request_timeout_ms = 3000;
    start();
    const std::string bearer = std::string("Bearer ") + SERVER_TOKEN;
    // The interim answer comes once the request holds its slot.
    std::string head = http_post(R"({"id":1,"method":"ping"})", bearer, "Expect: 100-continue\r\n");
    // Keeps the head with its blank line and drops the body, so Content-Length promises bytes that
    // never come.
    head.resize(head.find("\r\n\r\n") + 4);
    std::vector<int> holders;
    for (size_t index = 0; index < MCP_MAX_IN_FLIGHT; ++index) {
        int fd = hold_open(port, head);
        ASSERT_GE(fd, 0);
        holders.push_back(fd);
        std::string interim;
        char buffer[256];
        ssize_t count;
        // Waits for the interim answer before opening the next holder, so every slot is known to
        // be taken when the extra request goes out.
        while (interim.find("\r\n\r\n") == std::string::npos && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            interim.append(buffer, static_cast<size_t>(count));
        ASSERT_TRUE(interim.starts_with("HTTP/1.1 100 Continue")) << interim;
    }
    auto [refused, refusal] = http_exchange(port, http_post(R"({"id":2,"method":"ping"})", bearer));
    EXPECT_EQ(refused, 503u) << refusal;
    // Ending in the blank line means that the refusal carries no body.
    EXPECT_TRUE(refusal.ends_with("\r\n\r\n")) << refusal;
    // Each holder is answered once its time is up; having read it, the holder goes.
    for (int fd : holders) {
        auto last = answer_then_close(fd);
        ASSERT_TRUE(last);
        EXPECT_TRUE(last->starts_with("HTTP/1.1 400")) << *last;
    }
    unsigned status = 0;
    // A slot may come back slightly after the client sees its connection close, so a 503 is
    // retried, up to 100 times.
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt)
        status = http_exchange(port, http_post(R"({"id":1,"method":"ping"})", bearer)).first;
    EXPECT_EQ(status, 200u);
}

} // namespace
} // namespace assistant
