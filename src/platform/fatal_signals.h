#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform {

// The signals that end the process with a fault: SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL.
std::span<const int> fatal_signals();
// "SIGSEGV (invalid memory access)" and the like; "signal <n>" for any other.
std::string fatal_signal_description(int signal);

struct FatalSignalReport {
    // Written through the sibling "<file name>.tmp", then renamed.
    std::filesystem::path file;
    // The whole text for one signal, given whether `sealed` was set; called
    // for every signal and both values at installation, never in the handler.
    std::function<std::string(int signal, bool sealed)> text;
    // Read in the handler to pick the text.
    const std::atomic<bool>* sealed = nullptr;
};

// Installs, for every fatal signal, a handler that writes the prepared text
// to `report.file` and then lets the signal end the process as it would have
// (same signal, same core dump). The handler runs on an alternate stack of
// the calling thread, so that thread's stack overflow is caught as well; it
// only opens, writes, flushes and renames. The folder must exist. Replaces
// an earlier installation.
tl::expected<void, std::string> install_fatal_signal_report(FatalSignalReport report);

} // namespace platform
