#include "platform/run_program.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::vector<std::string> child_environment(const ProgramOptions& options)
{
    std::vector<std::string> variables;
    for (char** each = environ; each && *each; ++each) {
        std::string_view entry(*each);
        auto name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : options.environment)
            replaced = replaced || key == name;
        if (!replaced)
            variables.emplace_back(entry);
    }
    for (const auto& [key, value] : options.environment) {
        if (value)
            variables.push_back(key + "=" + *value);
    }
    return variables;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe()
    {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
};

} // namespace

ChildAttributes::ChildAttributes()
{
    posix_spawnattr_init(&m_attributes);
    posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&m_attributes, 0);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&m_attributes, &no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&m_attributes, &defaults);
}

ChildAttributes::~ChildAttributes()
{
    posix_spawnattr_destroy(&m_attributes);
}

void close_inherited_descriptors(posix_spawn_file_actions_t* actions)
{
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
}

void mark_inherited_descriptors_close_on_exec()
{
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    struct rlimit limit { };
    int highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
        : 1 << 16;
    for (int descriptor = STDERR_FILENO + 1; descriptor < highest; ++descriptor) {
        int flags = ::fcntl(descriptor, F_GETFD);
        if (flags >= 0)
            ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
    }
}

std::vector<char*> spawn_arguments(const std::vector<std::string>& argv)
{
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

tl::expected<ProgramRun, std::string> run_program(const std::vector<std::string>& argv, const ProgramOptions& options)
{
    if (argv.empty())
        return tl::unexpected(std::string("no program to run"));
    Pipe out;
    Pipe err;
    int out_fds[2];
    int err_fds[2];
    if (::pipe2(out_fds, O_CLOEXEC) != 0)
        return tl::unexpected(os_error_numbered(errno));
    out.read = out_fds[0];
    out.write = out_fds[1];
    if (::pipe2(err_fds, O_CLOEXEC) != 0)
        return tl::unexpected(os_error_numbered(errno));
    err.read = err_fds[0];
    err.write = err_fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    close_inherited_descriptors(&actions);
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    ChildAttributes attributes;
    auto arguments = spawn_arguments(argv);
    auto variables = child_environment(options);
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    pid_t child = -1;
    int spawned = ::posix_spawnp(&child, argv[0].c_str(), &actions, attributes.get(), arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return tl::unexpected(os_error_numbered(spawned));
    ::close(out.write);
    out.write = -1;
    ::close(err.write);
    err.write = -1;

    ProgramRun run;
    auto deadline = std::chrono::steady_clock::now() + options.limit;
    struct pollfd watched[2] = { { out.read, POLLIN, 0 }, { err.read, POLLIN, 0 } };
    int open_streams = 2;
    char buffer[8192];
    while (open_streams > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            run.timed_out = true;
            ::kill(-child, SIGKILL);
            break;
        }
        int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || !(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t count = ::read(watched[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                watched[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // Leftovers of the group (a helper git started) go with it.
    if (run.timed_out)
        ::kill(-child, SIGKILL);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

tl::expected<void, StartFailure> start_program(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return tl::unexpected(StartFailure { "no program to start", false });
    std::vector<char*> pointers;
    for (const auto& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
    // intermediate process, so nothing of ours has to wait for it.
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    GError* error = nullptr;
    if (g_spawn_async(nullptr, pointers.data(), nullptr, flags, nullptr, nullptr, nullptr, &error))
        return {};
    StartFailure failure { error ? error->message : "could not start " + argv.front(), false };
    if (error && error->domain == G_SPAWN_ERROR && error->code == G_SPAWN_ERROR_NOENT)
        failure.not_found = true;
    g_clear_error(&error);
    return tl::unexpected(std::move(failure));
}

} // namespace platform
