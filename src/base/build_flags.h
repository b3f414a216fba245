#pragma once

#include <atomic>
#include <string_view>

namespace base {

// Set once at start-up, before anything reads it: the bundle identifier ends in ".dev".
extern std::atomic<bool> IS_DEV_BUILD;

// Set once, on the first exit request; from then on nobody posts work to the event loop.
extern std::atomic<bool> EXIT_SEALED;

// At least 4 bytes, the last 4 exactly ".dev".
bool is_dev_identifier(std::string_view identifier);

} // namespace base
