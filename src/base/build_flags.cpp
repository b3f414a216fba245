/*
 * Holds two process-wide flags, both starting false, and a case-sensitive suffix test for
 * identifiers.
 */
#include "base/build_flags.h"

namespace base {

std::atomic<bool> IS_DEV_BUILD { false };
std::atomic<bool> EXIT_SEALED { false };

bool is_dev_identifier(std::string_view identifier)
{
    // The size test comes first: for a shorter text the subtraction would wrap and substr would
    // throw.
    return identifier.size() >= 4 && identifier.substr(identifier.size() - 4) == ".dev";
}

} // namespace base
