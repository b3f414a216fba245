#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// What a response's head says that a transfer acts on, read a line at a
// time as libcurl hands the lines over.
struct ResponseHead {
    uint16_t status = 0;
    std::string location;
    std::string content_type;
    std::optional<uint64_t> content_length;

    bool is_redirect() const;
};

// Reads one line of a head into `head`: a status line starts a new head.
// True at the blank line that ends a final head; an interim 1xx head is
// followed by another and ends nothing.
bool read_head_line(ResponseHead& head, std::string_view line);

} // namespace web
