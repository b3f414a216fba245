#pragma once

#include "remote/companion_link.h"

#include <ostream>

namespace remote {

// GoogleTest shows a failed comparison of errors as the user's text.
inline void PrintTo(const CompanionError& error, std::ostream* out)
{
    *out << remote_user_message(error);
}

} // namespace remote
