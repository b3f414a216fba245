/*
 * Registers the iCloud commands. Each wrapper reads its page arguments, if it takes some, calls
 * into config and turns the outcome into the page's JSON answer. The Sync ones are answered on the
 * event-loop thread, so their calls hold that thread until they return; backup, restore, download,
 * pull and conflict work runs as Async tasks instead.
 */
#include "base/try.h"
#include "commands/command.h"
#include "config/icloud.h"

namespace cmd {

void register_backup_commands(CommandTable& table)
{
    table.add("icloud_status", RunMode::Sync,
        [](Call& call) -> JsonResult { return base::to_json(config::icloud_status_with_timeout(call.app())); });

    // The state is global to the process, so the call goes unused; the page gets its name as text.
    table.add("icloud_sync_state", RunMode::Sync,
        [](Call&) -> JsonResult { return Json(config::pull_sync_state_name(config::PULL_SYNC_STATE.load())); });

    table.add("icloud_push_allowed", RunMode::Sync, [](Call& call) -> JsonResult { return config::icloud_push_allowed_check(call.app()); });

    table.add("icloud_adopt_remote", RunMode::Sync, [](Call& call) -> JsonResult {
        config::icloud_set_adopt_remote(call.app());
        return nullptr;
    });

    table.add("icloud_mark_synced", RunMode::Sync, [](Call& call) -> JsonResult {
        config::icloud_mark_first_sync_done(call.app());
        return nullptr;
    });

    // The answer is null however the retry turns out, since no outcome of it is passed on.
    table.add("icloud_resume_pull", RunMode::Sync, [](Call& call) -> JsonResult {
        config::icloud_spawn_pull_retry(call.app());
        return nullptr;
    });

    table.add("icloud_backup", RunMode::Async, [](Call& call) -> JsonResult {
        // There is no default: a call without `merge` ends here with the argument error, before a
        // backup starts.
        auto merge = TRY(call.required<bool>("merge"));
        return value_or_error(config::icloud_backup_run(call.app(), merge));
    });

    table.add("icloud_restore", RunMode::Async, [](Call& call) -> JsonResult {
        auto force = TRY(call.required<bool>("force"));
        return value_or_error(config::icloud_restore_run(call.app(), force));
    });

    table.add("icloud_download", RunMode::Async, [](Call& call) -> JsonResult {
        // The pair goes out as a two-element array, so the page tells the values apart by position
        // alone.
        auto [requested, second] = config::icloud_download_with_timeout(call.app());
        return Json::array({ requested, second });
    });

    table.add("icloud_pull_now", RunMode::Async, [](Call&) -> JsonResult { return base::to_json(config::icloud_pull_once()); });

    table.add("icloud_conflicts", RunMode::Async,
        [](Call& call) -> JsonResult { return base::to_json(config::icloud_list_conflicts(call.app())); });

    table.add("icloud_resolve_conflict", RunMode::Async, [](Call& call) -> JsonResult {
        // Both texts are read before the resolve begins, so a call lacking `keep` changes nothing.
        auto name = TRY(call.required<std::string>("name"));
        auto keep = TRY(call.required<std::string>("keep"));
        return null_or_error(config::icloud_resolve_conflict_run(call.app(), name, keep));
    });
}

} // namespace cmd
