#include "alerts/timer.h"

namespace alerts {

std::atomic<bool> TIMER_CHIME_PENDING { false };
std::atomic<bool> TIMER_TITLE_ACTIVE { false };

} // namespace alerts
