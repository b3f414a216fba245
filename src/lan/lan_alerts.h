#pragma once

#include "base/json.h"

namespace lan {

// Listener of "alert-action" (as the back end raises it): accepts or
// rejects the pending incoming file named by a "sendto" alert's action.
void lan_verdict_from_alert(const base::Json& payload);

} // namespace lan
