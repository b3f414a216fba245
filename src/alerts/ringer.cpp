#include "alerts/ringer.h"

namespace alerts {

// FIXME: the ring registry and the sound player.
void ring_alarm(host::App&, const std::string&, const std::string&, uint64_t) { }
void stop_ringing(host::App&, const std::string&) { }
std::vector<std::string> silence_alarm(host::App&) { return {}; }
bool alarm_is_ringing(host::App&) { return false; }
void spawn_sound_player(host::App&, const std::string&) { }

} // namespace alerts
