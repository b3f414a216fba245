#include "host/window_cleanup.h"

namespace host {

void WindowCleanupHooks::set(WindowCleanupStep step, Hook hook)
{
    std::lock_guard lock(m_lock);
    m_hooks[step] = std::move(hook);
}

void WindowCleanupHooks::run(WindowCleanupStep step, App& app, const std::string& label) const
{
    Hook hook;
    {
        std::lock_guard lock(m_lock);
        auto found = m_hooks.find(step);
        if (found == m_hooks.end())
            return;
        hook = found->second;
    }
    if (hook)
        hook(app, label);
}

} // namespace host
