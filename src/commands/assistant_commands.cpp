#include "assistant/usage_scan.h"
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
}

} // namespace cmd
