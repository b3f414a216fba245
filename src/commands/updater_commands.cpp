/*
 * Connects the page's update flow to the updater: the page records a pending version and its
 * reminder times, switches automatic updates, schedules a recheck, and brackets an installation
 * with update_begin_install and update_end_install. Nothing is kept here; values go to the updater
 * or come back from it, except for update_is_staged, which has a fixed answer.
 */
#include "base/try.h"
#include "commands/command.h"
#include "updater/updater.h"

namespace cmd {

void register_updater_commands(CommandTable& table)
{
    table.add("set_pending_update", RunMode::Sync, [](Call& call) -> JsonResult {
        // An absent version is passed on as an empty optional, while required and both times must
        // be given even then.
        auto version = TRY(call.optional<std::string>("version"));
        auto required = TRY(call.required<bool>("required"));
        auto first_seen = TRY(call.required<uint64_t>("firstSeenMs"));
        auto last_nag = TRY(call.required<uint64_t>("lastNagMs"));
        updater::set_pending_update(call.app(), std::move(version), required, first_seen, last_nag);
        return nullptr;
    });

    table.add("set_auto_update_enabled", RunMode::Sync, [](Call& call) -> JsonResult {
        auto on = TRY(call.required<bool>("on"));
        updater::set_auto_update_enabled(call.app(), on);
        return nullptr;
    });

    table.add("schedule_update_recheck", RunMode::Sync, [](Call& call) -> JsonResult {
        auto delay = TRY(call.required<uint64_t>("delayMs"));
        updater::schedule_update_recheck(call.app(), delay);
        return nullptr;
    });

    table.add("update_check_schedule", RunMode::Sync, [](Call& call) -> JsonResult { return updater::update_check_schedule(call.app()); });

    // The lock's wait may last ten minutes: on the blocking pool.
    table.add("update_begin_install", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto version = TRY(call.required<std::string>("version"));
        // The calling window's label goes along, so the updater can tell who asks;
        // update_end_install passes none.
        return Json(updater::update_begin_install(call.app(), call.window_label(), version));
    });

    table.add("update_end_install", RunMode::Sync, [](Call& call) -> JsonResult {
        updater::update_end_install(call.app());
        return nullptr;
    });

    table.add("update_install_native", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto rid = TRY(call.optional<uint32_t>("offeredRid"));
        return Json(updater::update_install_native(call.app(), call.window_label(), rid));
    });

    table.add("update_is_staged", RunMode::Sync, [](Call& call) -> JsonResult {
        // Read only to check it: a call without a version is an error, and any version is answered
        // with false.
        TRY(call.required<std::string>("version"));
        return Json(false);
    });

    table.add("updater_endpoint_is_local", RunMode::Sync,
        [](Call& call) -> JsonResult { return Json(updater::updater_endpoint_is_local(call.app())); });
}

} // namespace cmd
