// The system monitor's sampling: one measuring pass, the thread around it, its entry points and the one-off snapshot.
#include "host/app.h"
#include "host/clock.h"
#include "host/events.h"
#include "host/log.h"
#include "power/sysmon.h"

#include <algorithm>
#include <fmt/format.h>
#include <unistd.h>

namespace power {

namespace {

constexpr size_t HISTORY_MAX = 60;

double mean_of(std::span<const float> values)
{
    if (values.empty())
        return 0;
    double sum = 0;
    for (auto value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

std::vector<double> shortest_all(const std::vector<float>& values)
{
    std::vector<double> out;
    out.reserve(values.size());
    for (auto value : values)
        out.push_back(shortest(value));
    return out;
}

// Per-processor usage between two readings, the malformed ones left out.
std::vector<float> core_usages(
    const std::vector<std::optional<platform::CpuTimes>>& before, const std::vector<std::optional<platform::CpuTimes>>& after)
{
    std::vector<float> usages;
    usages.reserve(after.size());
    for (size_t cpu = 0; cpu < after.size(); ++cpu) {
        if (cpu >= before.size())
            break;
        if (auto usage = platform::cpu_usage_between(before[cpu], after[cpu]))
            usages.push_back(*usage);
    }
    return usages;
}

void memory_into(
    const std::optional<platform::MemoryFigures>& memory, uint64_t& used, uint64_t& total, uint64_t& swap_used, uint64_t& swap_total)
{
    if (!memory)
        return;
    total = memory->total.value_or(0);
    uint64_t available = std::min(memory->available.value_or(total), total);
    used = total - available;
    swap_total = memory->swap_total.value_or(0);
    swap_used = swap_total - std::min(memory->swap_free.value_or(swap_total), swap_total);
}

void log_cpu_fact(const std::string& line)
{
    host::log_info("desktop_lib::cpu", line);
}

bool wants_gpu(uint8_t metric)
{
    return metric == 3 || metric == 4 || metric == 5;
}

// The thread around the measuring: its waits, the tray and the event.
struct Sampler {
    Sampler(host::App& owner, SamplerLinks wired)
        : app(owner)
        , links(std::move(wired))
        , core(platform::system_roots())
    {
    }

    host::App& app;
    SamplerLinks links;
    SamplerCore core;
    uint64_t seen = 0;

    Instant now() const { return app.clock().monotonic(); }

    // One cycle after the wait; false once the thread must stop.
    bool cycle(SysmonState& state)
    {
        auto since = now() - core.last_cpu_refresh();
        if (since < std::chrono::milliseconds(250)) {
            if (!state.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::milliseconds(250) - since)))
                return false;
        }
        SamplerCore::Mode mode;
        mode.streaming = links.streaming();
        mode.apps = mode.streaming && links.apps_wanted();
        mode.tray_metric = links.tray_metric();
        auto sample = core.pass(now(), mode);
        if (!sample)
            return true;
        links.publish(core.tray());
        if (links.streaming())
            app.events().emit("sysinfo-sample", base::to_json(*sample));
        links.update_tray(core.cpu_history());
        return true;
    }

    void run(SysmonState& state)
    {
        if (!core.start(now())) {
            host::log_error(SYSMON_TARGET,
                "sysmon: el sistema de información no arrancó, el monitor queda apagado: no se puede leer "
                    + (core.roots().proc / "stat").string());
            return;
        }
        while (!state.stopping()) {
            bool idle = false;
            while (links.tray_metric() == 0 && !links.streaming()) {
                idle = true;
                if (!state.wait(std::chrono::milliseconds(60'000), seen))
                    return;
            }
            bool waited = true;
            if (idle) {
                core.refresh_cpu(now());
                waited = state.wait(std::chrono::milliseconds(1'500), seen);
            } else {
                waited = state.wait(std::chrono::milliseconds(links.streaming() ? 1'500 : 4'500), seen);
            }
            if (!waited || !cycle(state))
                return;
        }
    }
};

} // namespace

SamplerCore::SamplerCore(platform::SystemRoots roots)
    : m_roots(std::move(roots))
{
}

bool SamplerCore::start(Instant now)
{
    auto first = platform::read_cpu_times(m_roots);
    if (!first || first->empty())
        return false;
    m_cpu_reading = std::move(*first);
    m_last_cpu_refresh = now;
    m_networks = platform::read_net_counters(m_roots);
    m_last_net_reading = now;
    return true;
}

void SamplerCore::refresh_cpu(Instant now)
{
    if (auto reading = platform::read_cpu_times(m_roots))
        m_cpu_reading = std::move(*reading);
    m_last_cpu_refresh = now;
}

std::optional<SysSample> SamplerCore::pass(Instant now, const Mode& mode)
{
    auto previous = std::move(m_cpu_reading);
    refresh_cpu(now);
    auto usages = core_usages(previous, m_cpu_reading);
    auto memory = platform::read_memory(m_roots);

    uint64_t elapsed_ms = static_cast<uint64_t>(
        std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last_net_reading).count(), 0));
    m_last_net_reading = now;
    uint64_t net_down = 0, net_up = 0;
    if (m_networks) {
        auto counters = platform::read_net_counters(m_roots);
        auto [received, sent] = counters ? net_byte_deltas(*m_networks, *counters) : std::pair<uint64_t, uint64_t> {};
        net_down = byte_rate(received, elapsed_ms);
        net_up = byte_rate(sent, elapsed_ms);
        if (counters)
            m_networks = std::move(*counters);
    }

    if (m_cycles % 20 == 0) {
        m_disks = list_disks(m_roots);
        if (mode.streaming)
            m_battery = read_battery(m_roots);
    }
    ++m_cycles;
    if (usages.empty())
        return std::nullopt;

    float cpu = static_cast<float>(std::clamp(mean_of(usages), 0.0, 100.0));
    push_history(m_cpu_history, cpu, now, HISTORY_MAX);

    SysSample sample;
    memory_into(memory, sample.mem_used, sample.mem_total, sample.swap_used, sample.swap_total);

    std::optional<std::vector<AppGpuUsage>> app_gpu;
    if (mode.streaming || wants_gpu(mode.tray_metric)) {
        if (!m_gpu)
            m_gpu.emplace(GpuSampler::open());
        auto gpu = m_gpu->sample(m_roots, mode.apps, now);
        sample.gpus = std::move(gpu.gpus);
        app_gpu = std::move(gpu.app_gpu);
    }
    if (mode.streaming) {
        if (!m_cpu_detail)
            m_cpu_detail.emplace();
        sample.cpu_detail = sample_cpu_detail(*m_cpu_detail, usages, read_cpu_readings(m_roots, !m_cpu_detail->map_computed), log_cpu_fact);
    }
    if (mode.apps) {
        auto table = platform::read_processes(m_roots);
        if (m_app_usage && table) {
            auto processes = sample_process_usage(*m_app_usage, *table, usages.size(), now, platform::clock_ticks_per_second());
            sample.apps = merge_app_usage(processes, app_gpu);
        } else if (table) {
            // The first pass only learns the processes' counters.
            m_app_usage.emplace();
            sample_process_usage(*m_app_usage, *table, usages.size(), now, platform::clock_ticks_per_second());
        }
    } else {
        m_app_usage.reset();
    }

    if (auto vram = primary_gpu_vram(sample.gpus)) {
        sample.vram_used = vram->first;
        sample.vram_total = vram->second;
    }
    auto primary = primary_gpu(sample.gpus);
    std::optional<double> gpu_util = primary ? sample.gpus[*primary].util : std::nullopt;
    if (gpu_util)
        push_history(m_gpu_history, static_cast<float>(*gpu_util), now, HISTORY_MAX);
    PassFigures figures { cpu, sample.mem_used, sample.mem_total, std::nullopt, gpu_util, primary_gpu_temp(sample.gpus) };
    if (sample.vram_used)
        figures.vram = std::pair { *sample.vram_used, *sample.vram_total };
    update_tray_figures(m_tray, figures);

    sample.cpu = shortest_all(m_cpu_history.values);
    sample.gpu_hist = shortest_all(m_gpu_history.values);
    sample.net_down = net_down;
    sample.net_up = net_up;
    sample.disks = m_disks;
    sample.battery = m_battery;
    return sample;
}

SysmonState::~SysmonState()
{
    m_stop.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SysmonState::wake()
{
    {
        std::lock_guard guard(m_lock);
        ++m_generation;
    }
    m_wake.notify_all();
}

uint64_t SysmonState::generation() const
{
    std::lock_guard guard(m_lock);
    return m_generation;
}

bool SysmonState::wait(std::chrono::milliseconds duration, uint64_t& seen)
{
    std::unique_lock lock(m_lock);
    auto deadline = std::chrono::steady_clock::now() + duration;
    auto token = m_stop.get_token();
    m_wake.wait_until(lock, token, deadline, [&] { return m_generation != seen; });
    seen = m_generation;
    return !token.stop_requested();
}

bool SysmonState::sleep(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_lock);
    auto token = m_stop.get_token();
    m_wake.wait_for(lock, token, duration, [] { return false; });
    return !token.stop_requested();
}

void SysmonState::start(std::function<void(SysmonState&)> body)
{
    if (m_thread.joinable())
        return;
    m_thread = std::jthread([this, body = std::move(body)] { body(*this); });
}

void wake_sampler(host::App& app)
{
    if (auto state = app.state().get<SysmonState>())
        state->wake();
}

void start_sysmon_sampler(host::App& app, SamplerLinks links)
{
    auto state = app.state().get<SysmonState>();
    if (!state)
        return;
    state->start([&app, links = std::move(links)](SysmonState& owner) {
        Sampler sampler(app, links);
        sampler.run(owner);
    });
}

uint64_t process_memory(host::App& app)
{
    auto state = app.state().get<SysmonState>();
    if (!state)
        return 0;
    auto fresh = [&]() -> std::optional<uint64_t> {
        std::lock_guard guard(state->memory_cache_lock);
        if (state->memory_at && app.clock().monotonic() - *state->memory_at < std::chrono::seconds(1))
            return state->memory_value;
        return std::nullopt;
    };
    if (auto cached = fresh())
        return *cached;
    std::lock_guard compute(state->memory_compute_lock);
    if (auto cached = fresh())
        return *cached;
    auto table = platform::read_processes(platform::system_roots());
    uint64_t sum = table ? family_memory(*table, static_cast<uint32_t>(::getpid())) : 0;
    std::lock_guard guard(state->memory_cache_lock);
    state->memory_at = app.clock().monotonic();
    state->memory_value = sum;
    return sum;
}

tl::expected<SysSnapshot, std::string> take_sys_snapshot(const platform::SystemRoots& roots, std::chrono::milliseconds interval)
{
    auto first = platform::read_cpu_times(roots);
    if (!first)
        return tl::unexpected("sysmon: no se puede leer " + (roots.proc / "stat").string());
    CpuDetailState detail_state;
    auto readings = read_cpu_readings(roots, true);
    std::vector<float> none(first->size(), 0.0f);
    sample_cpu_detail(detail_state, none, readings);
    // Engine loads are differences: the first graphics sample only primes them.
    auto gpu = GpuSampler::open();
    gpu.sample(roots, false, std::chrono::steady_clock::now());
    std::this_thread::sleep_for(interval);
    auto second = platform::read_cpu_times(roots);
    if (!second)
        return tl::unexpected("sysmon: no se puede leer " + (roots.proc / "stat").string());
    auto usages = core_usages(*first, *second);
    SysSnapshot snapshot;
    snapshot.gpus = gpu.sample(roots, false, std::chrono::steady_clock::now()).gpus;
    snapshot.cpu_cores = second->size();
    snapshot.cpu = shortest(static_cast<float>(std::clamp(mean_of(usages), 0.0, 100.0)));
    snapshot.cpu_detail = sample_cpu_detail(detail_state, usages, read_cpu_readings(roots, false), log_cpu_fact);
    if (auto vram = primary_gpu_vram(snapshot.gpus)) {
        snapshot.vram_used = vram->first;
        snapshot.vram_total = vram->second;
    }
    memory_into(platform::read_memory(roots), snapshot.mem_used, snapshot.mem_total, snapshot.swap_used, snapshot.swap_total);
    snapshot.disks = list_disks(roots);
    snapshot.battery = read_battery(roots);
    return snapshot;
}

} // namespace power