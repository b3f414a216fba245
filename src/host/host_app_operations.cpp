#include "base/version.h"
#include "host/host_operations.h"

namespace host::operations {

void register_app_operations(OperationTable& table)
{
    table["plugin:app|version"] = [](Call& call) -> JsonResult { return call.app.context().identity.version; };
    table["plugin:app|name"] = [](Call& call) -> JsonResult { return call.app.context().identity.product_name; };
    table["plugin:app|identifier"] = [](Call& call) -> JsonResult { return call.app.context().identity.identifier; };
    table["plugin:app|host_version"] = [](Call&) -> JsonResult { return std::string(base::VERSION); };
}

} // namespace host::operations
