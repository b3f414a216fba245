#include "platform/fatal_signals.h"

#include "platform/files.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 5> FATAL_SIGNALS = { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL };

// Everything the handler touches, built before it can run: it reads these
// strings and allocates nothing.
struct PreparedReport {
    std::string file;
    std::string temporary;
    // Per signal, the text without and with the seal.
    std::array<std::array<std::string, 2>, FATAL_SIGNALS.size()> texts;
    const std::atomic<bool>* sealed = nullptr;
};

// Never destroyed: a fault during the static destructors still finds it.
PreparedReport& g_report = *new PreparedReport;
// Set by the first handler to run; a fault on a second thread waits for it to end the process.
std::atomic<bool> g_writing { false };
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads atomics, which must not lock");

// Large enough for the handler and the sanitizers' own handlers.
constexpr size_t ALTERNATE_STACK_BYTES = 256 * 1024;
alignas(16) char g_alternate_stack[ALTERNATE_STACK_BYTES];

void write_all(int descriptor, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void write_report(int signal)
{
    size_t index = 0;
    while (index < FATAL_SIGNALS.size() && FATAL_SIGNALS[index] != signal)
        ++index;
    if (index == FATAL_SIGNALS.size() || g_report.file.empty())
        return;
    bool sealed = g_report.sealed && g_report.sealed->load();
    int descriptor = ::open(g_report.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    write_all(descriptor, g_report.texts[index][sealed ? 1 : 0]);
    ::fsync(descriptor);
    ::close(descriptor);
    ::rename(g_report.temporary.c_str(), g_report.file.c_str());
}

void on_fatal_signal(int signal, siginfo_t*, void*)
{
    if (g_writing.exchange(true)) {
        // Another thread is writing the report and will end the process.
        for (;;)
            ::pause();
    }
    write_report(signal);

    // SA_RESETHAND restored the default already; be explicit for the raise.
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal, &default_action, nullptr);
    // A raised signal (abort, kill) stays pending while this handler blocks
    // it and ends the process on return; a fault recurs on return and does.
    ::raise(signal);
}

} // namespace

std::span<const int> fatal_signals()
{
    return FATAL_SIGNALS;
}

std::string fatal_signal_description(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    default:
        return fmt::format("signal {}", signal);
    }
}

tl::expected<void, std::string> install_fatal_signal_report(FatalSignalReport report)
{
    // The handler must not read the report while it changes.
    for (int signal : FATAL_SIGNALS)
        std::signal(signal, SIG_DFL);

    g_report.file = report.file.string();
    g_report.temporary = g_report.file + ".tmp";
    for (size_t index = 0; index < FATAL_SIGNALS.size(); ++index) {
        g_report.texts[index][0] = report.text(FATAL_SIGNALS[index], false);
        g_report.texts[index][1] = report.text(FATAL_SIGNALS[index], true);
    }
    g_report.sealed = report.sealed;

    stack_t alternate {};
    alternate.ss_sp = g_alternate_stack;
    alternate.ss_size = sizeof(g_alternate_stack);
    if (::sigaltstack(&alternate, nullptr) != 0)
        return tl::unexpected(fmt::format("no alternate signal stack: {}", os_error_text(errno)));

    struct sigaction action { };
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : FATAL_SIGNALS)
        sigaddset(&action.sa_mask, signal);
    for (int signal : FATAL_SIGNALS) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return tl::unexpected(
                fmt::format("the handler of {} was not installed: {}", fatal_signal_description(signal), os_error_text(errno)));
    }
    return {};
}

} // namespace platform
