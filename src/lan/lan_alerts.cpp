#include "lan/lan_alerts.h"

#include "lan/lan_transfers.h"

namespace lan {

void lan_verdict_from_alert(const base::Json& payload)
{
    lan_verdict_from_alert_payload(payload);
}

} // namespace lan
