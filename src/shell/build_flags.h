#pragma once

// The build flags under the names shell code used before they moved to base.
#include "base/build_flags.h"

namespace shell {

using base::EXIT_SEALED;
using base::IS_DEV_BUILD;
using base::is_dev_identifier;

} // namespace shell
