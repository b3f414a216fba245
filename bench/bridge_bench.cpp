// The bridge under a local attacker without a token: resident memory across
// token-less uploads, and a real call's time while half-open connections
// fill a process at the usual descriptor limit. Prints the figures.

#include "host/bridge.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t UPLOADS = 16;
constexpr size_t UPLOAD_BYTES = 63 * 1000 * 1000;
constexpr size_t HALF_OPEN = 1100;
constexpr rlim_t USUAL_SOFT_LIMIT = 1024;

double status_megabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::stod(line.substr(std::string_view(field).size())) / 1024.0;
    }
    return -1;
}

// Resets the peak resident size (VmHWM) to the current one.
void reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

int connect_to(uint16_t port)
{
    int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool send_all(int descriptor, std::string_view data)
{
    while (!data.empty()) {
        ssize_t sent = send(descriptor, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Everything the server sends until it hangs up.
std::string read_all(int descriptor)
{
    std::string answer;
    char chunk[4096];
    for (;;) {
        ssize_t got = recv(descriptor, chunk, sizeof chunk, 0);
        if (got <= 0)
            return answer;
        answer.append(chunk, static_cast<size_t>(got));
    }
}

// One call with the window's token on a fresh connection; the status line.
std::string real_call(uint16_t port, const std::string& token)
{
    int descriptor = connect_to(port);
    if (descriptor < 0)
        return "no connection";
    send_all(descriptor,
        fmt::format(
            "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Trovane-Token: {}\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{{}}",
            port, token));
    std::string answer = read_all(descriptor);
    close(descriptor);
    return answer.substr(0, answer.find('\r'));
}

host::Bridge::Handlers echo_handlers()
{
    host::Bridge::Handlers handlers;
    handlers.on_ipc = [](host::IpcCall, std::shared_ptr<host::Reply> reply) { reply->resolve(host::Json::object()); };
    return handlers;
}

void BM_TokenlessUploads(benchmark::State& state)
{
    host::Bridge bridge(echo_handlers());
    auto port = bridge.start();
    if (!port) {
        state.SkipWithError(port.error().c_str());
        return;
    }
    const std::string body(UPLOAD_BYTES, 'x');
    const std::string head = fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: {}\r\n\r\n", *port, body.size());
    for (auto _ : state) {
        double before = status_megabytes("VmRSS:");
        reset_peak();
        std::vector<std::string> statuses(UPLOADS);
        {
            std::vector<std::jthread> uploads;
            for (size_t index = 0; index < UPLOADS; ++index) {
                uploads.emplace_back([&, index] {
                    int descriptor = connect_to(*port);
                    if (descriptor < 0)
                        return;
                    // The server may answer and stop reading at any point.
                    if (send_all(descriptor, head))
                        send_all(descriptor, body);
                    shutdown(descriptor, SHUT_WR);
                    std::string answer = read_all(descriptor);
                    statuses[index] = answer.substr(0, answer.find('\r'));
                    close(descriptor);
                });
            }
        }
        double peak = status_megabytes("VmHWM:");
        double after = status_megabytes("VmRSS:");
        size_t refused = 0;
        for (const auto& status : statuses)
            refused += status == "HTTP/1.1 401 Unauthorized" ? 1 : 0;
        std::printf("%zu token-less uploads of %zu MB: resident %.1f MB before, %.1f MB at the peak, %.1f MB after; %zu answered 401\n",
            UPLOADS, UPLOAD_BYTES / 1000 / 1000, before, peak, after, refused);
        state.counters["rss_before_mb"] = before;
        state.counters["rss_peak_mb"] = peak;
        state.counters["rss_after_mb"] = after;
    }
    bridge.stop();
}

// The bridge runs here under the usual soft limit; a child process, with
// the hard limit, holds the half-open connections.
void BM_CallAmongHalfOpenConnections(benchmark::State& state)
{
    for (auto _ : state) {
        int to_child[2];
        int from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        pid_t child = fork();
        if (child == 0) {
            close(to_child[1]);
            close(from_child[0]);
            rlimit limit {};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
            uint16_t child_port = 0;
            if (read(to_child[0], &child_port, sizeof child_port) != sizeof child_port)
                _exit(1);
            std::vector<int> open;
            for (size_t index = 0; index < HALF_OPEN; ++index) {
                int descriptor = connect_to(child_port);
                if (descriptor >= 0) {
                    send_all(descriptor, "POST /ipc/echo HTTP/1.1\r\n");
                    open.push_back(descriptor);
                }
            }
            size_t count = open.size();
            [[maybe_unused]] auto written = write(from_child[1], &count, sizeof count);
            char ignored;
            // Holds them until the parent closes its end.
            [[maybe_unused]] auto done = read(to_child[0], &ignored, 1);
            _exit(0);
        }
        close(to_child[0]);
        close(from_child[1]);

        rlimit original {};
        getrlimit(RLIMIT_NOFILE, &original);
        rlimit usual = original;
        usual.rlim_cur = std::min(USUAL_SOFT_LIMIT, original.rlim_max);
        setrlimit(RLIMIT_NOFILE, &usual);
        {
            host::Bridge bridge(echo_handlers());
            auto port = bridge.start();
            std::string token = bridge.register_window("main");
            size_t opened = 0;
            if (port && write(to_child[1], &*port, sizeof *port) == sizeof *port
                && read(from_child[0], &opened, sizeof opened) == sizeof opened) {
                auto start = std::chrono::steady_clock::now();
                std::string status = real_call(*port, token);
                auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                std::printf("a real call among %zu half-open connections at a soft limit of %llu: %.1f ms (%s)\n", opened,
                    static_cast<unsigned long long>(usual.rlim_cur), elapsed, status.c_str());
                state.counters["half_open"] = static_cast<double>(opened);
                state.counters["call_ms"] = elapsed;
            } else {
                state.SkipWithError("the bridge or the child did not start");
            }
            close(to_child[1]);
            close(from_child[0]);
            waitpid(child, nullptr, 0);
            bridge.stop();
        }
        setrlimit(RLIMIT_NOFILE, &original);
    }
}

} // namespace

BENCHMARK(BM_CallAmongHalfOpenConnections)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenlessUploads)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
