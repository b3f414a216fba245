#pragma once

namespace shell {

// The application's single entry: builds the context, opens the log, builds
// the application and runs its event loop. Never returns.
[[noreturn]] void run(int argc, char** argv);

} // namespace shell
