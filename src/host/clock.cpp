#include "host/clock.h"

#include <ctime>

namespace host {

uint64_t epoch_ms_from(int64_t seconds, int64_t nanoseconds)
{
    if (seconds < 0 || nanoseconds < 0)
        return 0;
    return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(nanoseconds) / 1'000'000;
}

uint64_t SystemClock::now_ms() const
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return epoch_ms_from(now.tv_sec, now.tv_nsec);
}

std::chrono::steady_clock::time_point SystemClock::monotonic() const
{
    return std::chrono::steady_clock::now();
}

std::shared_ptr<Clock> system_clock()
{
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace host
