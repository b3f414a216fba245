/*
 * Answers readings of the machine and the app: a system snapshot, the app's memory and the local
 * IP addresses. No command here takes an argument.
 */
#include "base/record.h"
#include "commands/command.h"
#include "power/netif.h"
#include "power/sysmon.h"

#include <chrono>

namespace cmd {

void register_sysmon_commands(CommandTable& table)
{
    // Utilisation is a difference between two readings: this long apart.
    table.add("sys_snapshot", RunMode::Blocking, [](Call&) -> JsonResult {
        // The wait between the readings happens inside this call, so it needs a thread that may
        // block.
        auto snapshot = power::take_sys_snapshot(platform::system_roots(), std::chrono::milliseconds(250));
        if (!snapshot)
            return host::error(snapshot.error());
        return base::to_json(*snapshot);
    });

    table.add("process_memory", RunMode::Async, [](Call& call) -> JsonResult { return Json(power::process_memory(call.app())); });

    table.add("local_ips", RunMode::Sync, [](Call&) -> JsonResult { return base::to_json(power::local_ips()); });
}

} // namespace cmd
