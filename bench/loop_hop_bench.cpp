// The hop every bridge call makes: the io thread that read it posts it to
// the event loop, whose thread wakes to run it. A server that answers on the
// thread that read the request (nginx) makes no such hop, so it is the floor
// of the command figures above their peer. Timed on the application's own
// loop: from the post to the work running there (one leg, as a call takes
// it), and the CPU of both threads per round trip (the post, the wake, and
// the hand-back that lets the next post go).

#include "bench_clock.h"
#include "host/event_loop.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    auto at = values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

void BM_LoopHop(benchmark::State& state)
{
    host::EventLoop loop;
    std::thread runner([&loop] { loop.run(); });
    while (!loop.running())
        std::this_thread::yield();

    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;
    Clock::time_point reached;
    std::vector<double> legs;
    legs.reserve(static_cast<size_t>(state.max_iterations));
    double cpu_before = bench::process_cpu_seconds();
    for (auto _ : state) {
        {
            std::lock_guard guard(lock);
            done = false;
        }
        auto posted = Clock::now();
        loop.post([&] {
            std::lock_guard guard(lock);
            reached = Clock::now();
            done = true;
            arrived.notify_one();
        });
        std::unique_lock wait(lock);
        arrived.wait(wait, [&done] { return done; });
        legs.push_back(std::chrono::duration<double, std::micro>(reached - posted).count());
    }
    double cpu_micros = (bench::process_cpu_seconds() - cpu_before) * 1e6;
    loop.quit();
    runner.join();

    state.counters["post_to_loop_p50_us"] = percentile(legs, 0.5);
    state.counters["post_to_loop_p99_us"] = percentile(legs, 0.99);
    state.counters["cpu_us_per_round_trip"] = cpu_micros / static_cast<double>(legs.size());
    state.SetLabel("the floor of the command figures above nginx: one leg per call; goal: none");
}

} // namespace

BENCHMARK(BM_LoopHop)->Iterations(20'000)->UseRealTime()->Unit(benchmark::kMicrosecond);
