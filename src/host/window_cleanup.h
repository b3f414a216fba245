#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace host {

class App;

// What a window's label leaves behind in the features, dropped when the
// window is destroyed or its page starts loading again. The run-event hooks
// call the steps in their own order; a feature fills its step once.
enum class WindowCleanupStep {
    // The window's keep-awake holds are handled as after a close.
    RearmKeepAwake,
    // The window leaves the subscribers of the processor stream.
    ForgetCpuStream,
    // The window leaves the subscribers of the applications stream.
    ForgetAppsStream,
    // The window's page gives back the update install lock it took and the
    // offers its checks produced.
    ReleaseUpdateLock,
};

class WindowCleanupHooks {
public:
    using Hook = std::function<void(App&, const std::string& label)>;

    // Replaces what the step did before.
    void set(WindowCleanupStep step, Hook hook);
    // Runs the step's hook, when one is set, without holding the lock.
    void run(WindowCleanupStep step, App& app, const std::string& label) const;

private:
    mutable std::mutex m_lock;
    std::map<WindowCleanupStep, Hook> m_hooks;
};

} // namespace host
