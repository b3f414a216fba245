#pragma once

#include <chrono>
#include <optional>
#include <spawn.h>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace platform {

struct ProgramRun {
    int exit_code = -1;
    // Killed (with its whole process group) at the time limit.
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::string folder;
    // Variables set (a value) or removed (none) on top of the inherited environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::chrono::milliseconds limit { 30'000 };
};

// Starts `argv[0]` (looked up on PATH) with the argument vector as given,
// standard input empty, both outputs captured, in a process group of its own;
// waits for it. Fails only when the program cannot be started.
tl::expected<ProgramRun, std::string> run_program(const std::vector<std::string>& argv, const ProgramOptions& options);

struct StartFailure {
    std::string text;
    // No program of that name on PATH.
    bool not_found = false;
};

// Starts `argv[0]` (looked up on PATH) with the argument vector as given,
// without a shell and without waiting; the program is reaped for us and
// its outputs go to /dev/null.
tl::expected<void, StartFailure> start_program(const std::vector<std::string>& argv);

// The attributes every child of ours starts with: a process group of its own,
// no blocked signals, SIGPIPE at its default action.
class ChildAttributes {
public:
    ChildAttributes();
    ~ChildAttributes();
    ChildAttributes(const ChildAttributes&) = delete;
    ChildAttributes& operator=(const ChildAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Makes the child start with only descriptors 0 to 2, whatever this process
// has open without FD_CLOEXEC.
void close_inherited_descriptors(posix_spawn_file_actions_t* actions);
// The same between fork and exec (async-signal-safe): every descriptor from
// 3 up is marked close-on-exec, so a pipe that reports a failed exec stays
// usable until the exec.
void mark_inherited_descriptors_close_on_exec();

// `argv` as the null-terminated array posix_spawn takes; it points into `argv`.
std::vector<char*> spawn_arguments(const std::vector<std::string>& argv);

} // namespace platform
