#include "platform/descriptor_limit.h"

#include "platform/files.h"

#include <cerrno>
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

} // namespace platform
