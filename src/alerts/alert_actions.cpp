/*
 * Keeps one handler per alert source behind a mutex and runs the one that matches a payload's
 * source; a payload without a match is dropped.
 */
#include "alerts/alert_actions.h"

#include "host/app.h"

namespace alerts {

void AlertActionHandlers::set(std::string source, Handler handler)
{
    std::lock_guard lock(m_lock);
    m_handlers[std::move(source)] = std::move(handler);
}

void AlertActionHandlers::run(host::App& app, const AlertActionPayload& payload) const
{
    Handler handler;
    {
        std::lock_guard lock(m_lock);
        auto found = m_handlers.find(payload.source);
        if (found == m_handlers.end())
            return;
        // Copied out so that the call runs unlocked: a handler that calls set would otherwise
        // deadlock.
        handler = found->second;
    }
    handler(app, payload);
}

void run_alert_action_handler(host::App& app, const AlertActionPayload& payload)
{
    if (auto handlers = app.state().get<AlertActionHandlers>())
        handlers->run(app, payload);
}

} // namespace alerts
