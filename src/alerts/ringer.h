#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class App;
}

namespace alerts {

// Starts a ring of `sound` for `id` that repeats until stopped or `ceiling_ms`
// passes, and returns at once. A newer ring of the same id replaces the older.
void ring_alarm(host::App& app, const std::string& id, const std::string& sound, uint64_t ceiling_ms);
// Silences the ring of one id, if any.
void stop_ringing(host::App& app, const std::string& id);
// Silences every ring; answers the ids it silenced, sorted.
std::vector<std::string> silence_alarm(host::App& app);
// True while any ring sounds (an alarm, the timer's chime, a transfer prompt).
bool alarm_is_ringing(host::App& app);
// Plays `sound` once in the background; nothing waits on it or stops it.
void spawn_sound_player(host::App& app, const std::string& sound);

// The sound theme's id for an alarm sound name (names match exactly; any
// other name, the empty one included, is the default sound).
std::string_view alarm_sound_id(std::string_view sound);

} // namespace alerts
