#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace lan {

// The LAN listener's state. The generation cell is shared with the LAN
// threads, which end when it moves past the value their start gave them.
struct LanState {
    std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
    // Guards changes of `running` and `generation`.
    std::mutex lock;
    std::atomic<bool> running { false };
    // Set by the command handler on every "lan_start" call, cleared by lan_stop.
    std::atomic<bool> start_wanted { false };
};

} // namespace lan
