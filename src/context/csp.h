#pragma once

#include "host/context.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ctx {

// The policies as configured, with the host's scheme origins ("ipc:",
// "plugin:", "asset:" and their http forms).
host::CspPolicy production_policy();
host::CspPolicy development_policy();

// "name sources; name sources…", the well-known directives first in a fixed
// order, any others after them by name.
std::string policy_text(const host::CspPolicy& policy);

// The Content-Security-Policy the bridge sends with an embedded HTML page:
// the production policy moved onto the bridge's origin http://127.0.0.1:<port>
// (commands, plugin and asset schemes are paths there, so 'self' covers
// them), the event socket allowed, and script-src extended with every script
// hash and then the page's own.
std::string page_policy(const host::AppContext& context, std::string_view page_key, uint16_t port);

} // namespace ctx
