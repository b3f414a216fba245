#include "base/try.h"
#include "host/host_operations.h"
#include "host/log.h"

#include <array>

namespace host::operations {

namespace {

tl::expected<LogLevel, std::string> log_level(const Args& args)
{
    auto level = TRY(args.required<double>("level"));
    static constexpr std::array<LogLevel, 5> LEVELS = { LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error };
    if (level != std::floor(level) || level < 1 || level > 5)
        return error(args.invalid("level", "expected 1 (trace) to 5 (error)"));
    return LEVELS[static_cast<size_t>(level) - 1];
}

} // namespace

void register_log_operations(OperationTable& table)
{
    table["plugin:log|log"] = [](Call& call) -> JsonResult {
        auto level = TRY(log_level(call.args));
        auto message = TRY(call.args.required<base::Content>("message")).value;
        log(level, "webview::" + call.window_label, message);
        return nullptr;
    };
}

} // namespace host::operations
