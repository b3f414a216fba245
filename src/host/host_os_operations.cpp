#include "host/host_commands.h"
#include "host/host_operations.h"

#include <climits>
#include <sys/utsname.h>
#include <unistd.h>

namespace host::operations {

namespace {

struct Uname {
    std::string machine;
    std::string release;
};

Uname read_uname()
{
    utsname names {};
    if (::uname(&names) != 0)
        return { "unknown", "unknown" };
    return { names.machine, names.release };
}

std::string read_hostname()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return "";
    return name;
}

} // namespace

void register_os_operations(OperationTable& table)
{
    table["plugin:os|platform"] = [](Call&) -> JsonResult { return "linux"; };
    table["plugin:os|family"] = [](Call&) -> JsonResult { return "unix"; };
    table["plugin:os|os_type"] = [](Call&) -> JsonResult { return "linux"; };
    table["plugin:os|arch"] = [](Call&) -> JsonResult { return read_uname().machine; };
    table["plugin:os|version"] = [](Call&) -> JsonResult { return read_uname().release; };
    table["plugin:os|hostname"] = [](Call&) -> JsonResult {
        auto name = read_hostname();
        return name.empty() ? Json(nullptr) : Json(name);
    };
    table["plugin:os|exe_extension"] = [](Call&) -> JsonResult { return ""; };
    table["plugin:os|locale"] = [](Call&) -> JsonResult {
        auto locale = system_locale();
        return locale ? Json(*locale) : Json(nullptr);
    };
}

} // namespace host::operations
