/*
 * Applies the page's language, answers the system checks and sends telemetry; each handler reads
 * its arguments and makes one call.
 */
#include "base/try.h"
#include "commands/command.h"
#include "shell/system_checks.h"
#include "shell/telemetry.h"
#include "texts/native_text.h"
#include "windows/tray.h"

namespace cmd {

void register_system_commands(CommandTable& table)
{
    table.add("set_locale", RunMode::Sync, [](Call& call) -> JsonResult {
        auto locale = TRY(call.required<std::string>("locale"));
        // The tray menu carries texts, so its rebuild goes along as a callback that apply_locale
        // can run for the new language.
        texts::apply_locale(locale, [&app = call.app()] { windows::rebuild_tray_menu(app); });
        return nullptr;
    });

    table.add("system_checks", RunMode::Async, [](Call& call) -> JsonResult {
        // Read only to check it: a deep check answers the same rows.
        TRY(call.required<bool>("deep"));
        return base::to_json(shell::collect_system_checks(call.app()));
    });

    table.add("telemetry_send", RunMode::Async, [](Call& call) -> JsonResult {
        // Taken as raw JSON: no field of it is checked here.
        auto payload = TRY(call.required<Json>("payload"));
        return null_or_error(shell::telemetry_send(payload));
    });
}

} // namespace cmd
