#include "desktop/runner.h"

#include "base/text.h"
#include "base/try.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/folders.h"
#include "platform/files.h"
#include "platform/run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;

struct PipeEnds {
    int read = -1;
    int write = -1;
    ~PipeEnds()
    {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
};

tl::expected<void, std::string> open_pipe(PipeEnds& ends)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return tl::unexpected(platform::os_error_numbered(errno));
    ends.read = fds[0];
    ends.write = fds[1];
    return {};
}

int milliseconds_until(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, static_cast<long long>(POLL_INTERVAL_MS)));
}

// Reads what is ready on the open streams, waiting at most `wait_ms`.
void read_ready(PipeEnds* pipes[2], OutputTail* tails[2], int wait_ms)
{
    struct pollfd watched[2];
    for (int i = 0; i < 2; ++i)
        watched[i] = { pipes[i]->read, POLLIN, 0 };
    int ready = ::poll(watched, 2, wait_ms);
    if (ready <= 0)
        return;
    char buffer[READ_CHUNK_BYTES];
    for (int i = 0; i < 2; ++i) {
        if (watched[i].fd < 0 || !(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t count = ::read(watched[i].fd, buffer, sizeof buffer);
        if (count > 0) {
            tails[i]->append(std::string_view(buffer, static_cast<size_t>(count)));
        } else if (count == 0 || errno != EINTR) {
            ::close(pipes[i]->read);
            pipes[i]->read = -1;
        }
    }
}

Clock::time_point deadline_after(Clock::time_point start, uint64_t milliseconds)
{
    auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start).count();
    if (milliseconds >= static_cast<uint64_t>(room))
        return Clock::time_point::max();
    return start + std::chrono::milliseconds(milliseconds);
}

} // namespace

void OutputTail::append(std::string_view bytes)
{
    if (bytes.size() >= OUTPUT_TAIL_BYTES) {
        if (bytes.size() > OUTPUT_TAIL_BYTES || !m_ring.empty())
            m_truncated = true;
        m_ring.assign(bytes.substr(bytes.size() - OUTPUT_TAIL_BYTES));
        m_start = 0;
        return;
    }
    for (char byte : bytes) {
        if (m_ring.size() < OUTPUT_TAIL_BYTES) {
            m_ring.push_back(byte);
            continue;
        }
        m_ring[m_start] = byte;
        m_start = (m_start + 1) % OUTPUT_TAIL_BYTES;
        m_truncated = true;
    }
}

std::string OutputTail::bytes() const
{
    if (m_start == 0)
        return m_ring;
    return m_ring.substr(m_start) + m_ring.substr(0, m_start);
}

std::string decode_output_tail(std::string_view bytes, bool truncated)
{
    size_t first = 0;
    while (first < bytes.size() && (static_cast<unsigned char>(bytes[first]) & 0xC0) == 0x80)
        ++first;
    std::string text = base::decode_utf8_lossy(bytes.substr(first));
    auto last = base::utf8_last_characters(text, OUTPUT_TAIL_CHARS);
    if (last.size() < text.size() || (truncated && !text.empty()))
        return std::string(TRUNCATION_MARK) + std::string(last);
    return text;
}

tl::expected<RunResult, std::string> run_process(const RunReq& request)
{
    if (base::trim_white_space(request.program).empty())
        return tl::unexpected(std::string("programa vacío"));
    // A NUL would cut the text the system sees: another program, another argument.
    auto holds_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    bool cut = holds_nul(request.program) || (request.cwd && holds_nul(*request.cwd));
    for (const auto& argument : request.args.value_or(std::vector<std::string> {}))
        cut = cut || holds_nul(argument);
    if (cut)
        return tl::unexpected(
            fmt::format("no se pudo ejecutar «{}»: un argumento tiene un carácter NUL", base::escape_controls(request.program)));
    std::string folder;
    if (request.cwd && !base::trim_white_space(*request.cwd).empty()) {
        auto expanded = TRY(config::expand_home(*request.cwd));
        folder = expanded;
    }

    PipeEnds out;
    PipeEnds err;
    if (auto opened = open_pipe(out); !opened)
        return tl::unexpected(fmt::format("no se pudo ejecutar «{}»: {}", request.program, opened.error()));
    if (auto opened = open_pipe(err); !opened)
        return tl::unexpected(fmt::format("no se pudo ejecutar «{}»: {}", request.program, opened.error()));

    std::vector<std::string> argv { request.program };
    if (request.args)
        argv.insert(argv.end(), request.args->begin(), request.args->end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    platform::close_inherited_descriptors(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    platform::ChildAttributes attributes;
    auto arguments = platform::spawn_arguments(argv);
    pid_t child = -1;
    int spawned = ::posix_spawnp(&child, request.program.c_str(), &actions, attributes.get(), arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return tl::unexpected(fmt::format("no se pudo ejecutar «{}»: {}", request.program, platform::os_error_numbered(spawned)));
    ::close(out.write);
    out.write = -1;
    ::close(err.write);
    err.write = -1;

    OutputTail out_tail;
    OutputTail err_tail;
    PipeEnds* pipes[2] = { &out, &err };
    OutputTail* tails[2] = { &out_tail, &err_tail };
    auto deadline = deadline_after(Clock::now(), request.timeout_ms.value_or(DEFAULT_TIMEOUT_MS));

    RunResult result;
    int status = 0;
    bool ended = false;
    while (!ended) {
        pid_t waited = ::waitpid(child, &status, WNOHANG);
        if (waited == child) {
            ended = true;
            break;
        }
        if (waited < 0 && errno != EINTR)
            return tl::unexpected(platform::os_error_numbered(errno));
        if (Clock::now() >= deadline)
            break;
        read_ready(pipes, tails, milliseconds_until(deadline));
    }
    if (!ended) {
        // The group holds whatever the program started; a member that
        // ignores SIGTERM gets SIGKILL after the grace.
        ::kill(-child, SIGTERM);
        auto grace = deadline_after(Clock::now(), TERMINATE_GRACE_MS);
        while (Clock::now() < grace) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            read_ready(pipes, tails, milliseconds_until(grace));
        }
        ::kill(-child, SIGKILL);
        if (!ended) {
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        }
        result.timed_out = true;
    } else if (WIFEXITED(status)) {
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.code = -WTERMSIG(status);
    }

    // What is left in the pipes; a process the program started may hold
    // them open, so the wait is bounded.
    auto drain = deadline_after(Clock::now(), DRAIN_WAIT_MS);
    while ((out.read >= 0 || err.read >= 0) && Clock::now() < drain)
        read_ready(pipes, tails, milliseconds_until(drain));

    result.stdout_text = decode_output_tail(out_tail.bytes(), out_tail.truncated());
    result.stderr_text = decode_output_tail(err_tail.bytes(), err_tail.truncated());
    result.ok = !result.timed_out && result.code == 0;
    return result;
}

} // namespace desktop
