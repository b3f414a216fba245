#include "lan/lan_errors.h"

#include <array>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace lan {

LanError lan_error(std::string_view code, std::string_view detail)
{
    if (detail.empty())
        return std::string(code);
    return fmt::format("{}: {}", code, detail);
}

LanError lan_io_error(std::string_view cause)
{
    return lan_error("io", cause);
}

LanError lan_rng_error(std::string_view cause)
{
    return lan_error("io", cause);
}

LanError lan_header_error(std::string_view cause)
{
    return lan_error("bad_header", cause);
}

LanError lan_timeout_error(std::string_view cause)
{
    return lan_error("timeout", cause);
}

LanError lan_timeout_error_bare(std::string_view)
{
    return "timeout";
}

LanError lan_unreadable_error(std::string_view cause)
{
    return lan_error("file_unreadable", cause);
}

LanError lan_conn_lost_error(std::string_view cause)
{
    return lan_error("conn_lost", cause);
}

std::string_view lan_error_code(std::string_view error)
{
    size_t colon = error.find(": ");
    return colon == std::string_view::npos ? error : error.substr(0, colon);
}

std::string lan_human_size(uint64_t bytes)
{
    if (bytes < 1024)
        return fmt::format("{} B", bytes);
    constexpr std::array<std::string_view, 4> UNITS { "KB", "MB", "GB", "TB" };
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < UNITS.size()) {
        value /= 1024.0;
        ++unit;
    }
    double rounded = std::round(value * 10.0) / 10.0;
    if (std::fabs(rounded - std::trunc(rounded)) < std::numeric_limits<double>::epsilon()) {
        int64_t whole = rounded >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(rounded);
        return fmt::format("{} {}", whole, UNITS[unit]);
    }
    return fmt::format("{:.1f} {}", rounded, UNITS[unit]);
}

} // namespace lan
