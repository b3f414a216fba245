#pragma once

#include <functional>
#include <string>
#include <thread>

namespace host {

// A panic is the unrecoverable failure of one thread: a failed internal
// check, an uncaught exception, an error the code treats as fatal.
struct PanicInfo {
    std::string description;
    std::thread::id thread;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// The hook in force; the default one writes the description to standard error.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Runs the hook on the calling thread and returns: for failures that end one
// task or thread but not the process.
void panic(std::string description);

// Runs the hook, then ends the process with exit code 101.
[[noreturn]] void fatal(std::string description);

// Runs `work`, turning an escaping exception into a panic of this thread.
// Answers false when it panicked.
bool run_guarded(const std::function<void()>& work, std::string_view where);

} // namespace host
