#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// The user's screens: how long no input came, locking the session and
// turning the monitors off.
class ScreenControl {
public:
    virtual ~ScreenControl() = default;
    // Milliseconds since the last input; nothing when it cannot be measured.
    virtual std::optional<uint64_t> idle_ms() = 0;
    virtual tl::expected<void, std::string> lock_session() = 0;
    virtual tl::expected<void, std::string> screens_off() = 0;
};

// Idle time from the X server's screen-saver extension, monitors off through
// DPMS, the lock through logind's Session.Lock on the system bus.
// Nothing when no X display opens.
std::unique_ptr<ScreenControl> make_x11_screen_control(std::string system_bus = {});

// Measures nothing unless told; records what it was asked to do.
class RecordedScreenControl final : public ScreenControl {
public:
    std::optional<uint64_t> idle_ms() override;
    tl::expected<void, std::string> lock_session() override;
    tl::expected<void, std::string> screens_off() override;

    void set_idle_ms(std::optional<uint64_t> idle);
    void set_failures(bool lock, bool screens);
    // "lock" and "screens-off", in the order asked.
    std::vector<std::string> actions() const;

private:
    mutable std::mutex m_lock;
    std::optional<uint64_t> m_idle;
    bool m_lock_fails = false;
    bool m_screens_fail = false;
    std::vector<std::string> m_actions;
};

// No display to watch or control: measures nothing, and every lock and
// screens-off fails.
class NoScreenControl : public ScreenControl {
public:
    std::optional<uint64_t> idle_ms() override { return std::nullopt; }
    tl::expected<void, std::string> lock_session() override;
    tl::expected<void, std::string> screens_off() override;
};

// No display (a Wayland or text session): nothing to measure or turn off,
// but the session still locks through logind's Session.Lock.
class LogindScreenControl final : public NoScreenControl {
public:
    explicit LogindScreenControl(std::string system_bus = {});
    tl::expected<void, std::string> lock_session() override;

private:
    std::string m_system_bus;
};

// The X11 form when a display opens, else LogindScreenControl; an empty
// address is the system bus.
std::unique_ptr<ScreenControl> make_screen_control(std::string system_bus = {});

} // namespace platform
