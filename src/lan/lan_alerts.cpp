#include "lan/lan_alerts.h"

namespace lan {

void lan_verdict_from_alert(host::App& app, const host::Json& payload)
{
    // FIXME: answer the pending incoming transfer named by the alert with its accept or reject verdict.
    (void)app;
    (void)payload;
}

} // namespace lan
