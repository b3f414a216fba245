#pragma once

#include "host/app.h"

#include <memory>
#include <string>
#include <vector>

namespace shell {

// The host services in the order they are registered.
std::vector<std::string> host_service_order();
// Attached: the services reach the desktop (the single-instance socket, the
// scheme's desktop entry); Detached leaves them out, for applications built in tests.
enum class DesktopServices { Attached, Detached };
void register_host_services(
    host::AppBuilder& builder, const host::AppContext& context, DesktopServices desktop = DesktopServices::Detached);
// The 13 shared state objects, in their order.
void register_shared_states(host::AppBuilder& builder, const host::Clock& clock);
// The states the window and configuration modules keep for one application
// (tray, rail menu, topmost heartbeat, widget kinds, surface, backup threads,
// credential layer), registered after the shared ones.
void register_module_states(host::AppBuilder& builder);
// Gives the keep-awake state its desktop: logind (or the in-process form),
// the screens, the power supplies, the process list, the session file, the
// tray tooltip and the "keep-awake-changed" event.
void wire_keep_awake(host::App& app);
// Gives the alarm agenda its idle source, tray, sound player and fired registry file.
void wire_alarms(host::App& app);
std::unique_ptr<host::Backend> choose_backend(const std::vector<std::string>& args);

} // namespace shell
