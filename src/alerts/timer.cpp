#include "alerts/timer.h"

#include "alerts/notifications.h"

namespace alerts {

std::atomic<bool> TIMER_CHIME_PENDING { false };
std::atomic<bool> TIMER_TITLE_ACTIVE { false };
std::atomic<bool> NOTIF_CENTER_ON_CLICK { false };

} // namespace alerts
