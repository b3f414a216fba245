/*
 * Defines two plain value types, each compared member by member and carrying a table that ties its
 * JSON names to its members.
 */
#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace config {

// The configuration's records the front end receives as command results.

struct ExportedStore {
    std::string name;
    base::OrderedJson data;
    bool operator==(const ExportedStore&) const = default;

    // Stands after the members because its initializer takes pointers to them, which must already
    // be declared.
    static constexpr base::Fields fields {
        "ExportedStore",
        base::field("name", &ExportedStore::name),
        base::field("data", &ExportedStore::data),
    };
};

// The three times are optional, so a time of 0 stays distinct from no time at all.
struct SyncConflict {
    std::string name;
    std::optional<uint64_t> local_ms;
    std::optional<uint64_t> remote_ms;
    std::optional<uint64_t> base_ms;
    bool operator==(const SyncConflict&) const = default;

    static constexpr base::Fields fields {
        "SyncConflict",
        base::field("name", &SyncConflict::name),
        base::field("localMs", &SyncConflict::local_ms),
        base::field("remoteMs", &SyncConflict::remote_ms),
        base::field("baseMs", &SyncConflict::base_ms),
    };
};

} // namespace config
