#pragma once

#include <string>
#include <tl/expected.hpp>

namespace platform {

// Starts the application of a desktop entry file through GIO, as the
// desktop's own launcher does (its Exec line, field codes, terminal and
// working folder); the program runs on its own and is never waited for.
tl::expected<void, std::string> launch_desktop_entry(const std::string& entry_file);

// Starts `program` with no arguments in `folder` (left as ours when empty),
// without a shell; the program runs on its own and is reaped for us.
tl::expected<void, std::string> launch_executable(const std::string& program, const std::string& folder);

} // namespace platform
