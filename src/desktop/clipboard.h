#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace desktop {

struct ClipboardEntry {
    std::string id;
    std::string kind;
    std::string text;
    uint64_t at_ms = 0;
};

// The capture flag and the captured entries.
struct ClipboardHistory {
    mutable std::mutex lock;
    std::vector<ClipboardEntry> entries;
    std::atomic<bool> capture { false };
    std::atomic<bool> watcher_running { false };
};

} // namespace desktop
