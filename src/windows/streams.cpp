#include "windows/streams.h"

#include "host/app.h"
#include "host/window_cleanup.h"

namespace windows {

namespace {

StreamSubscriberSets& sets(host::App& app)
{
    return app.state().require<StreamSubscriberSets>("StreamSubscriberSets");
}

} // namespace

void StreamSubscribers::set(const std::string& label, bool active)
{
    std::lock_guard guard(m_lock);
    if (active) {
        ++m_counts[label];
        return;
    }
    auto found = m_counts.find(label);
    if (found == m_counts.end())
        return;
    if (--found->second == 0)
        m_counts.erase(found);
}

void StreamSubscribers::forget(const std::string& label)
{
    std::lock_guard guard(m_lock);
    m_counts.erase(label);
}

bool StreamSubscribers::wanted() const
{
    std::lock_guard guard(m_lock);
    return !m_counts.empty();
}

std::optional<uint32_t> StreamSubscribers::count(const std::string& label) const
{
    std::lock_guard guard(m_lock);
    auto found = m_counts.find(label);
    if (found == m_counts.end())
        return std::nullopt;
    return found->second;
}

void set_cpu_stream(host::App& app, const std::string& label, bool active)
{
    sets(app).cpu.set(label, active);
}

void set_apps_stream(host::App& app, const std::string& label, bool active)
{
    sets(app).apps.set(label, active);
}

void forget_cpu_stream_window(host::App& app, const std::string& label)
{
    sets(app).cpu.forget(label);
}

void forget_apps_stream_window(host::App& app, const std::string& label)
{
    sets(app).apps.forget(label);
}

// The sampler's thread asks these; while the application is torn down, or
// in one built without the sets, no window wants a stream.
bool cpu_stream_wanted(host::App& app)
{
    auto found = app.state().get<StreamSubscriberSets>();
    return found && found->cpu.wanted();
}

bool apps_stream_wanted(host::App& app)
{
    auto found = app.state().get<StreamSubscriberSets>();
    return found && found->apps.wanted();
}

void register_stream_cleanup(host::WindowCleanupHooks& hooks)
{
    hooks.set(host::WindowCleanupStep::ForgetCpuStream, forget_cpu_stream_window);
    hooks.set(host::WindowCleanupStep::ForgetAppsStream, forget_apps_stream_window);
}

} // namespace windows
