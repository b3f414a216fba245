#pragma once

namespace host {
class App;
}

namespace lan {

// Answers the actions of the "sendto" alerts: accepts or rejects the pending
// incoming file an alert names. Registered with the alert windows' command,
// which runs it from the record the back end keeps, so an "alert-action" a
// page emits itself gives no verdict.
void answer_alert_actions(host::App& app);

} // namespace lan
