#include "platform/session.h"

#include <filesystem>

namespace platform {

bool session_is_ending()
{
    // systemd creates /run/nologin once a shutdown is under way.
    std::error_code error;
    return std::filesystem::exists("/run/nologin", error);
}

} // namespace platform
