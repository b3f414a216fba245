#pragma once

#include "platform/file_descriptor.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What the session's end is judged from.
struct SessionSigns {
    // logind's State of this process's session ("online", "active",
    // "closing"); nothing when no logind answered.
    std::optional<std::string> state;
    // logind announced a shutdown or reboot (PrepareForShutdown(true), or
    // its PreparingForShutdown property).
    bool preparing_for_shutdown = false;
    // The desktop's session manager ended the session.
    bool session_manager_ended = false;
};

// True while the system is shutting down or the user's session is ending,
// when leaving at once beats an orderly clean-up. Without any sign (no bus,
// no logind) the session is not ending.
bool session_is_ending(const SessionSigns& signs);
// Which sign said so, for the log: "logind", "gestor de sesión"; empty when none.
std::string_view session_end_source(const SessionSigns& signs);

// A logind delay inhibitor; the shutdown waits (within logind's limit)
// until it is released. Empty when logind refused or is absent.
class ShutdownDelay {
public:
    ShutdownDelay() = default;
    explicit ShutdownDelay(FileDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }
    bool held() const { return static_cast<bool>(m_descriptor); }
    void release() { m_descriptor.reset(); }

private:
    FileDescriptor m_descriptor;
};

// Asks logind (org.freedesktop.login1 on the system bus) about the session
// and remembers the end signs that arrive as signals: logind's
// PrepareForShutdown and the session manager's end of the session
// (org.gnome.SessionManager on the session bus, when it runs).
class SessionWatch {
public:
    // Empty addresses: the system and session buses.
    struct Buses {
        std::string system;
        std::string session;
    };
    SessionWatch();
    explicit SessionWatch(Buses buses);
    ~SessionWatch();
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    // Subscribes to the signals; they are handled on the calling thread's
    // main context (the event loop). A bus that is absent is skipped.
    void start();
    // Asks logind now (bounded waits) and adds the signals heard so far.
    SessionSigns signs();
    bool session_is_ending() { return platform::session_is_ending(signs()); }
    // A "shutdown" delay inhibitor with the reason given.
    ShutdownDelay delay_shutdown(std::string_view who, std::string_view why);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
