#include "platform/descriptor_limit.h"

#include "platform/files.h"

#include <cerrno>
#include <dirent.h>
#include <fmt/format.h>
#include <sys/resource.h>

namespace platform {

tl::expected<uint64_t, std::string> raise_descriptor_limit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return tl::unexpected(fmt::format("cannot read the descriptor limit: {}", os_error_text(errno)));
    if (limit.rlim_cur == limit.rlim_max)
        return static_cast<uint64_t>(limit.rlim_cur);
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return tl::unexpected(fmt::format("cannot raise the descriptor limit to {}: {}", limit.rlim_max, os_error_text(errno)));
    return static_cast<uint64_t>(limit.rlim_cur);
}

std::optional<uint64_t> descriptor_limit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<uint64_t>(limit.rlim_cur);
}

std::optional<uint64_t> free_descriptors()
{
    auto limit = descriptor_limit();
    if (!limit)
        return std::nullopt;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return std::nullopt;
    // The listing's own descriptor is among the entries and is free again after.
    uint64_t open = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++open;
    }
    ::closedir(folder);
    open = open > 0 ? open - 1 : 0;
    return *limit > open ? *limit - open : 0;
}

} // namespace platform
