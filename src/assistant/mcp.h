#pragma once

#include "host/json.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace assistant {

// The local MCP server's state; each part under its own lock.
struct McpState {
    mutable std::mutex server_lock;
    bool server_running = false;
    uint16_t port = 0;

    mutable std::mutex policy_lock;
    std::optional<std::string> token;
    bool allow_any_host = false;

    mutable std::mutex tools_lock;
    host::Json tools = host::Json::array();

    // Action id to the one-shot answer its waiting tool call receives.
    mutable std::mutex pending_lock;
    std::map<uint64_t, std::function<void(host::JsonResult)>> pending;
    std::atomic<uint64_t> next_action_id { 0 };
};

} // namespace assistant
