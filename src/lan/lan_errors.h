#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lan {

// Every LAN failure is one text: a snake_case code, or the code, ": " and a detail.
using LanError = std::string;

// The code alone when the detail is empty, else "<code>: <detail>".
LanError lan_error(std::string_view code, std::string_view detail = {});

// Mappers from the text of an underlying failure to a LanError of a fixed code.
LanError lan_io_error(std::string_view cause);
LanError lan_rng_error(std::string_view cause);
LanError lan_header_error(std::string_view cause);
LanError lan_timeout_error(std::string_view cause);
// Always the bare "timeout", whatever the cause says.
LanError lan_timeout_error_bare(std::string_view cause);
LanError lan_unreadable_error(std::string_view cause);
LanError lan_conn_lost_error(std::string_view cause);

// The code of a LanError: the text before the first ": ", or the whole text.
std::string_view lan_error_code(std::string_view error);

// "512 B", "1.5 KB", "4 GB": 1,024-based, one decimal unless it is whole.
std::string lan_human_size(uint64_t bytes);

} // namespace lan
