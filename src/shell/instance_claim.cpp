#include "shell/instance_claim.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace shell {

void claim_single_instance(host::App& app, LaterLaunchHandler on_later_launch)
{
    // An application built without the slot (in tests) does not claim.
    auto slot = app.state().get<InstanceSlot>();
    if (!slot)
        return;
    // The log file is not open yet: what goes wrong here goes to standard error.
    auto folder = platform::instance_folder(app.context().identity.identifier);
    if (!folder) {
        std::fprintf(stderr, "trovane: sin carpeta para el socket de instancia única; sigo sin ella\n");
        return;
    }
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    platform::InstanceMessage message { app.args(), cwd.string() };
    auto claim = platform::claim_instance(*folder, message, [&app, on_later_launch](platform::InstanceMessage later) {
        // Refused once the exit is sealed.
        app.loop().post([&app, on_later_launch, later = std::move(later)] { on_later_launch(app, later.args, later.cwd); });
    });
    if (!claim) {
        std::fprintf(stderr, "trovane: instancia única no disponible (%s); sigo sin ella\n", claim.error().c_str());
        return;
    }
    if (!claim->server) {
        // Handed over: this launch is done. No window of ours exists yet, and
        // the runtime's threads must not outlive static destruction, so the
        // process ends here without unwinding.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    slot->server = std::move(claim->server);
}

void release_single_instance(host::App& app)
{
    if (auto slot = app.state().get<InstanceSlot>())
        slot->server.reset();
}

} // namespace shell
