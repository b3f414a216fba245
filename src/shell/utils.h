#pragma once

// The UTF-8 rules under the names shell code used before they moved to base.
#include "base/utf8.h"

namespace shell {

using base::append_utf8;
using base::is_valid_utf8;
using base::read_utf8;
using base::Utf8Step;

} // namespace shell
