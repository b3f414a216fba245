#pragma once

#include "remote/companion_link.h"
#include "remote/opack.h"
#include "remote/tlv8.h"

#include <optional>
#include <string_view>
#include <vector>

namespace remote {

// One pairing message: TLV8 items wrapped as {"_pd", extras…, "_x"} in a
// frame of `frame_type`, and the TV's answer items; an error item of the TV
// becomes WrongPin, Busy or Refused.
CompanionResult<TlvItems> pairing_exchange(
    CompanionConnection& connection, uint8_t frame_type, const std::vector<TlvInput>& items, const OpackPairs& extras);

// One request ("_t" 2) and its answer ("_t" 3 with the same "_x"), awaited
// within `answer_timeout`; an "_em" text is a refusal. When `written` is
// given it tells whether the TV can have read the request, whatever the
// outcome: it was written to a connection the TV had not ended, and no reset
// came back before its answer.
CompanionResult<OpackValue> send_companion_request(
    CompanionConnection& connection, std::string_view name, OpackValue content, bool* written = nullptr);

// One event ("_t" 1); no answer is awaited.
CompanionResult<void> send_companion_event(CompanionConnection& connection, std::string_view name, OpackValue content);

// Reads one frame: nothing when it is no message (not type 8, or empty).
// The TV's status events update `attention_state` on the way.
CompanionResult<std::optional<OpackValue>> parse_companion_message(CompanionConnection& connection, Deadline deadline);

// The "state" of a message's non-empty "_c" dictionary, when there is one:
// the integer, or nothing for another kind. Absent when the message has none.
std::optional<std::optional<int64_t>> reported_attention_state(const OpackValue& message);

} // namespace remote
