#pragma once

#include "host/app.h"
#include "remote/device_store.h"

namespace cmd {

// The remote control's view of the application: its folder, its secrets,
// the mDNS browser and its timer.
remote::RemoteEnvironment remote_environment(host::App& app);

} // namespace cmd
