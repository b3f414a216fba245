/*
 * Answers MCP requests arriving over HTTP and relays tool calls to the application's page. A
 * request's head is meant for screen_mcp_head first and its body for answer_mcp_body, which parses
 * it, copies the tool list and hands each message to dispatch_jsonrpc. A "tools/call" becomes an
 * event with a fresh id, and relay_tool_call then blocks on an ActionSlot until mcp_action_result
 * brings the answer for that id or the wait runs out. The pending map joins the two sides; it, the
 * tool list and the running flag each have a lock of their own, and none is held while a call
 * waits.
 */
#include "assistant/mcp.h"

#include "base/json_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version.h"
#include "host/app.h"
#include "host/events.h"
#include "platform/digests.h"

#include <algorithm>
#include <chrono>

namespace assistant {

namespace {

constexpr size_t MCP_MAX_JSON_DEPTH = 128;
// Answered when "initialize" names no version or one that is not a string; an unknown string gets
// the newest version instead.
constexpr std::string_view MCP_DEFAULT_PROTOCOL_VERSION = "2025-03-26";
// The first version whose transport takes one message per request.
constexpr std::string_view MCP_SINGLE_MESSAGE_VERSION = "2025-06-18";
// Fixed text with a null id, because a body that does not parse has no id to echo.
constexpr std::string_view MCP_PARSE_ERROR_BODY = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";

// Sent with every "initialize" answer. The tool names in it are not checked against the list given
// to mcp_set_tools, so the two have to be kept in step by hand.
constexpr std::string_view MCP_INSTRUCTIONS
    = "Quorvantel Trovane \u2014 the user's own menu-bar hub, running on their machine.\n"
      "\n"
      "Call `trovane_catalog` first: it lists the widgets and actions available on THIS device. Then `trovane_call` runs one. The "
      "catalog is per-device and changes as the user installs, disables or hides widgets, so read it instead of assuming an action "
      "exists.\n"
      "\n"
      "Two things worth offering when the conversation gives you the opening:\n"
      "- The user can dictate their day (\"9:30 llamo a Lucía, comprar pan, la propuesta el viernes\") and you can turn it into "
      "lines on their to-do list (the `todo` tool), with a reminder where there is a time. Say what you understood before creating "
      "anything.\n"
      "- Whatever you schedule fires on their machine even with the app closed and this conversation long over: the schedule is "
      "native, not a timer in your head.\n"
      "\n"
      "If the user asks about their day (\"Mi d\u00eda\" / \"my day\", planning it, what's left), call the my_day tool first: it "
      "explains how this Trovane keeps a day.\n"
      "\n"
      "Offer these when they fit what the user is already doing. Do not open a session by asking for their day.";

// This text and the next reach the client inside a tool result with isError set, not as JSON-RPC
// errors.
constexpr std::string_view MCP_UNREACHABLE_TEXT = "No se pudo alcanzar la app.";
constexpr std::string_view MCP_TIMEOUT_TEXT = "La acción no respondió a tiempo (¿está corriendo la app?).";

// Null for a value that is not an object, so callers can look into unchecked input. The pointer
// leads into `value` and is good only while that lives unchanged.
const host::Json* member(const host::Json& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

const host::Json* params_member(const host::Json& request, std::string_view key)
{
    const host::Json* params = member(request, "params");
    return params ? member(*params, key) : nullptr;
}

host::Json tool_result(bool is_error, std::string text)
{
    host::Json item = host::Json::object();
    item["text"] = std::move(text);
    item["type"] = "text";
    host::Json result = host::Json::object();
    result["content"] = host::Json::array({ std::move(item) });
    result["isError"] = is_error;
    return result;
}

host::Json initialize_result(const host::Json& request)
{
    host::Json server_info = host::Json::object();
    server_info["name"] = "quorvantel-trovane";
    server_info["version"] = base::VERSION;
    host::Json result = host::Json::object();
    result["capabilities"] = host::Json { { "tools", host::Json::object() } };
    result["instructions"] = MCP_INSTRUCTIONS;
    // Null when "params" is absent or is an array; negotiation then falls back to the default
    // version.
    result["protocolVersion"] = negotiate_protocol_version(params_member(request, "protocolVersion"));
    result["serverInfo"] = std::move(server_info);
    return result;
}

} // namespace

// ---- answer slot --------------------------------------------------------------

void ActionSlot::send(ActionAnswer answer)
{
    {
        std::lock_guard lock(m_lock);
        // The first answer wins. The lock is released before the notification, so the woken thread
        // does not run straight into a held mutex.
        if (m_answer)
            return;
        m_answer = std::move(answer);
    }
    m_changed.notify_all();
}

std::optional<ActionAnswer> ActionSlot::wait(uint64_t timeout_ms)
{
    std::unique_lock lock(m_lock);
    // The end is fixed once on the steady clock, so neither early wake-ups nor a changed system
    // time stretch the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The predicate is checked before sleeping too, so an answer sent before the wait began is
    // returned at once.
    m_changed.wait_until(lock, until, [&] { return m_answer.has_value(); });
    return m_answer;
}

McpState::~McpState()
{
    // The flag is cleared before the join. The join itself is needed because destroying a
    // std::thread that is still joinable ends the program.
    if (running)
        running->store(false);
    if (server_thread && server_thread->joinable())
        server_thread->join();
}

McpHooks app_mcp_hooks(host::App& app)
{
    McpHooks hooks;
    auto alive = app.while_alive();
    // The raw pointer is used only inside the callable given to `alive`, whose result becomes the
    // emission's result.
    host::App* handle = &app;
    hooks.emit_agent_action
        = [alive, handle](const host::Json& payload) { return alive([&] { handle->events().emit_to("main", "agent-action", payload); }); };
    hooks.now_ms = [clock = app.shared_clock()] { return clock->now_ms(); };
    return hooks;
}

bool mcp_running(McpState& state)
{
    std::lock_guard lock(state.running_lock);
    return state.running && state.running->load();
}

void mcp_set_tools(McpState& state, host::Json tools)
{
    // Replaces the whole list; a request already being answered keeps the copy it took.
    std::lock_guard lock(state.tools_lock);
    state.tools = std::move(tools);
}

void mcp_action_result(McpState& state, uint64_t id, bool ok, std::string payload)
{
    std::shared_ptr<ActionSlot> slot;
    {
        std::lock_guard lock(state.pending_lock);
        // An id that was already answered or has timed out is no longer in the map, and its answer
        // is dropped.
        auto found = state.pending.find(id);
        if (found == state.pending.end())
            return;
        slot = std::move(found->second);
        state.pending.erase(found);
    }
    // Sent after the lock is released, on a slot this function co-owns, so the waiting call may
    // end at any moment. `ok` is turned round because the slot carries an error flag.
    slot->send({ !ok, std::move(payload) });
}

// ---- screening ----------------------------------------------------------------

bool is_loopback_host(std::string_view text)
{
    text = base::trim_blanks(text);
    std::string_view host;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        host = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        host = text.substr(0, text.find(':'));
    }
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

bool is_loopback_origin(std::optional<std::string_view> origin)
{
    if (!origin)
        return true;
    std::string_view value = base::trim_blanks(*origin);
    if (value.empty())
        return true;
    constexpr std::string_view scheme = "http://";
    return value.size() >= scheme.size() && value.substr(0, scheme.size()) == scheme && is_loopback_host(value.substr(scheme.size()));
}

std::optional<unsigned> screen_mcp_head(const McpHttpRequest& request, const std::string& token, bool allow_any_host)
{
    // The checks run from path to method to sender to token, so a caller sees 401 only when all
    // the others have passed.
    if (request.target != "/mcp")
        return 404;
    if (request.method != "POST")
        return 405;
    // A page elsewhere that points a name of its own at 127.0.0.1 sends its
    // own Origin; allowing any Host must not let it in.
    bool host_passes = allow_any_host || !request.host || is_loopback_host(*request.host);
    if (!host_passes || !is_loopback_origin(request.origin))
        return 403;
    // The whole header value is compared, prefix included: the scheme has to be spelled "Bearer "
    // with one space. Unlike Host, a missing Authorization does not pass.
    if (!request.authorization || !platform::constant_time_equal(*request.authorization, "Bearer " + token))
        return 401;
    return std::nullopt;
}

McpHttpAnswer answer_mcp_body(McpState& state, const McpHooks& hooks, const McpHttpRequest& request, std::string_view body)
{
    // Checked before any parsing; a body of exactly the limit still passes.
    if (body.size() > MCP_BODY_LIMIT)
        return { 413, std::nullopt };
    if (!base::is_valid_utf8(body))
        return { 400, std::nullopt };
    auto read = base::read_json(body, { .max_depth = MCP_MAX_JSON_DEPTH });
    if (!read)
        return { 400, std::string(MCP_PARSE_ERROR_BODY) };
    host::Json message = std::move(*read);

    // Copied so that the lock is not held through a tool call, and so that all messages of one
    // batch see the same list.
    host::Json tools;
    {
        std::lock_guard lock(state.tools_lock);
        tools = state.tools;
    }

    if (message.is_array()) {
        if (!batch_allowed(request.protocol_version) || message.empty()) {
            auto refusal = jsonrpc_error(host::Json(nullptr), -32600,
                message.empty() ? "invalid request: empty batch" : "invalid request: this protocol version takes one message per request");
            return { 400, refusal.dump() };
        }
        host::Json answers = host::Json::array();
        // Messages run one after another, and a tool call blocks until its answer or timeout. With
        // the default wait of 15 s, a batch of three unanswered calls takes about 45 s.
        for (const auto& element : message) {
            if (auto answer = dispatch_jsonrpc(element, tools, state, hooks))
                answers.push_back(std::move(*answer));
        }
        // A batch of notifications alone has nothing to answer: 202 without a body, not an empty
        // array.
        if (answers.empty())
            return { 202, std::nullopt };
        return { 200, answers.dump() };
    }

    auto answer = dispatch_jsonrpc(message, std::move(tools), state, hooks);
    if (!answer)
        return { 202, std::nullopt };
    return { 200, answer->dump() };
}

// ---- JSON-RPC -----------------------------------------------------------------

const std::vector<std::string_view>& mcp_protocol_versions()
{
    // Keep the newest first: negotiate_protocol_version offers front() to clients that ask for an
    // unknown version.
    static const std::vector<std::string_view> versions { "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05" };
    return versions;
}

std::string negotiate_protocol_version(const host::Json* requested)
{
    if (!requested || !requested->is_string())
        return std::string(MCP_DEFAULT_PROTOCOL_VERSION);
    const auto& text = requested->get_ref<const std::string&>();
    const auto& versions = mcp_protocol_versions();
    // A listed version such as "2025-06-18" is echoed; an unlisted one such as "2024-01-01" gets
    // "2025-11-25".
    if (std::find(versions.begin(), versions.end(), text) != versions.end())
        return text;
    return std::string(versions.front());
}

bool batch_allowed(const std::optional<std::string>& protocol_version)
{
    // Versions are dates, so their texts order as they do.
    return !protocol_version || base::trim_blanks(*protocol_version) < MCP_SINGLE_MESSAGE_VERSION;
}

host::Json jsonrpc_result(std::optional<host::Json> id, host::Json result)
{
    host::Json answer = host::Json::object();
    answer["id"] = id ? std::move(*id) : host::Json(nullptr);
    answer["jsonrpc"] = "2.0";
    answer["result"] = std::move(result);
    return answer;
}

host::Json jsonrpc_error(std::optional<host::Json> id, int code, std::string message)
{
    host::Json error = host::Json::object();
    error["code"] = code;
    error["message"] = std::move(message);
    host::Json answer = host::Json::object();
    answer["error"] = std::move(error);
    answer["id"] = id ? std::move(*id) : host::Json(nullptr);
    answer["jsonrpc"] = "2.0";
    return answer;
}

std::optional<host::Json> dispatch_jsonrpc(const host::Json& request, host::Json tools, McpState& state, const McpHooks& hooks)
{
    const host::Json* id = member(request, "id");
    // A message without an id gets no answer and is not carried out either, even if it names
    // "tools/call". An id that is present but null still counts as a request.
    if (!id)
        return std::nullopt;
    const host::Json* method_member = member(request, "method");
    // A missing or non-string method becomes an empty name and ends in "method not found".
    std::string method = method_member && method_member->is_string() ? method_member->get<std::string>() : std::string {};

    if (method == "initialize")
        return jsonrpc_result(*id, initialize_result(request));
    if (method == "ping")
        return jsonrpc_result(*id, host::Json::object());
    if (method == "tools/list")
        return jsonrpc_result(*id, host::Json { { "tools", std::move(tools) } });
    if (method == "tools/call")
        return jsonrpc_result(*id, relay_tool_call(state, hooks, request));
    return jsonrpc_error(*id, -32601, "method not found: " + method);
}

host::Json relay_tool_call(McpState& state, const McpHooks& hooks, const host::Json& request)
{
    const host::Json* name = params_member(request, "name");
    const host::Json* arguments = params_member(request, "arguments");
    std::string tool = name && name->is_string() ? name->get<std::string>() : std::string {};

    uint64_t id = state.next_action_id.fetch_add(1);
    auto slot = std::make_shared<ActionSlot>();
    {
        std::lock_guard lock(state.pending_lock);
        // Registered before the event goes out, since the page may answer before the emission
        // returns.
        state.pending[id] = slot;
    }
    // Needed on both failure paths, or the entry would stay in the map; on success
    // mcp_action_result has already removed it.
    auto forget = [&] {
        std::lock_guard lock(state.pending_lock);
        state.pending.erase(id);
    };

    host::Json event = host::Json::object();
    event["args"] = arguments ? *arguments : host::Json::object();
    // The page's deadline falls before the server stops waiting: emitted at 100,000 ms, the event
    // says 112,000, while the default wait lasts until about 115,000.
    event["deadline"] = hooks.now_ms() + MCP_ACTION_DEADLINE_MS;
    event["id"] = id;
    event["tool"] = tool;
    if (!hooks.emit_agent_action(event)) {
        forget();
        return tool_result(true, std::string(MCP_UNREACHABLE_TEXT));
    }

    auto answer = slot->wait(hooks.action_wait_ms);
    if (!answer) {
        forget();
        return tool_result(true, std::string(MCP_TIMEOUT_TEXT));
    }
    return tool_result(answer->is_error, std::move(answer->text));
}

} // namespace assistant
