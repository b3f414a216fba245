#pragma once

#include "host/json.h"

namespace host {
class App;
}

namespace lan {

// Listener of "alert-action": accepts or rejects a pending incoming file
// according to the action picked in that transfer's alert.
void lan_verdict_from_alert(host::App& app, const host::Json& payload);

} // namespace lan
