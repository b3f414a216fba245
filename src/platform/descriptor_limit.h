#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace platform {

// Raises this process's soft limit on open descriptors (RLIMIT_NOFILE) to
// its hard limit, so that many connections cannot starve the rest of the
// process at a desktop's usual soft limit of 1024. Returns the new limit.
tl::expected<uint64_t, std::string> raise_descriptor_limit();

// This process's soft limit on open descriptors now; nothing when it cannot
// be read or there is none.
std::optional<uint64_t> descriptor_limit();

// How many more descriptors this process may open now: the soft limit less
// those open (/proc/self/fd). Nothing when either cannot be read or there
// is no limit.
std::optional<uint64_t> free_descriptors();

} // namespace platform
