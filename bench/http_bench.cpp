// http_request's round trip to a server on 127.0.0.1, beside curl's own
// command line fetching the same URL. The server answers a fixed body and
// closes, so both pay one connection per request; curl's figure is its own
// time_total (the process start is left out), ours the whole send_request,
// and then the whole command: the request, its result and the answer's
// JSON text as the bridge writes it, against the same curl figure.

#include "base/json_writer.h"
#include "bench_clock.h"
#include "web/http.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Answers every connection with `Content-Length: n` bytes for GET /<n>.
class FixedServer {
public:
    FixedServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 64);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    std::string url(size_t bytes) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + std::to_string(bytes); }

private:
    void serve()
    {
        while (true) {
            int client = accept(m_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            size_t slash = request.find('/');
            size_t bytes = slash == std::string::npos ? 0 : std::strtoul(request.c_str() + slash + 1, nullptr, 10);
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                + std::to_string(bytes) + "\r\n\r\n" + std::string(bytes, 'a');
            for (size_t sent = 0; sent < response.size();) {
                ssize_t wrote = write(client, response.data() + sent, response.size() - sent);
                if (wrote <= 0)
                    break;
                sent += static_cast<size_t>(wrote);
            }
            close(client);
        }
    }

    int m_socket = -1;
    uint16_t m_port = 0;
};

FixedServer& server()
{
    static FixedServer instance;
    return instance;
}

// curl's time_total for one fetch, read from its -w output.
std::optional<double> curl_time_total(const std::string& url)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::string out = "-o/dev/null";
    const char* argv[] = { "curl", "-s", out.c_str(), "-w", "%{time_total}", url.c_str(), nullptr };
    pid_t child = 0;
    int spawned = posix_spawnp(&child, "curl", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

constexpr int CURL_RUNS = 7;
// The whole command's CPU per request against curl's time_total (a fetch
// over loopback keeps curl on the CPU throughout).
constexpr double ANSWER_GOAL = 2.0;

// send_request of state.range(0) bytes in a loop; with `answer`, the
// command's whole answer too: its record and the JSON text the bridge
// writes. Prints this thread's CPU per request beside curl's median.
void http_request_loop(benchmark::State& state, bool answer)
{
    auto url = server().url(static_cast<size_t>(state.range(0)));
    double cpu_started = bench::thread_cpu_seconds();
    for (auto _ : state) {
        auto response = web::send_request("GET", url, {}, std::nullopt);
        if (!response || response->body.size() != static_cast<size_t>(state.range(0))) {
            state.SkipWithError(response ? "short body" : response.error().c_str());
            return;
        }
        if (answer) {
            auto text = base::write_json(web::response_record(std::move(*response)), -1, base::Json::error_handler_t::strict);
            benchmark::DoNotOptimize(text.data());
        } else {
            benchmark::DoNotOptimize(response->body.data());
        }
    }
    double cpu_per_request = (bench::thread_cpu_seconds() - cpu_started) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    std::vector<double> curl_seconds;
    for (int run = 0; run < CURL_RUNS; ++run)
        if (auto seconds = curl_time_total(url))
            curl_seconds.push_back(*seconds);
    if (curl_seconds.empty()) {
        state.SetLabel("peer: curl is missing, no ratio");
        return;
    }
    std::sort(curl_seconds.begin(), curl_seconds.end());
    double curl = curl_seconds[curl_seconds.size() / 2];
    state.counters["cpu_us"] = cpu_per_request * 1e6;
    state.counters["curl_us"] = curl * 1e6;
    state.counters["x_curl"] = cpu_per_request / curl;
    if (!answer) {
        state.SetLabel("peer: curl time_total (median of 7); goal: none");
        return;
    }
    char verdict[96];
    std::snprintf(verdict, sizeof verdict, "peer: curl time_total (median of 7); goal <= %.1fx: %s", ANSWER_GOAL,
        cpu_per_request / curl <= ANSWER_GOAL ? "meets" : "misses");
    state.SetLabel(verdict);
}

void http_request_round_trip(benchmark::State& state)
{
    http_request_loop(state, false);
}

void http_request_answer(benchmark::State& state)
{
    http_request_loop(state, true);
}

void curl_command_line(benchmark::State& state)
{
    auto url = server().url(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto seconds = curl_time_total(url);
        if (!seconds) {
            state.SkipWithError("curl failed or is missing");
            return;
        }
        state.SetIterationTime(*seconds);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(http_request_round_trip)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(http_request_answer)->Arg(1024)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(curl_command_line)->Arg(1024)->Arg(1 << 20)->Arg(10 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
