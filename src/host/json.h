#pragma once

#include "base/json.h"

namespace host {

using base::error;
using base::Json;
using base::JsonResult;
using base::OrderedJson;

} // namespace host
