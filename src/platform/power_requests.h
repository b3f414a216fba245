#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

// A power request in force; dropping it withdraws the request.
class PowerHold {
public:
    virtual ~PowerHold() = default;
};

// Keeps the computer awake, and its screens on when asked. The request is
// the caller's until the returned hold is dropped. When the system offers no
// way at all to stay awake the answer is why (keeping the screens on is best
// effort).
class PowerRequests {
public:
    virtual ~PowerRequests() = default;
    virtual tl::expected<std::unique_ptr<PowerHold>, std::string> hold(bool display, std::string_view why) = 0;
};

// logind's "sleep:idle" block inhibitor on the system bus, plus the
// desktop's org.freedesktop.ScreenSaver inhibition on the session bus for the
// screens, or in place of logind when the system bus has none. Empty
// addresses: the usual buses.
std::unique_ptr<PowerRequests> make_logind_power_requests(std::string system_bus = {}, std::string session_bus = {});

// Keeps no request with the system: counts what it would hold, for runs
// without logind and for tests.
class RecordedPowerRequests final : public PowerRequests {
public:
    tl::expected<std::unique_ptr<PowerHold>, std::string> hold(bool display, std::string_view why) override;
    // "system" or "system+display" for each hold taken, in order.
    std::vector<std::string> taken() const;
    // Holds not dropped yet.
    int held() const;
    // From now on every request is refused with `why`, as by a system
    // without any way to stay awake; nothing: requests are held again.
    void refuse(std::optional<std::string> why);

private:
    friend class RecordedHold;
    mutable std::mutex m_lock;
    std::optional<std::string> m_refusal;
    std::vector<std::string> m_taken;
    int m_held = 0;
};

// The system's power requests (logind and the ScreenSaver service).
std::unique_ptr<PowerRequests> make_power_requests();

} // namespace platform
