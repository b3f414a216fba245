// The system sampler's own cost on this machine: processor time and heap
// allocations per pass, streaming (every 1.5 s) and tray-only (every 4.5 s),
// beside the floor of reading the same files with a bare loop. The counters
// give the share of one core at each rate and the ratio to the floor.

#include "bench_clock.h"
#include "platform/sysinfo.h"
#include "power/sysmon.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<uint64_t> g_allocations { 0 };

// What one pass reads, found once: the floor reads these and nothing else.
std::vector<std::string> files_of_a_pass(const platform::SystemRoots& roots, bool streaming)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files
        = { (roots.proc / "stat").string(), (roots.proc / "meminfo").string(), (roots.proc / "net" / "dev").string() };
    std::error_code error;
    if (streaming) {
        for (fs::directory_iterator it(roots.sys / "class" / "drm", error), end; !error && it != end; it.increment(error)) {
            for (const char* name : { "vendor", "gpu_busy_percent", "mem_info_vram_total", "mem_info_vram_used" }) {
                auto path = it->path() / "device" / name;
                if (fs::exists(path, error))
                    files.push_back(path.string());
            }
        }
        for (fs::directory_iterator it(roots.sys / "devices" / "system" / "cpu" / "cpufreq", error), end; !error && it != end;
             it.increment(error)) {
            for (const char* name : { "scaling_cur_freq", "scaling_max_freq", "cpuinfo_max_freq" })
                files.push_back((it->path() / name).string());
        }
    }
    return files;
}

void read_all(const std::vector<std::string>& files)
{
    static char buffer[65536];
    for (const auto& file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer, sizeof buffer) > 0) { }
        ::close(fd);
    }
    benchmark::DoNotOptimize(buffer);
}

void sampler_pass(benchmark::State& state, bool streaming, double period_seconds)
{
    auto roots = platform::system_roots();
    power::SamplerCore core(roots);
    auto now = std::chrono::steady_clock::now();
    if (!core.start(now)) {
        state.SkipWithError("no /proc/stat");
        return;
    }
    auto files = files_of_a_pass(roots, streaming);
    power::SamplerCore::Mode mode { streaming, false, uint8_t { streaming ? uint8_t { 0 } : uint8_t { 1 } } };
    double sampler_cpu = 0;
    double floor_cpu = 0;
    uint64_t allocations = 0;
    uint64_t samples = 0;
    for (auto _ : state) {
        // The kernel's counters move on a 10 ms tick: let them, untimed.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        now += std::chrono::milliseconds(static_cast<int>(period_seconds * 1000));
        state.ResumeTiming();
        uint64_t allocated_before = g_allocations.load(std::memory_order_relaxed);
        double before = bench::thread_cpu_seconds();
        auto sample = core.pass(now, mode);
        double middle = bench::thread_cpu_seconds();
        allocations += g_allocations.load(std::memory_order_relaxed) - allocated_before;
        read_all(files);
        floor_cpu += bench::thread_cpu_seconds() - middle;
        sampler_cpu += middle - before;
        samples += sample ? 1 : 0;
        benchmark::DoNotOptimize(sample);
    }
    double passes = static_cast<double>(state.iterations());
    state.counters["sampler_us"] = sampler_cpu / passes * 1e6;
    state.counters["floor_us"] = floor_cpu / passes * 1e6;
    state.counters["x_floor"] = floor_cpu > 0 ? sampler_cpu / floor_cpu : 0;
    state.counters["allocs"] = static_cast<double>(allocations) / passes;
    state.counters["core_pct"] = sampler_cpu / passes / period_seconds * 100.0;
    state.counters["with_figures"] = static_cast<double>(samples) / passes;
}

void BM_SamplerPassStreaming(benchmark::State& state)
{
    sampler_pass(state, true, 1.5);
}

void BM_SamplerPassTrayOnly(benchmark::State& state)
{
    sampler_pass(state, false, 4.5);
}

// The walk the graphics figures add where a card gives no busy figure of its
// own (i915, xe) or the Apps tab is open: every process's descriptors, and the
// fdinfo of the DRM ones. A machine without a DRM card skips the walk.
void BM_GpuSampleWithClients(benchmark::State& state)
{
    auto roots = platform::system_roots();
    power::GpuSampler sampler(std::nullopt);
    auto now = std::chrono::steady_clock::now();
    double cpu = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        now += std::chrono::milliseconds(1500);
        uint64_t allocated_before = g_allocations.load(std::memory_order_relaxed);
        double before = bench::thread_cpu_seconds();
        auto sample = sampler.sample(roots, true, now);
        cpu += bench::thread_cpu_seconds() - before;
        allocations += g_allocations.load(std::memory_order_relaxed) - allocated_before;
        benchmark::DoNotOptimize(sample);
    }
    double passes = static_cast<double>(state.iterations());
    state.counters["sample_us"] = cpu / passes * 1e6;
    state.counters["allocs"] = static_cast<double>(allocations) / passes;
    state.counters["core_pct"] = cpu / passes / 1.5 * 100.0;
}

} // namespace

// Counted for the allocation figures; forwards to malloc as the default does.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

BENCHMARK(BM_SamplerPassStreaming)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SamplerPassTrayOnly)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GpuSampleWithClients)->Iterations(60)->Unit(benchmark::kMicrosecond);
