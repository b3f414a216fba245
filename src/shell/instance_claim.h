#pragma once

#include "host/app.h"
#include "platform/single_instance.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The application's end of the single-instance socket, and the lock of its
// application folder, once it holds them.
struct InstanceSlot {
    std::unique_ptr<platform::InstanceServer> server;
    std::unique_ptr<platform::InstanceLock> lock;
};

// Runs on the event loop of the running instance for every later launch.
using LaterLaunchHandler = std::function<void(host::App& app, const std::vector<std::string>& args, const std::string& cwd)>;

// A later launch hands its arguments and folder to the running instance and
// ends the process (exit 0) here; when that instance holds the socket but
// does not take them, the launch ends with exit 1 and never runs beside it.
// The first instance keeps the socket in the application's InstanceSlot and
// answers later launches with `on_later_launch`. Without the slot or the
// socket's folder, or when the claim fails, the program goes on alone.
void claim_single_instance(host::App& app, LaterLaunchHandler on_later_launch);

// The same claim made first thing in the process, before the application
// or anything heavy exists: a later launch hands over and ends here; the
// first instance keeps the socket, and the launches that arrive meanwhile
// wait for claim_single_instance, which adopts this claim instead of making
// another. `args` starts with the program.
void claim_single_instance_early(std::string_view identifier, const std::vector<std::string>& args);

// Stops answering later launches and removes the socket. The application
// folder's lock stays until the process ends, so a launch meanwhile waits
// for the end instead of starting beside it.
void release_single_instance(host::App& app);

} // namespace shell
