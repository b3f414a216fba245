#include "host/host_operations.h"

#ifndef TROVANE_VERSION
#define TROVANE_VERSION "0.0.0"
#endif

namespace host::operations {

void register_app_operations(OperationTable& table)
{
    table["plugin:app|version"] = [](Call& call) -> JsonResult { return call.app.context().identity.version; };
    table["plugin:app|name"] = [](Call& call) -> JsonResult { return call.app.context().identity.product_name; };
    table["plugin:app|identifier"] = [](Call& call) -> JsonResult { return call.app.context().identity.identifier; };
    table["plugin:app|host_version"] = [](Call&) -> JsonResult { return TROVANE_VERSION; };
}

} // namespace host::operations
