// What the usage scan's files share: the clock they time by and a folder entry's two sizes.
#pragma once

#include <chrono>
#include <cstdint>
#include <sys/stat.h>

namespace files::dir_usage_detail {

using Clock = std::chrono::steady_clock;

inline uint64_t allocated_bytes(const struct stat& info)
{
    return static_cast<uint64_t>(info.st_blocks) * 512;
}

inline uint64_t apparent_bytes(const struct stat& info)
{
    return info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

} // namespace files::dir_usage_detail
