#pragma once

namespace platform {

// True while the system is shutting down or the user's session is ending,
// when leaving at once beats an orderly clean-up.
bool session_is_ending();

} // namespace platform
