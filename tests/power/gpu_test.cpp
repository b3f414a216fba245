/*
 * Checks how graphics figures are read, turned into load and grouped by application. The kernel's
 * fdinfo text goes through the parser, then whole fixture trees act as /proc and /sys for the
 * sampler, which needs two samples because the files hold running totals and not rates. The NVML
 * side runs on a table of fake functions in place of the library, so no test needs a graphics
 * card. Times are passed in, so the second between two samples takes no waiting.
 */
#include "base/record.h"
#include "platform/nvml.h"
#include "platform/sysinfo.h"
#include "power/sysmon.h"

#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint64_t MIB = 1024ull * 1024;

fs::path intel_machine()
{
    return fs::path(TROVANE_SOURCE_DIR) / "tests" / "fixtures" / "sysmon" / "intel";
}

// `proc` picks one snapshot of the processes. The sys tree is the same for all of them, so two
// samples differ only in their clients.
platform::SystemRoots intel_roots(const std::string& proc)
{
    return { intel_machine() / proc, intel_machine() / "sys" };
}

// Writes each row as name, processes, load and MiB, so one comparison covers order and figures. No
// list at all gives "absent", which keeps it apart from a list without rows. Memory is cut to
// whole MiB, and an unknown amount prints as 0.
std::string apps_json(const std::optional<std::vector<power::AppGpuUsage>>& apps)
{
    if (!apps)
        return "absent";
    std::string text;
    for (const auto& app : *apps)
        text += fmt::format("{} {} {:.1f} {};", app.name, app.procs, app.gpu, app.gpu_mem.value_or(0) / MIB);
    return text;
}

TEST(GpuFdinfo, lines_of_a_client)
{
    struct Case {
        const char* name;
        const char* text;
        bool parses;
        bool malformed;
        std::optional<uint64_t> memory;
        uint64_t render_busy;
        uint64_t render_cycles;
    };
    // In the first case 4096 KiB are 4 MiB and the figure without a unit counts as bytes, so the
    // sum is 4 MiB + 1024; resident memory is taken over the total of 8 MiB. The second has only a
    // total, and its 2 GiB are 2048 MiB.
    const Case cases[] = {
        { "i915 nanoseconds and resident memory",
            "drm-driver:\ti915\ndrm-client-id:\t7\ndrm-pdev:\t0000:00:02.0\ndrm-total-system0:\t8 MiB\n"
            "drm-resident-system0:\t4096 KiB\ndrm-resident-stolen-system0:\t1024\ndrm-engine-render:\t123 ns\n",
            true, false, 4 * MIB + 1024, 123, 0 },
        { "xe cycles, total memory only",
            "drm-driver: xe\ndrm-client-id: 3\ndrm-cycles-rcs: 500\ndrm-total-cycles-rcs: 9000\ndrm-total-vram0: 2 GiB\n", true, false,
            2048 * MIB, 0, 0 },
        { "no memory lines", "drm-driver: i915\ndrm-client-id: 1\ndrm-engine-render: 0 ns\n", true, false, std::nullopt, 0, 0 },
        { "engine time without its unit", "drm-driver: i915\ndrm-client-id: 1\ndrm-engine-render: 40\n", true, true, std::nullopt, 0, 0 },
        { "engine time not a number", "drm-driver: i915\ndrm-client-id: 1\ndrm-engine-render: 4x0 ns\n", true, true, std::nullopt, 0, 0 },
        { "memory in an unknown unit", "drm-driver: i915\ndrm-client-id: 1\ndrm-total-system0: 3 TiB\n", true, true, std::nullopt, 0, 0 },
        { "not a DRM file", "pos:\t0\nflags:\t02\nmnt_id:\t22\n", false, false, std::nullopt, 0, 0 },
        { "a client id that does not parse", "drm-driver: i915\ndrm-client-id: seven\n", false, false, std::nullopt, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 42 is the process id, which the text does not hold; the parser passes it on.
        auto client = platform::parse_drm_fdinfo(c.text, 42);
        ASSERT_EQ(client.has_value(), c.parses);
        if (!client)
            continue;
        EXPECT_EQ(client->pid, 42u);
        // A line that does not parse marks the client instead of dropping it, and the figures of
        // such a client are not compared.
        EXPECT_EQ(client->malformed, c.malformed);
        if (c.malformed)
            continue;
        EXPECT_EQ(client->memory, c.memory);
        // xe counts busy cycles against total cycles, so its engine has both figures where i915
        // has only a time.
        if (client->driver == "xe") {
            EXPECT_EQ(client->engines.at("rcs").busy, 500u);
            EXPECT_EQ(client->engines.at("rcs").total_cycles, 9000u);
        } else if (client->engines.count("render")) {
            EXPECT_EQ(client->engines.at("render").busy, c.render_busy);
            EXPECT_EQ(client->engines.at("render").total_cycles, c.render_cycles);
        }
    }
}

TEST(GpuFdinfo, clients_of_a_tree_count_once)
{
    auto clients = platform::read_drm_clients(intel_roots("proc-first"));
    std::vector<std::pair<uint32_t, uint64_t>> seen;
    for (const auto& client : clients)
        seen.emplace_back(client.pid, client.client_id);
    // gnome-shell holds client 10 through two descriptors; /dev/null is not DRM.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>> { { 100, 10 }, { 200, 20 }, { 201, 21 }, { 300, 30 } }));
    // Two engines share the name "video", so they can be busy for 2 s in each second, and the load
    // is divided by this capacity.
    EXPECT_EQ(clients[0].engines.at("video").capacity, 2u);
    EXPECT_EQ(clients[0].pdev, "0000:00:02.0");
}

TEST(GpuSampling, intel_engine_load_between_two_samples)
{
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        // The card's load is that of its busiest engine: render at 40 % and video at 80 % make 80
        // and not 120. An application adds up its processes, so its figure may be higher than the
        // card's.
        std::optional<double> util;
        const char* apps;
    };
    const Case cases[] = {
        // render 25 + 10 + 5 = 40 %, video 1.6 s over two engines in 1 s = 80 %.
        { "two samples", "proc-first", "proc-second", 80.0, "firefox 2 85.0 128;gnome-shell 1 25.0 4;" },
        { "a client going away", "proc-first", "proc-gone", 25.0, "gnome-shell 1 25.0 4;" },
        { "a malformed line gives no figure", "proc-first", "proc-malformed", std::nullopt, "firefox 1 80.0 128;" },
        { "an idle card is at 0", "proc-idle", "proc-idle", 0.0, "" },
        { "the first sample has no load", nullptr, "proc-first", std::nullopt, "firefox 2 0.0 128;" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        power::GpuSampler sampler(std::nullopt);
        power::Instant start {};
        // Without an earlier sample there is nothing to subtract from, so that case has memory
        // figures but no load.
        if (c.first)
            sampler.sample(intel_roots(c.first), true, start);
        auto sample = sampler.sample(intel_roots(c.second), true, start + 1s);
        ASSERT_EQ(sample.gpus.size(), 2u);
        EXPECT_EQ(sample.gpus[0].name, "Intel GPU (i915)");
        EXPECT_EQ(sample.gpus[0].util, c.util);
        EXPECT_TRUE(sample.gpus[0].integrated);
        EXPECT_EQ(apps_json(sample.app_gpu), c.apps);
        // Without NVML the NVIDIA card is listed with no figures.
        EXPECT_EQ(base::to_json(sample.gpus[1]).dump(),
            R"json({"name":"NVIDIA GPU (nvidia)","util":null,"memUsed":null,"memTotal":null,"unified":false,"integrated":true,"tempC":null,"tempOf":null})json");
    }
}

TEST(GpuSampling, without_apps_there_is_no_application_list)
{
    power::GpuSampler sampler(std::nullopt);
    sampler.sample(intel_roots("proc-first"), false, {});
    auto sample = sampler.sample(intel_roots("proc-second"), false, power::Instant {} + 1s);
    // The flag leaves out only the list; the card's load still comes from the same clients.
    EXPECT_EQ(sample.gpus[0].util, 80.0);
    EXPECT_FALSE(sample.app_gpu);
}

TEST(GpuApps, rows_merge_filter_and_rank)
{
    // The initialisers follow the order of the fields: memory, name, processes, load.
    auto row = [](const char* name, double gpu, uint64_t mem) { return power::AppGpuUsage { mem, name, 1, gpu }; };
    // Rows merge before they are filtered: two "code" rows of 0.3 make 0.6 and stay, while "Code"
    // is another name, keeps its 0.3 and goes. "small" goes too, with 0.4 and 10 MiB. "heavy" adds
    // up to 120 and is capped at 100, and "resident" stays for its memory alone.
    std::vector<power::AppGpuUsage> rows = { row("Code", 0.3, 0), row("code", 0.3, 0), row("code", 0.3, 0), row("small", 0.4, 10 * MIB),
        row("resident", 0, 64 * MIB), row("heavy", 70, 0), row("heavy", 50, 0) };
    // Twelve idle rows become one application with neither load nor memory, and the number of
    // processes does not save it.
    for (int at = 0; at < 12; ++at)
        rows.push_back(row("many", 0, 0));
    auto ranked = power::rank_app_gpu_usage(rows);
    EXPECT_EQ(apps_json(ranked), "heavy 2 100.0 0;code 2 0.6 0;resident 1 0.0 64;");

    std::vector<power::AppGpuUsage> thirteen;
    // app5 has the lowest load, 0.5 against 1.0, and app7 alone has memory. So app7 leads among
    // equal loads, and app5 is the one of thirteen that is cut.
    for (int at = 0; at < 13; ++at)
        thirteen.push_back(row(fmt::format("app{}", at).c_str(), 1.0 + (at == 5 ? -0.5 : 0), at == 7 ? 100 * MIB : 0));
    auto cut = power::rank_app_gpu_usage(thirteen);
    ASSERT_EQ(cut.size(), 12u);
    EXPECT_EQ(cut[0].name, "app7");
    for (const auto& kept : cut)
        EXPECT_NE(kept.name, "app5");
}

// A fake NVML with two adapters; the second's memory and temperature
// queries fail.
struct FakeNvml {
    // The function table holds plain function pointers, which carry no object, so the counts are
    // static and a test that reads them has to reset them first.
    static inline int inits = 0;
    static inline int shutdowns = 0;
    static int init()
    {
        ++inits;
        return 0;
    }
    static int shutdown()
    {
        ++shutdowns;
        return 0;
    }
    static int count(unsigned int* devices)
    {
        *devices = 2;
        return 0;
    }
    // The handle is the index plus one, which keeps the first adapter's from being null; index_of
    // takes the one off again.
    static int by_index(unsigned int index, platform::NvmlDevice* device)
    {
        *device = reinterpret_cast<platform::NvmlDevice>(static_cast<uintptr_t>(index + 1));
        return 0;
    }
    static int index_of(platform::NvmlDevice device) { return static_cast<int>(reinterpret_cast<uintptr_t>(device)) - 1; }
    static int name(platform::NvmlDevice device, char* text, unsigned int length)
    {
        std::snprintf(text, length, "%s", index_of(device) == 0 ? "NVIDIA GeForce RTX 4070" : "");
        return 0;
    }
    static int utilization(platform::NvmlDevice device, platform::NvmlUtilization* rates)
    {
        // The second adapter answers with more than 100 %, which has to come out as 100.
        rates->gpu = index_of(device) == 0 ? 42 : 250;
        return 0;
    }
    static int memory(platform::NvmlDevice device, platform::NvmlMemory* figures)
    {
        // A result other than 0 reports failure and leaves `figures` unwritten, so the second
        // adapter's memory has to show as null.
        if (index_of(device) != 0)
            return 999;
        figures->total = 12 * 1024 * MIB;
        figures->used = 3 * 1024 * MIB;
        return 0;
    }
    static int temperature(platform::NvmlDevice device, int sensor, unsigned int* celsius)
    {
        if (index_of(device) != 0 || sensor != 0)
            return 999;
        *celsius = 55;
        return 0;
    }
    static platform::NvmlFunctions table() { return { init, shutdown, count, by_index, name, utilization, memory, temperature }; }
};

TEST(GpuNvml, absent_library_gives_no_figures)
{
    EXPECT_FALSE(platform::Nvml::load("libtrovane-no-such-ml.so.1"));
    auto table = FakeNvml::table();
    // One missing function is enough to refuse the whole table.
    table.temperature = nullptr;
    EXPECT_FALSE(platform::Nvml::from_functions(table));
}

TEST(GpuNvml, adapters_replace_the_nvidia_card)
{
    FakeNvml::inits = FakeNvml::shutdowns = 0;
    {
        // The sampler owns the NVML object after the move and ends with this block, so the counts
        // below cover its whole life: one init and one shutdown, with none added by the moves.
        auto nvml = platform::Nvml::from_functions(FakeNvml::table());
        ASSERT_TRUE(nvml);
        power::GpuSampler sampler(std::move(nvml));
        auto sample = sampler.sample(intel_roots("proc-idle"), false, {});
        ASSERT_EQ(sample.gpus.size(), 3u);
        EXPECT_EQ(sample.gpus[0].name, "Intel GPU (i915)");
        EXPECT_EQ(base::to_json(sample.gpus[1]).dump(),
            R"json({"name":"NVIDIA GeForce RTX 4070","util":42.0,"memUsed":3221225472,"memTotal":12884901888,"unified":false,"integrated":false,"tempC":55.0,"tempOf":"gpu"})json");
        EXPECT_EQ(base::to_json(sample.gpus[2]).dump(),
            R"json({"name":"NVIDIA GPU","util":100.0,"memUsed":null,"memTotal":null,"unified":false,"integrated":true,"tempC":null,"tempOf":null})json");
        // Index 1 is the first NVML adapter, chosen although the second shows a higher load, 100
        // against 42.
        EXPECT_EQ(power::primary_gpu(sample.gpus), 1u);
    }
    EXPECT_EQ(FakeNvml::inits, 1);
    EXPECT_EQ(FakeNvml::shutdowns, 1);
}

} // namespace
