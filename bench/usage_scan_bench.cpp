// The coding assistant's usage log scan over 4,000 files of 100,663 bytes
// each (384 MiB, the scan's byte limit), beside the I/O floor of
// `cat <the same files> | wc -l`. Both read warm files from the page cache.

#include "assistant/usage_scan.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int USAGE_BENCH_FILES = 4000;
// Whole division drops the remainder: 402,653,184 / 4000 gives 100,663, so the set totals
// 402,652,000 bytes and stays 1,184 under the 384 MiB.
constexpr size_t USAGE_BENCH_FILE_BYTES = 402'653'184 / USAGE_BENCH_FILES;

// A folder of fixture logs, written once and removed at exit.
struct UsageFixture {
    fs::path folder;
    // Taken once in the constructor, so every pass of the scan is given the same present time.
    int64_t now_ms = 0;

    UsageFixture()
    {
        std::string pattern = (fs::temp_directory_path() / "trovane-bench-usage-XXXXXX").string();
        // mkdtemp fills in the X's within the string itself. On failure the folder stays empty,
        // which both benchmarks test before they run and the destructor before it removes.
        if (!::mkdtemp(pattern.data()))
            return;
        folder = pattern;
        now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::string user_line = R"({"type":"user","message":{"role":"user","content":")" + std::string(900, 'u') + "\"}}\n";
        for (int file = 0; file < USAGE_BENCH_FILES; ++file) {
            // A hundred files to a folder: file 250 becomes projects/p2/s250.jsonl.
            fs::path path = folder / "projects" / ("p" + std::to_string(file / 100)) / ("s" + std::to_string(file) + ".jsonl");
            fs::create_directories(path.parent_path());
            std::string text;
            text.reserve(USAGE_BENCH_FILE_BYTES);
            // Even lines are assistant entries and odd ones user lines, so each file opens with an
            // assistant entry.
            for (int line = 0; text.size() < USAGE_BENCH_FILE_BYTES; ++line) {
                if (line % 2 == 1) {
                    text += user_line;
                    continue;
                }
                char assistant[512];
                std::snprintf(assistant, sizeof assistant,
                    R"({"type":"assistant","requestId":"r%d-%d","timestamp":"2026-03-28T10:%02d:%02d.%03dZ","message":{"id":"m%d-%d","model":"claude-sonnet-4-6","usage":{"input_tokens":%d,"output_tokens":%d,"cache_read_input_tokens":%d}}})",
                    file, line, line % 60, file % 60, line % 1000, file, line, line + 3, line * 2, file);
                text += assistant;
                text += "\n";
            }
            // The loop ends at or past the target, so this only ever shortens. The last line may
            // be cut in mid-JSON; the newline then brings the file to exactly 100,663 bytes.
            text.resize(USAGE_BENCH_FILE_BYTES - 1);
            text += "\n";
            std::ofstream(path, std::ios::binary) << text;
        }
    }
    ~UsageFixture()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }
};

UsageFixture& usage_fixture()
{
    // Built on the first call, which both benchmarks make ahead of their timed loop, so writing
    // the files is not measured.
    static UsageFixture fixture;
    return fixture;
}

void BM_UsageScan(benchmark::State& state)
{
    auto& fixture = usage_fixture();
    if (fixture.folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Declared outside the loop because the counters below read the last pass's answer.
    host::Json answer;
    for (auto _ : state) {
        answer = assistant::scan_usage_logs({ 0, std::nullopt }, fixture.now_ms, { fixture.folder / "projects" });
        benchmark::DoNotOptimize(answer);
    }
    state.counters["files"] = answer["filesScanned"].get<double>();
    state.counters["MiB"] = answer["bytesRead"].get<double>() / (1024.0 * 1024.0);
    state.counters["entries"] = answer["entries"].get<double>();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * answer["bytesRead"].get<int64_t>());
}

// The floor: the same files through cat into wc -l.
void BM_UsageScanFloorCatWc(benchmark::State& state)
{
    auto& fixture = usage_fixture();
    if (fixture.folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // NUL-separated names go to as many cat runs as xargs needs, all feeding one wc.
    std::string command = "find '" + (fixture.folder / "projects").string() + "' -name '*.jsonl' -print0 | xargs -0 cat | wc -l >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cat | wc -l failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * USAGE_BENCH_FILES * static_cast<int64_t>(USAGE_BENCH_FILE_BYTES));
}

} // namespace

// Wall time, since the floor's work is done in child processes that this process's own CPU time
// leaves out.
BENCHMARK(BM_UsageScanFloorCatWc)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UsageScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
