#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace host {
class App;
class WindowCleanupHooks;
} // namespace host

namespace windows {

// Which windows want one live stream: window label → number of
// subscriptions. An entry exists only while its count is at least 1.
class StreamSubscribers {
public:
    // true adds a subscription; false takes one away, ignored for a label without any.
    void set(const std::string& label, bool active);
    // Drops the label's entry whatever its count.
    void forget(const std::string& label);
    bool wanted() const;
    // The label's count; nothing when it has no entry.
    std::optional<uint32_t> count(const std::string& label) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, uint32_t> m_counts;
};

// The live system samples and the per-application list, each with its own lock.
struct StreamSubscriberSets {
    StreamSubscribers cpu;
    StreamSubscribers apps;
};

void set_cpu_stream(host::App& app, const std::string& label, bool active);
void set_apps_stream(host::App& app, const std::string& label, bool active);
void forget_cpu_stream_window(host::App& app, const std::string& label);
void forget_apps_stream_window(host::App& app, const std::string& label);
bool cpu_stream_wanted(host::App& app);
bool apps_stream_wanted(host::App& app);

// Fills the clean-up steps that drop a destroyed or reloading window's subscriptions.
void register_stream_cleanup(host::WindowCleanupHooks& hooks);

} // namespace windows
