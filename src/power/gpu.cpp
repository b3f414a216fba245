#include "host/log.h"
#include "power/sysmon.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace power {

namespace {

constexpr uint64_t APP_MEMORY_KEPT_FROM = 64ull * 1024 * 1024;
constexpr size_t APP_ROWS_MAX = 12;

// Drivers that publish every client's engine time: a card of theirs with no
// client is idle, not unknown.
bool publishes_client_engines(std::string_view driver)
{
    return driver == "i915" || driver == "xe" || driver == "amdgpu";
}

// Percent of one engine a client used between two readings; nothing when the
// counters went back (a reused client id) or no time passed.
std::optional<double> engine_load(const platform::DrmEngineTime& before, const platform::DrmEngineTime& after, uint64_t elapsed_ns)
{
    if (after.busy < before.busy)
        return std::nullopt;
    double busy = static_cast<double>(after.busy - before.busy);
    double span = 0;
    if (after.total_cycles != 0 || before.total_cycles != 0) {
        if (after.total_cycles <= before.total_cycles)
            return std::nullopt;
        span = static_cast<double>(after.total_cycles - before.total_cycles);
    } else {
        span = static_cast<double>(elapsed_ns);
    }
    if (span <= 0)
        return std::nullopt;
    return std::clamp(busy / (span * std::max(after.capacity, 1u)) * 100.0, 0.0, 100.0);
}

struct CardLoad {
    std::map<std::string, double> engines;
    bool has_clients = false;
    bool malformed = false;
};

} // namespace

std::vector<AppGpuUsage> rank_app_gpu_usage(std::vector<AppGpuUsage> rows)
{
    std::vector<AppGpuUsage> merged;
    std::map<std::string, size_t, std::less<>> index;
    for (auto& row : rows) {
        auto found = index.find(row.name);
        if (found == index.end()) {
            index.emplace(row.name, merged.size());
            merged.push_back(std::move(row));
            continue;
        }
        auto& into = merged[found->second];
        into.procs += row.procs;
        into.gpu += row.gpu;
        into.gpu_mem = into.gpu_mem.value_or(0) + row.gpu_mem.value_or(0);
    }
    for (auto& row : merged)
        row.gpu = std::clamp(row.gpu, 0.0, 100.0);
    std::erase_if(merged, [](const AppGpuUsage& row) { return row.gpu < 0.5 && row.gpu_mem.value_or(0) < APP_MEMORY_KEPT_FROM; });
    std::stable_sort(merged.begin(), merged.end(), [](const AppGpuUsage& a, const AppGpuUsage& b) {
        if (a.gpu != b.gpu)
            return a.gpu > b.gpu;
        return a.gpu_mem.value_or(0) > b.gpu_mem.value_or(0);
    });
    if (merged.size() > APP_ROWS_MAX)
        merged.resize(APP_ROWS_MAX);
    return merged;
}

GpuSampler GpuSampler::open()
{
    return GpuSampler(platform::Nvml::load());
}

GpuSampler::GpuSampler(std::optional<platform::Nvml> nvml)
    : m_nvml(std::move(nvml))
{
}

GpuSampler::Sample GpuSampler::sample(const platform::SystemRoots& roots, bool apps, Instant now)
{
    Sample result;
    auto cards = platform::read_drm_cards(roots);
    std::vector<platform::NvmlReading> nvidia;
    if (m_nvml)
        nvidia = m_nvml->read();
    // NVML speaks for the NVIDIA cards when it answers.
    if (!nvidia.empty())
        std::erase_if(cards, [](const platform::DrmCard& card) { return card.driver == "nvidia"; });

    // The NVIDIA driver keeps its figures to NVML: its cards need no walk.
    // Without a DRM card there is no client to find: no walk over /proc.
    bool needs_clients = !cards.empty()
        && (apps || std::any_of(cards.begin(), cards.end(), [](const auto& card) { return !card.busy && card.driver != "nvidia"; }));
    std::map<ClientKey, platform::DrmClient> clients;
    if (needs_clients) {
        for (auto& client : platform::read_drm_clients(roots)) {
            ClientKey key { client.driver, client.pdev, client.client_id };
            clients.emplace(std::move(key), std::move(client));
        }
    }
    bool measured = m_at.has_value() && now > *m_at;
    uint64_t elapsed_ns = measured ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - *m_at).count()) : 0;

    // A client belongs to the card of its PCI address, or to the only card of
    // its driver when the kernel names no address.
    auto card_of = [&](const platform::DrmClient& client) -> std::optional<size_t> {
        std::optional<size_t> by_driver;
        size_t of_driver = 0;
        for (size_t at = 0; at < cards.size(); ++at) {
            if (!client.pdev.empty() && cards[at].pdev == client.pdev)
                return at;
            if (cards[at].driver == client.driver) {
                by_driver = at;
                ++of_driver;
            }
        }
        if (client.pdev.empty() && of_driver == 1)
            return by_driver;
        return std::nullopt;
    };

    std::vector<CardLoad> loads(cards.size());
    std::map<uint32_t, std::map<std::string, double>> pid_engines;
    std::map<uint32_t, uint64_t> pid_memory;
    for (const auto& [key, client] : clients) {
        auto card = card_of(client);
        if (card) {
            loads[*card].has_clients = true;
            if (client.malformed)
                loads[*card].malformed = true;
        }
        if (client.malformed)
            continue;
        if (client.memory)
            pid_memory[client.pid] += *client.memory;
        auto before = m_clients.find(key);
        if (!measured || before == m_clients.end())
            continue;
        if (before->second.malformed) {
            if (card)
                loads[*card].malformed = true;
            continue;
        }
        for (const auto& [engine, time] : client.engines) {
            auto previous = before->second.engines.find(engine);
            if (previous == before->second.engines.end())
                continue;
            auto load = engine_load(previous->second, time, elapsed_ns);
            if (!load)
                continue;
            if (card)
                loads[*card].engines[engine] += *load;
            pid_engines[client.pid][engine] += *load;
        }
    }

    result.gpus = gpus_from_cards(cards);
    for (size_t at = 0; at < cards.size(); ++at) {
        const auto& card = cards[at];
        if (card.busy || !measured || loads[at].malformed)
            continue;
        if (!loads[at].has_clients && !publishes_client_engines(card.driver))
            continue;
        double busiest = 0;
        for (const auto& [engine, load] : loads[at].engines)
            busiest = std::max(busiest, std::min(load, 100.0));
        result.gpus[at].util = busiest;
    }
    for (auto& reading : nvidia) {
        GpuInfo gpu;
        gpu.name = reading.name;
        gpu.util = reading.util;
        gpu.mem_total = reading.mem_total;
        gpu.mem_used = reading.mem_used;
        gpu.integrated = reading.mem_total.value_or(0) < 1'073'741'824;
        if (reading.temp_c) {
            gpu.temp_c = reading.temp_c;
            gpu.temp_of = "gpu";
        }
        result.gpus.push_back(std::move(gpu));
    }

    if (apps) {
        std::set<uint32_t> pids;
        for (const auto& [pid, engines] : pid_engines)
            pids.insert(pid);
        for (const auto& [pid, memory] : pid_memory)
            pids.insert(pid);
        std::vector<AppGpuUsage> rows;
        for (auto pid : pids) {
            AppGpuUsage row;
            auto name = platform::read_process_name(roots, pid);
            row.name = name ? process_display_name(*name) : fmt::format("PID {}", pid);
            row.procs = 1;
            if (auto engines = pid_engines.find(pid); engines != pid_engines.end()) {
                for (const auto& [engine, load] : engines->second)
                    row.gpu = std::max(row.gpu, std::min(load, 100.0));
            }
            auto memory = pid_memory.find(pid);
            row.gpu_mem = memory == pid_memory.end() ? 0 : memory->second;
            rows.push_back(std::move(row));
        }
        result.app_gpu = rank_app_gpu_usage(std::move(rows));
    }

    if (!m_summary_logged) {
        m_summary_logged = true;
        std::string listed;
        for (const auto& gpu : result.gpus) {
            if (!listed.empty())
                listed += ", ";
            listed += fmt::format(
                "{} [temp {}]", gpu.name, gpu.temp_c ? fmt::format("{:.0f}°C {}", *gpu.temp_c, gpu.temp_of.value_or("gpu")) : "n/d");
        }
        host::log_info(
            "desktop_lib::gpu", fmt::format("gpu: {} GPU(s): {} (nvml: {})", result.gpus.size(), listed, m_nvml ? "ok" : "sin biblioteca"));
    }

    if (needs_clients) {
        m_clients = std::move(clients);
        m_at = now;
    } else {
        m_clients.clear();
        m_at.reset();
    }
    return result;
}

} // namespace power
