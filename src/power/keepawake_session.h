#pragma once

#include "power/keepawake.h"
#include "power/power_records.h"

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace power {

// The session file's bytes: compact JSON, keys in their order, UTF-8 raw.
tl::expected<std::string, std::string> session_json(const HoldRecord& session);
// The file's record by its reading rules: an object or an array of three,
// duplicate keys, numbers that are not unsigned 64-bit integers and a
// missing "opts" make it unreadable.
tl::expected<HoldRecord, std::string> parse_session(std::string_view bytes);

// The publication's session step for the owner "keepawake": writes the file
// while that hold is live and remembered, deletes it otherwise.
void write_session_step(KeepAwake& state, const HoldLookup& lookup);

// The command keep_awake_boot: the saved hold, offered once per process.
KeepAwakeBoot keep_awake_boot(KeepAwake& state);

} // namespace power
