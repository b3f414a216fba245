/*
 * Turns a page's named remote control requests into calls on the remote service and the outcome
 * into JSON. Each handler that does network work reads its arguments first, so a missing or
 * mistyped key ends the command with an error before anything is contacted, and then builds a
 * fresh environment from the running app. Pairing takes two commands: remote_pair_start answers a
 * pairingId, and the page hands it back to remote_pair_finish with the PIN, or to
 * remote_pair_cancel to give up.
 */
#include "base/try.h"
#include "commands/command.h"
#include "commands/remote_environment.h"
#include "config/folders.h"
#include "config/secrets.h"
#include "platform/run_program.h"
#include "remote/discovery.h"
#include "remote/remote_service.h"

namespace cmd {

// Every callback except browse captures the app by reference, so the environment, and any copy of
// it, must not be used after the app is gone. Building one only wraps functions: no secret is read
// and no device is looked for until a callback runs.
remote::RemoteEnvironment remote_environment(host::App& app)
{
    remote::RemoteEnvironment env;
    env.app_folder = [&app] { return config::app_dir(app); };
    env.load_secret = [&app](std::string_view key) { return config::read_secret(app, key); };
    env.store_secret = [&app](std::string_view key, std::string_view value) { return config::write_secret(app, key, value); };
    env.delete_secret = [&app](std::string_view key) { return config::delete_secret(app, key); };
    env.browse = [](std::chrono::nanoseconds duration) { return remote::browse_companion_devices(duration); };
    env.after = [&app](std::chrono::milliseconds delay, std::function<void()> work) { app.after(delay, std::move(work)); };
    return env;
}

namespace {

// The desktop's own network settings: GNOME's panel, else KDE's module.
tl::expected<void, std::string> open_network_settings()
{
    const std::vector<std::vector<std::string>> panels = {
        { "gnome-control-center", "network" },
        { "systemsettings", "kcm_networkmanagement" },
        { "systemsettings5", "kcm_networkmanagement" },
    };
    std::string reason = "No encuentro la configuración de red de este escritorio.";
    for (const auto& argv : panels) {
        auto started = platform::start_program(argv);
        if (started)
            return {};
        // Only a missing program moves the search on. With GNOME's panel absent and systemsettings
        // present, the second entry starts and systemsettings5 is not tried; a systemsettings that
        // exists but fails to start ends the search with its own error text.
        if (!started.error().not_found)
            return tl::unexpected(started.error().text);
    }
    // Reached only when none of the listed programs was found.
    return tl::unexpected(reason);
}

// Sending a command and asking for the status answer alike: the service's text under power, or its
// error.
JsonResult power_answer(const tl::expected<std::string, std::string>& power)
{
    if (!power)
        return host::error(power.error());
    return Json { { "power", *power } };
}

} // namespace

// The TV remote, for the widget plugins. The network work runs on the
// runtime's blocking pool; windows that do not host plugins are not granted
// these commands (grants.cpp).
void register_remote_commands(CommandTable& table)
{
    table.add("remote_devices", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto scan_ms = TRY(call.optional<uint64_t>("scanMs"));
        auto env = remote_environment(call.app());
        // An absent scanMs goes on as an empty optional, and scan_length_ms settles the duration.
        auto devices = TRY(remote::remote_devices_blocking(env, remote::scan_length_ms(scan_ms)));
        return base::to_json(devices);
    });
    table.add("remote_forget", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        return null_or_error(remote::remote_forget_blocking(remote_environment(call.app()), id));
    });
    table.add("remote_open_network_settings", RunMode::Inline, [](Call&) -> JsonResult { return null_or_error(open_network_settings()); });
    table.add("remote_pair_start", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto target = TRY(call.required<std::string>("target"));
        auto start = TRY(remote::remote_pair_start_blocking(remote_environment(call.app()), target));
        return Json { { "pairingId", start.pairingId }, { "name", start.name } };
    });
    table.add("remote_pair_finish", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto pairing_id = TRY(call.required<std::string>("pairingId"));
        auto pin = TRY(call.required<std::string>("pin"));
        auto device = TRY(remote::remote_pair_finish_blocking(remote_environment(call.app()), pairing_id, pin));
        return base::to_json(device);
    });
    table.add("remote_pair_cancel", RunMode::Sync, [](Call& call) -> JsonResult {
        auto pairing_id = TRY(call.required<std::string>("pairingId"));
        remote::cancel_pairing(pairing_id);
        return nullptr;
    });
    table.add("remote_send", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        auto command_text = TRY(call.required<std::string>("command"));
        // Text that does not parse as a command ends here, before the environment is built and the
        // device addressed.
        auto command = TRY(remote::parse_remote_command(command_text));
        return power_answer(remote::remote_send_blocking(remote_environment(call.app()), id, command));
    });
    table.add("remote_status", RunMode::Blocking, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        return power_answer(remote::remote_status_blocking(remote_environment(call.app()), id));
    });
}

} // namespace cmd
