#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace files {

// One disk-usage scan; the scanner fills it in.
struct DirUsageScan {
    std::string id;
    std::string root;
    std::atomic<bool> stop { false };
    std::atomic<bool> cancelled { false };
    uint64_t started_ms = 0;
};

// At most one current scan.
struct DirUsageState {
    mutable std::mutex lock;
    std::shared_ptr<DirUsageScan> current;
};

} // namespace files
