#include "lan/lan_alerts.h"

#include "alerts/alert_actions.h"
#include "host/app.h"
#include "lan/lan_transfers.h"

namespace lan {

void answer_alert_actions(host::App& app)
{
    if (auto handlers = app.state().get<alerts::AlertActionHandlers>())
        handlers->set("sendto",
            [](host::App&, const alerts::AlertActionPayload& payload) { lan_verdict_from_alert_payload(base::to_json(payload)); });
}

} // namespace lan
