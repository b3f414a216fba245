#pragma once

#include "alerts/alert_records.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace host {
class App;
}

namespace alerts {

// The back end's raisers' answers to the actions of their own alerts, by
// source. The alert windows' command runs them with the record the back
// end keeps, so an "alert-action" that a page emits itself never reaches them.
class AlertActionHandlers {
public:
    using Handler = std::function<void(host::App&, const AlertActionPayload&)>;
    void set(std::string source, Handler handler);
    void run(host::App& app, const AlertActionPayload& payload) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, Handler> m_handlers;
};

// Runs the handler of the payload's source, when one is registered.
void run_alert_action_handler(host::App& app, const AlertActionPayload& payload);

} // namespace alerts
