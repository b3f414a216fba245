#pragma once

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace config {

// The configuration's records the front end receives as command results.

struct ExportedStore {
    std::string name;
    base::OrderedJson data;
};

struct SyncConflict {
    std::string name;
    std::optional<uint64_t> local_ms;
    std::optional<uint64_t> remote_ms;
    std::optional<uint64_t> base_ms;
};

base::OrderedJson to_json(const ExportedStore& store);
base::OrderedJson to_json(const SyncConflict& conflict);
base::OrderedJson to_json(const std::vector<ExportedStore>& stores);
base::OrderedJson to_json(const std::vector<SyncConflict>& conflicts);

} // namespace config
