#pragma once

#include "remote/companion_link.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace remote {

// The remote's buttons, by the HID code the TV knows them by.
enum class RemoteCommand : uint8_t {
    Up = 1,
    Down = 2,
    Left = 3,
    Right = 4,
    Menu = 5,
    Select = 6,
    Home = 7,
    VolumeUp = 8,
    VolumeDown = 9,
    PowerOff = 12,
    PowerOn = 13,
    PlayPause = 14,
};

inline constexpr std::chrono::milliseconds POWER_WAIT_LIMIT { 4000 };

// A failed press, and whether the TV can have read a request of it: a
// press the TV may have acted on must not be sent again (a toggle would
// undo itself), one it never got is sent on a new session. A press that
// sets a state (the power buttons) is sent again either way.
struct PressFailure {
    CompanionError error;
    bool written = false;
    bool sets_state = false;
};

// Press then release; the power codes (12, 13) send the release only.
tl::expected<void, PressFailure> hid_button_press(CompanionConnection& connection, uint8_t code);
// Asks the TV; a time-out or a refusal keeps the state held before.
CompanionResult<std::optional<int64_t>> fetch_attention_state(CompanionConnection& connection);
// Whether the TV reported on (3) or off (1) within the limit.
CompanionResult<bool> wait_for_attention_state(CompanionConnection& connection, bool on, std::chrono::milliseconds limit);

// A press as a command makes it: the press, and for the power buttons the
// wait for the new state; gives the attention state known afterwards.
tl::expected<std::optional<int64_t>, PressFailure> press_remote_button(CompanionConnection& connection, RemoteCommand command);

} // namespace remote
