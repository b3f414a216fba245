#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A power request in force; dropping it withdraws the request.
class PowerHold {
public:
    virtual ~PowerHold() = default;
};

// Keeps the computer awake, and its screens on when asked. The request is
// the caller's until the returned hold is dropped. A refused request is
// logged and answered with an empty hold: keeping awake is best effort.
class PowerRequests {
public:
    virtual ~PowerRequests() = default;
    virtual std::unique_ptr<PowerHold> hold(bool display, std::string_view why) = 0;
};

// logind's "sleep:idle" block inhibitor on the system bus, plus the
// desktop's org.freedesktop.ScreenSaver inhibition on the session bus for the
// screens. Empty addresses: the usual buses.
std::unique_ptr<PowerRequests> make_logind_power_requests(std::string system_bus = {}, std::string session_bus = {});

// Keeps no request with the system: counts what it would hold, for runs
// without logind and for tests.
class RecordedPowerRequests final : public PowerRequests {
public:
    std::unique_ptr<PowerHold> hold(bool display, std::string_view why) override;
    // "system" or "system+display" for each hold taken, in order.
    std::vector<std::string> taken() const;
    // Holds not dropped yet.
    int held() const;

private:
    friend class RecordedHold;
    mutable std::mutex m_lock;
    std::vector<std::string> m_taken;
    int m_held = 0;
};

// logind when it answers on the system bus, else the recorded form.
std::unique_ptr<PowerRequests> make_power_requests();

} // namespace platform
