#pragma once

#include "host/context.h"

namespace ctx {

// The tables of the embedded front end, as the build wrote them.
host::AssetTables embedded_asset_tables();

} // namespace ctx
