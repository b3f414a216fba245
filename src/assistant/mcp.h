#pragma once

#include "host/json.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <vector>

namespace host {
class App;
}

namespace assistant {

inline constexpr size_t MCP_MAX_IN_FLIGHT = 8;
inline constexpr size_t MCP_MAX_ACCEPT_FAILURES = 20;
inline constexpr size_t MCP_BODY_LIMIT = 262'144;
inline constexpr uint64_t MCP_ACTION_DEADLINE_MS = 12'000;
inline constexpr uint64_t MCP_ACTION_WAIT_MS = 15'000;
inline constexpr std::string_view MCP_TOKEN_SECRET_KEY = "mcp.token";

// One answer of the page to a relayed tool call.
struct ActionAnswer {
    bool is_error = false;
    std::string text;
};

// The one-shot slot a waiting tool call receives its answer in.
class ActionSlot {
public:
    // Never blocks; a second answer is dropped.
    void send(ActionAnswer answer);
    // The answer, or nothing once `timeout_ms` (counted once, from the call) ran out.
    std::optional<ActionAnswer> wait(uint64_t timeout_ms);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<ActionAnswer> m_answer;
};

// The local MCP server's shared state; each part under its own lock.
struct McpState {
    std::mutex server_thread_lock;
    std::optional<std::thread> server_thread;

    std::mutex running_lock;
    std::shared_ptr<std::atomic<bool>> running;

    std::mutex tools_lock;
    host::Json tools = host::Json::array();

    std::mutex pending_lock;
    std::map<uint64_t, std::shared_ptr<ActionSlot>> pending;
    std::atomic<uint64_t> next_action_id { 1 };

    // The port the running server is bound to (0 when none); for its callers' tests.
    std::atomic<uint16_t> bound_port { 0 };

    // Held for the whole of every start or stop.
    std::mutex start_lock;

    ~McpState();
};

// What the server needs of the program: the event to the main window and
// the clock. The emission answers false when the page cannot be reached.
struct McpHooks {
    std::function<bool(const host::Json& payload)> emit_agent_action;
    std::function<uint64_t()> now_ms;
    // How long a tool call waits for the page's answer.
    uint64_t action_wait_ms = MCP_ACTION_WAIT_MS;
    // How long a request may take to arrive whole, and its head.
    uint64_t request_timeout_ms = 30'000;
    uint64_t head_timeout_ms = 2'000;
};

McpHooks app_mcp_hooks(host::App& app);

// Stops the running server and, when `enabled`, starts a new one on
// 127.0.0.1:`port`. The token never leaves the server's request handler.
tl::expected<void, std::string> start_mcp_server(
    const std::shared_ptr<McpState>& state, bool enabled, const std::string& token, uint16_t port, McpHooks hooks, bool allow_any_host);

bool mcp_running(McpState& state);
void mcp_set_tools(McpState& state, host::Json tools);
void mcp_action_result(McpState& state, uint64_t id, bool ok, std::string payload);

// ---- screening (the HTTP side) ------------------------------------------------

bool is_loopback_host(std::string_view text);
// A missing or blank Origin passes; otherwise only "http://" and a loopback host.
bool is_loopback_origin(std::optional<std::string_view> origin);

// One request as the server screens it; headers looked up by the first of a name.
struct McpHttpRequest {
    std::string target;
    std::string method;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> authorization;
    std::optional<std::string> protocol_version;
};

struct McpHttpAnswer {
    unsigned status = 0;
    // With a body, the content type is "application/json".
    std::optional<std::string> json_body;
};

// Steps before the body: the status that refuses the request, or nothing.
std::optional<unsigned> screen_mcp_head(const McpHttpRequest& request, const std::string& token, bool allow_any_host);
// The answer to a body that passed the head's screening.
McpHttpAnswer answer_mcp_body(McpState& state, const McpHooks& hooks, const McpHttpRequest& request, std::string_view body);

// ---- JSON-RPC -----------------------------------------------------------------

// The protocol versions this server speaks, newest first.
const std::vector<std::string_view>& mcp_protocol_versions();
// The version "initialize" answers for the one the client asked for.
std::string negotiate_protocol_version(const host::Json* requested);
// Whether a request under this version may be a JSON-RPC batch (the header
// absent counts as the oldest transport version, which allowed them).
bool batch_allowed(const std::optional<std::string>& protocol_version);

host::Json jsonrpc_result(std::optional<host::Json> id, host::Json result);
host::Json jsonrpc_error(std::optional<host::Json> id, int code, std::string message);

// One message: nothing for a notification.
std::optional<host::Json> dispatch_jsonrpc(const host::Json& request, host::Json tools, McpState& state, const McpHooks& hooks);

// The relay of one "tools/call" to the page; the MCP tool result.
host::Json relay_tool_call(McpState& state, const McpHooks& hooks, const host::Json& request);

} // namespace assistant
