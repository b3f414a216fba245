#include "base/try.h"
#include "commands/command.h"
#include "platform/desktop_entry.h"
#include "shell/deeplink.h"

namespace cmd {

void register_deeplink_commands(CommandTable& table)
{
    table.add("take_pending_deep_links", RunMode::Sync, [](Call& call) -> JsonResult {
        auto channel = TRY(call.state<shell::DeepLinkChannel>());
        return Json(channel->drain());
    });

    // The autostart entry carries the product name, as the autostart service writes it.
    table.add("autostart_disabled_by_os", RunMode::Sync,
        [](Call& call) -> JsonResult { return Json(platform::autostart_disabled_by_os(call.app().context().identity.product_name)); });
}

} // namespace cmd
