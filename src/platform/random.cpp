#include "platform/random.h"

#include <cerrno>
#include <sys/random.h>

namespace platform {

bool fill_random(std::span<unsigned char> bytes)
{
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

} // namespace platform
