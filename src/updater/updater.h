#pragma once

#include "host/json.h"

#include <atomic>

namespace host {
class App;
}

namespace updater {

// Whether mandatory updates are applied automatically; true at process start.
extern std::atomic<bool> AUTO_UPDATE_ENABLED;

// Answers the value it replaced.
bool set_auto_update_enabled(bool on);

// Listener of "alert-action": the update banner's buttons (install, postpone).
void update_banner_action(host::App& app, const host::Json& payload);

} // namespace updater
