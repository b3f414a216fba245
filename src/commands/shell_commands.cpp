#include "commands/command.h"

#include "shell/build_flags.h"
#include "shell/crash.h"
#include "shell/logging.h"
#include "shell/run_events.h"

namespace cmd {

template<>
struct ArgType<shell::CrashReport> {
    static tl::expected<shell::CrashReport, std::string> read(const Json& value)
    {
        if (!value.is_object())
            return tl::unexpected(invalid_type(value, "struct CrashReport"));
        return shell::crash_report_from_json(value);
    }
};

namespace {

Json crash_report_or_null(const std::optional<shell::CrashReport>& report)
{
    if (!report)
        return nullptr;
    return Json(shell::to_json(*report));
}

} // namespace

void register_shell_commands(CommandTable& table)
{
    table.add(
        "take_pending_crash_report", RunMode::Sync, [](Call&) -> JsonResult { return crash_report_or_null(shell::take_pending_crash()); });

    table.add("take_last_crash", RunMode::Sync, [](Call&) -> JsonResult { return crash_report_or_null(shell::take_last_crash_file()); });

    table.add("open_crash_window", RunMode::Async, [](Call& call) -> JsonResult {
        auto report = call.required<shell::CrashReport>("report");
        if (!report)
            return host::error(report.error());
        auto title = call.required<std::string>("title");
        if (!title)
            return host::error(title.error());
        auto theme = call.optional<std::string>("theme");
        if (!theme)
            return host::error(theme.error());
        auto opened = shell::open_crash_window(call.app(), std::move(*report), std::move(*title), std::move(*theme));
        if (!opened)
            return host::error(opened.error());
        return nullptr;
    });

    table.add("read_recent_logs", RunMode::Sync, [](Call&) -> JsonResult {
        auto lines = shell::read_recent_log_lines();
        if (!lines)
            return host::error(lines.error());
        return Json(std::move(*lines));
    });

    table.add("quit_app", RunMode::Async, [](Call& call) -> JsonResult {
        shell::request_quit(call.app(), "atajo de teclado");
        return nullptr;
    });

    table.add("relaunch_app", RunMode::Async, [](Call& call) -> JsonResult {
        shell::restart_app(call.app());
        return nullptr;
    });

    table.add("is_dev_build", RunMode::Sync, [](Call&) -> JsonResult { return shell::IS_DEV_BUILD.load(); });
}

} // namespace cmd
