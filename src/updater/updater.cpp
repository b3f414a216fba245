#include "updater/updater.h"

namespace updater {

std::atomic<bool> AUTO_UPDATE_ENABLED { true };

bool set_auto_update_enabled(bool on)
{
    return AUTO_UPDATE_ENABLED.exchange(on);
}

void update_banner_action(host::App& app, const host::Json& payload)
{
    // FIXME: install or postpone when the action comes from the update banner.
    (void)app;
    (void)payload;
}

} // namespace updater
