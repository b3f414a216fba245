#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

struct DesktopNotification {
    std::string app_name;
    std::string title;
    std::string body;
    // An icon name of the theme or a file path; may be empty.
    std::string icon;
    // Milliseconds; negative leaves it to the desktop.
    int32_t timeout_ms = -1;
};

// The desktop's id of a shown notification, or why it was not shown.
using ShowAnswer = std::function<void(tl::expected<uint32_t, std::string>)>;

// Desktop notifications. Safe from any thread.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Hands the notification to the desktop without waiting for it: `done`
    // runs once with the outcome, later on a thread of the notifier (or
    // inline, for the recording one). Pending answers are dropped, never
    // run, when the notifier goes.
    virtual void show(const DesktopNotification& notification, ShowAnswer done) = 0;
    virtual tl::expected<void, std::string> close(uint32_t id) = 0;
    // A notification server answers, so shown notifications reach the user.
    virtual bool server_available() = 0;
};

// org.freedesktop.Notifications (or the service named) on the session bus;
// every call fails with a text when no bus or no notification server
// answers. Notify runs on a thread of its own, so a server that hangs holds
// no caller.
std::unique_ptr<Notifier> make_dbus_notifier(std::string service = "org.freedesktop.Notifications");

// Keeps what it is asked to show; for headless runs and tests.
class RecordingNotifier final : public Notifier {
public:
    void show(const DesktopNotification& notification, ShowAnswer done) override;
    tl::expected<void, std::string> close(uint32_t id) override;
    bool server_available() override { return m_available.load(); }

    // Without a server every show fails, as the desktop's would.
    void set_server_available(bool available) { m_available.store(available); }
    // Called with each notification it keeps; set before the first show.
    void on_show(std::function<void(const DesktopNotification&)> observer) { m_on_show = std::move(observer); }
    std::vector<DesktopNotification> shown() const;
    std::vector<uint32_t> closed() const;

private:
    mutable std::mutex m_lock;
    std::vector<DesktopNotification> m_shown;
    std::vector<uint32_t> m_closed;
    std::atomic<bool> m_available { true };
    std::function<void(const DesktopNotification&)> m_on_show;
};

} // namespace platform
