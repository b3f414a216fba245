#include "assistant/mcp.h"
#include "assistant/mcp_clients.h"
#include "assistant/usage_scan.h"
#include "base/build_flags.h"
#include "base/try.h"
#include "commands/command.h"

namespace cmd {

// The scan lists folders and reads files from start to end: blocking work,
// on the runtime's pool; a second call while one runs waits for its answer.
void register_assistant_commands(CommandTable& table)
{
    table.add("claude_usage_scan", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto scanner = TRY(call.state<assistant::UsageScanner>());
        auto since = TRY(call.optional<int64_t>("sinceMs"));
        auto day_start = TRY(call.optional<int64_t>("dayStartMs"));
        auto now = static_cast<int64_t>(call.app().clock().now_ms());
        return scanner->run({ since, day_start }, now);
    });

    // A start joins the old server thread and retries the bind for up to
    // 1.4 s: blocking work.
    table.add("mcp_set_enabled", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto enabled = TRY(call.required<bool>("enabled"));
        auto token = TRY(call.required<std::string>("token"));
        auto port = TRY(call.required<uint16_t>("port"));
        auto allow_any_host = TRY(call.required<bool>("allowAnyHost"));
        auto state = TRY(call.state<assistant::McpState>());
        return null_or_error(
            assistant::start_mcp_server(state, enabled, token, port, assistant::app_mcp_hooks(call.app()), allow_any_host));
    });

    table.add("mcp_running", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<assistant::McpState>());
        return assistant::mcp_running(*state);
    });

    table.add("mcp_set_tools", RunMode::Sync, [](Call& call) -> JsonResult {
        auto tools = TRY(call.required<Json>("tools"));
        auto state = TRY(call.state<assistant::McpState>());
        assistant::mcp_set_tools(*state, std::move(tools));
        return nullptr;
    });

    table.add("mcp_action_result", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<uint64_t>("id"));
        auto ok = TRY(call.required<bool>("ok"));
        auto payload = TRY(call.required<base::Content>("payload")).value;
        auto state = TRY(call.state<assistant::McpState>());
        assistant::mcp_action_result(*state, id, ok, std::move(payload));
        return nullptr;
    });

    table.add("mcp_client_config_read", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        auto dir_only = TRY(call.optional<bool>("dirOnly"));
        return assistant::read_mcp_client_config(path, dir_only.value_or(false), assistant::client_environment());
    });

    // Only the server's own entry is written: the page names the file and the
    // token, the back end merges the entry into what the file holds.
    table.add("mcp_client_config_write", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto path = TRY(call.required<std::string>("path"));
        auto token = TRY(call.required<std::string>("token"));
        if (token.size() < 16)
            return host::error("Token demasiado corto.");
        auto entry = assistant::mcp_server_entry(base::IS_DEV_BUILD.load(), std::move(token));
        return value_or_error(assistant::write_mcp_client_config(path, entry, assistant::client_environment()));
    });
}

} // namespace cmd
