#include "alerts/notifications.h"

namespace alerts {

std::atomic<bool> NOTIF_CENTER_ON_CLICK { false };

} // namespace alerts
