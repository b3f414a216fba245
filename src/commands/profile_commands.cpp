#include "base/try.h"
#include "commands/command.h"
#include "commands/grants.h"
#include "commands/remote_environment.h"
#include "config/profiles.h"
#include "config/secrets.h"
#include "host/log.h"
#include "remote/device_store.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace cmd {

void register_profile_commands(CommandTable& table)
{
    table.add("set_effective_profile", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        return null_or_error(config::announce_effective_profile(id));
    });

    table.add("orphan_profile_stores", RunMode::Sync, [](Call& call) -> JsonResult {
        auto name = TRY(call.required<std::string>("name"));
        return config::collect_profile_stores(call.app(), name);
    });

    table.add("delete_profile_dir", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        auto store_names = TRY(call.required<std::vector<std::string>>("storeNames"));
        return null_or_error(config::delete_profile_dir_run(call.app(), id, store_names));
    });

    table.add("secret_set", RunMode::Async, [](Call& call) -> JsonResult {
        auto key = TRY(call.required<std::string>("key"));
        if (!secret_key_granted(key, call.window_label()))
            return host::error(host::command_not_allowed(call.name()));
        auto value = TRY(call.required<std::string>("value"));
        return null_or_error(config::secret_set(call.app(), key, value));
    });

    table.add("secret_get", RunMode::Async, [](Call& call) -> JsonResult {
        auto key = TRY(call.required<std::string>("key"));
        if (!secret_key_granted(key, call.window_label()))
            return host::error(host::command_not_allowed(call.name()));
        auto secret = TRY(config::secret_get(call.app(), key));
        if (!secret)
            return nullptr;
        return Json(std::move(*secret));
    });

    table.add("secret_delete", RunMode::Async, [](Call& call) -> JsonResult {
        auto key = TRY(call.required<std::string>("key"));
        if (!secret_key_granted(key, call.window_label()))
            return host::error(host::command_not_allowed(call.name()));
        return null_or_error(config::secret_delete(call.app(), key));
    });

    // An application-shell command whose whole body lives with the secrets.
    table.add("reset_all_data", RunMode::Async, [](Call& call) -> JsonResult {
        // The TV pairings' credentials go with the file that lists them:
        // nothing would be left to use or delete them.
        auto kept = remote::delete_listed_credentials(remote_environment(call.app()));
        if (!kept.empty())
            host::log_warn("desktop_lib", fmt::format("reset: credenciales de teles que no se pudieron borrar: {}", fmt::join(kept, ", ")));
        return null_or_error(config::reset_keychain_by_index(call.app()));
    });
}

} // namespace cmd
