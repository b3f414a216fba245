#pragma once

#include "base/record.h"
#include "host/app.h"
#include "host/json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view CRASH_FILE_NAME = "last-crash.txt";
inline constexpr std::string_view CRASH_WINDOW_LABEL = "crash";

struct CrashReport {
    std::string message;
    uint64_t when_ms = 0;
    bool during_shutdown = false;
    bool operator==(const CrashReport&) const = default;

    // Read as the command argument: all three fields required, others ignored.
    static constexpr base::Fields fields {
        "CrashReport",
        base::Quoting::Escaped,
        base::field("message", &CrashReport::message),
        base::field("when_ms", &CrashReport::when_ms),
        base::field("during_shutdown", &CrashReport::during_shutdown),
    };
};

// The panic hook: logs "PANIC: …" for every thread; the main thread also
// leaves "last-crash.txt" beside the log.
void install_panic_hook();
// The same with the crash file kept in `crash_folder` instead of the log folder.
void install_panic_hook(const std::filesystem::path& crash_folder);

// A fatal signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) on any thread
// leaves "last-crash.txt" beside the log, in the panic's format, and then
// ends the process by that signal. Answers the error when the handler could
// not be installed, or nothing is written because there is no log folder.
tl::expected<void, std::string> install_crash_signal_report();
// The same with the crash file kept in `crash_folder`.
tl::expected<void, std::string> install_crash_signal_report(const std::filesystem::path& crash_folder);
// "fatal signal SIGSEGV (invalid memory access)".
std::string fatal_signal_crash_description(int signal);

// The crash file's whole text: the optional shutdown marker, the version line, the description.
std::string crash_file_text(std::string_view description, bool during_shutdown);

bool last_crash_file();
bool last_crash_file(const std::filesystem::path& folder);
std::optional<CrashReport> take_last_crash_file();
std::optional<CrashReport> take_last_crash_file(const std::filesystem::path& folder);

void put_pending_crash(CrashReport report);
std::optional<CrashReport> take_pending_crash();

// "light" and "dark" exactly; anything else follows the system.
host::Theme crash_window_theme(const std::optional<std::string>& theme);
host::WindowOptions crash_window_options(std::string title, const std::optional<std::string>& theme);

// Leaves the report for the window to take, then brings the window "crash"
// forward or creates it. Callable from any thread; the window work runs on
// the event loop.
tl::expected<void, std::string> open_crash_window(host::App& app, CrashReport report, std::string title, std::optional<std::string> theme);

} // namespace shell
