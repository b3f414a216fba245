#pragma once

#include "base/record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace desktop {

// One external program to run and wait for. Its keys travel in snake_case.
struct RunReq {
    std::string program;
    std::optional<std::vector<std::string>> args;
    std::optional<std::string> cwd;
    std::optional<uint64_t> timeout_ms;
    bool operator==(const RunReq&) const = default;

    static constexpr base::Fields fields {
        "RunReq",
        base::field("program", &RunReq::program),
        base::field("args", &RunReq::args),
        base::field("cwd", &RunReq::cwd),
        base::field("timeout_ms", &RunReq::timeout_ms),
    };
};

struct RunResult {
    // Ended by itself with exit code 0.
    bool ok = false;
    // Nothing when the run timed out; minus the signal for a program a
    // signal of someone else's ended.
    std::optional<int32_t> code;
    std::string stdout_text;
    std::string stderr_text;
    bool timed_out = false;
    bool operator==(const RunResult&) const = default;

    static constexpr base::Fields fields {
        "RunResult",
        base::field("ok", &RunResult::ok),
        base::field("code", &RunResult::code),
        base::field("stdout", &RunResult::stdout_text),
        base::field("stderr", &RunResult::stderr_text),
        base::field("timed_out", &RunResult::timed_out),
    };
};

inline constexpr uint64_t DEFAULT_TIMEOUT_MS = 30'000;
inline constexpr uint64_t POLL_INTERVAL_MS = 50;
inline constexpr size_t READ_CHUNK_BYTES = 8'192;
inline constexpr size_t OUTPUT_TAIL_BYTES = 32'000;
inline constexpr size_t OUTPUT_TAIL_CHARS = 8'000;
inline constexpr uint64_t DRAIN_WAIT_MS = 2'000;
// How long a timed-out program's group has after SIGTERM before SIGKILL.
inline constexpr uint64_t TERMINATE_GRACE_MS = 1'000;
// U+2026 and a line feed, in front of a stream that lost its beginning.
inline constexpr std::string_view TRUNCATION_MARK = "\xE2\x80\xA6\n";

// The newest OUTPUT_TAIL_BYTES bytes of one output stream.
class OutputTail {
public:
    void append(std::string_view bytes);
    bool truncated() const { return m_truncated; }
    // The bytes kept, oldest first.
    std::string bytes() const;

private:
    std::string m_ring;
    size_t m_start = 0; // where the oldest byte is once the ring is full
    bool m_truncated = false;
};

// The text of a stream's kept bytes: a character cut by the ring dropped,
// invalid UTF-8 replaced, at most OUTPUT_TAIL_CHARS characters with the
// truncation mark in front of a text that lost its beginning.
std::string decode_output_tail(std::string_view bytes, bool truncated);

// Starts `program` (searched on PATH when it holds no "/") with the
// arguments as given, input from /dev/null, both outputs captured, in a
// process group of its own, and waits for it until the time-out, measured on
// the monotonic clock; at the time-out the whole group gets SIGTERM, then
// SIGKILL. Fails only when nothing could be started.
tl::expected<RunResult, std::string> run_process(const RunReq& request);

} // namespace desktop
