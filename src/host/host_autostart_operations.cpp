#include "base/try.h"
#include "host/host_operations.h"
#include "platform/autostart.h"
#include "platform/process.h"

namespace host::operations {

namespace {

// The launch arguments the autostart service was registered with.
std::vector<std::string> autostart_arguments(const App& app)
{
    std::vector<std::string> arguments;
    for (auto& service : app.services()) {
        if (service.name != "autostart")
            continue;
        auto found = service.settings.find("args");
        if (found == service.settings.end() || !found->is_array())
            break;
        for (auto& argument : *found) {
            if (argument.is_string())
                arguments.push_back(argument.get<std::string>());
        }
    }
    return arguments;
}

// The entry is named after the product, as autostart_disabled_by_os reads it.
const std::string& entry_name(const App& app)
{
    return app.context().identity.product_name;
}

} // namespace

void register_autostart_operations(OperationTable& table)
{
    table["plugin:autostart|is_enabled"] = [](Call& call) -> JsonResult { return platform::autostart_enabled(entry_name(call.app)); };
    table["plugin:autostart|enable"] = [](Call& call) -> JsonResult {
        auto executable = TRY(platform::current_executable());
        TRY(platform::enable_autostart(entry_name(call.app), executable, autostart_arguments(call.app)));
        return nullptr;
    };
    table["plugin:autostart|disable"] = [](Call& call) -> JsonResult {
        TRY(platform::disable_autostart(entry_name(call.app)));
        return nullptr;
    };
}

} // namespace host::operations
