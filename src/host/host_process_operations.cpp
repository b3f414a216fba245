#include "base/try.h"
#include "host/host_operations.h"

#include <limits>

namespace host::operations {

void register_process_operations(OperationTable& table)
{
    table["plugin:process|exit"] = [](Call& call) -> JsonResult {
        auto code = TRY(call.args.optional<int64_t>("code")).value_or(0);
        if (code < std::numeric_limits<int32_t>::min() || code > std::numeric_limits<int32_t>::max())
            return error(call.args.invalid("code", "expected a 32-bit exit code"));
        call.app.exit(static_cast<int>(code));
        return nullptr;
    };
    // The program starts again with its arguments once the loop has ended.
    table["plugin:process|restart"] = [](Call& call) -> JsonResult {
        call.app.set_restart_on_exit(true);
        if (!call.app.exit(RESTART_EXIT_CODE))
            call.app.restart_now();
        return nullptr;
    };
}

} // namespace host::operations
