/*
 * Serves the app's own upkeep to pages: crash reports, logs, links and system panes, the start-up
 * data, and quitting or relaunching. Handlers read and check their arguments, then leave the work
 * to the shell, updater and platform code. A crash report travels both ways, out as JSON from the
 * two take commands and back in through open_crash_window, which is why a reader for CrashReport
 * is defined ahead of the commands.
 */
#include "base/build_flags.h"
#include "base/try.h"
#include "commands/command.h"
#include "platform/opener.h"
#include "shell/boot_bundle.h"
#include "shell/crash.h"
#include "shell/logging.h"
#include "shell/open.h"
#include "shell/run_events.h"
#include "updater/relaunch.h"

namespace base {

// Reading a CrashReport argument goes through this specialisation, so it has to stand in namespace
// base and ahead of the first command that reads one.
template<> struct ArgType<shell::CrashReport> {
    static tl::expected<shell::CrashReport, std::string> read(const Json& value)
    {
        // Checked before the fields are read, so a string or an array is refused as a value of the
        // wrong type and read_record only sees objects.
        if (!value.is_object())
            return tl::unexpected(invalid_type(value, "struct CrashReport"));
        return read_record<shell::CrashReport>(value);
    }
};

} // namespace base

namespace cmd {

namespace {

// Having no report is an ordinary answer, null, and not an error.
Json crash_report_or_null(const std::optional<shell::CrashReport>& report)
{
    if (!report)
        return nullptr;
    return base::to_json(*report);
}

} // namespace

void register_shell_commands(CommandTable& table)
{
    table.add(
        "take_pending_crash_report", RunMode::Sync, [](Call&) -> JsonResult { return crash_report_or_null(shell::take_pending_crash()); });

    table.add("take_last_crash", RunMode::Sync, [](Call&) -> JsonResult { return crash_report_or_null(shell::take_last_crash_file()); });

    table.add("open_crash_window", RunMode::Async, [](Call& call) -> JsonResult {
        auto report = TRY(call.required<shell::CrashReport>("report"));
        auto title = TRY(call.required<std::string>("title"));
        auto theme = TRY(call.optional<std::string>("theme"));
        // report, title and theme are moved out, so nothing may read them after this call.
        return null_or_error(shell::open_crash_window(call.app(), std::move(report), std::move(title), std::move(theme)));
    });

    table.add("read_recent_logs", RunMode::Sync, [](Call&) -> JsonResult { return value_or_error(shell::read_recent_log_lines()); });

    // The opener waits a moment for its helper's verdict: the blocking pool's work.
    table.add("open_log_dir", RunMode::Blocking,
        [](Call& call) -> JsonResult { return null_or_error(shell::open_log_folder(call.app(), *platform::opener())); });

    table.add("open_link", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto url = TRY(call.required<std::string>("url"));
        return null_or_error(shell::open_link(*platform::opener(), url));
    });

    table.add("open_mailto", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto url = TRY(call.required<std::string>("url"));
        return null_or_error(shell::open_mailto(*platform::opener(), url));
    });

    table.add("open_system_pane", RunMode::Sync, [](Call& call) -> JsonResult {
        auto pane = TRY(call.required<std::string>("pane"));
        return null_or_error(shell::open_system_pane(pane));
    });

    table.add("open_local_network_settings", RunMode::Sync,
        [](Call&) -> JsonResult { return null_or_error(shell::open_local_network_settings()); });

    // Reads files on the first open of a store: a task of the blocking pool.
    table.add("boot_bundle", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto stores = TRY(call.required<std::vector<std::string>>("stores"));
        // Refused before boot_bundle is called; a list of exactly MAX_BOOT_STORES names still
        // passes.
        if (stores.size() > shell::MAX_BOOT_STORES)
            return tl::unexpected("boot_bundle lee a lo sumo " + std::to_string(shell::MAX_BOOT_STORES) + " stores.");
        return shell::boot_bundle(call.app(), call.window_label(), stores);
    });

    table.add("force_onboarding", RunMode::Sync, [](Call& call) -> JsonResult { return shell::force_onboarding(call.app()); });

    table.add("quit_app", RunMode::Async, [](Call& call) -> JsonResult {
        // A call without via counts as the shortcut; a via that is present must be one quit_source
        // knows, or no quit is requested.
        auto via = TRY(call.optional<std::string>("via")).value_or("shortcut");
        auto source = shell::quit_source(via);
        if (!source)
            return tl::unexpected("quit_app: no sé de dónde viene «" + via + "»");
        shell::request_quit(call.app(), *source);
        return nullptr;
    });

    table.add("relaunch_app", RunMode::Async, [](Call& call) -> JsonResult {
        shell::restart_app(call.app());
        return nullptr;
    });

    table.add("relaunch_after_update_cmd", RunMode::Async, [](Call& call) -> JsonResult {
        updater::relaunch_after_update(call.app(), updater::QuietStart::No);
        return nullptr;
    });

    // The flag is loaded on every call, so the answer follows its current value.
    table.add("is_dev_build", RunMode::Sync, [](Call&) -> JsonResult { return base::IS_DEV_BUILD.load(); });
}

} // namespace cmd
