#pragma once

#include "base/record.h"

#include <cstdint>
#include <string>

namespace web {

// A news watcher's latest headline.
struct NewsFetched {
    std::string instance;
    std::string text;
    std::string location;
    uint64_t at = 0;
    bool operator==(const NewsFetched&) const = default;

    static constexpr base::Fields fields {
        "NewsFetched",
        base::field("instance", &NewsFetched::instance),
        base::field("text", &NewsFetched::text),
        base::field("location", &NewsFetched::location),
        base::field("at", &NewsFetched::at),
    };
};

} // namespace web
