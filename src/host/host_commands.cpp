#include "host/host_commands.h"

#include "host/app.h"
#include "host/host_operations.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <mutex>

namespace host {

namespace {

constexpr std::array<std::string_view, 23> SERVICES = {
    "core",
    "app",
    "event",
    "image",
    "menu",
    "path",
    "resources",
    "tray",
    "webview",
    "window",
    "autostart",
    "clipboard-manager",
    "deep-link",
    "dialog",
    "global-shortcut",
    "log",
    "notification",
    "opener",
    "os",
    "positioner",
    "process",
    "store",
    "updater",
};

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

const operations::OperationTable& operation_table()
{
    static const auto table = [] {
        operations::OperationTable built;
        operations::register_event_operations(built);
        operations::register_app_operations(built);
        operations::register_os_operations(built);
        operations::register_log_operations(built);
        operations::register_path_operations(built);
        operations::register_window_operations(built);
        operations::register_store_operations(built);
        operations::register_clipboard_operations(built);
        operations::register_autostart_operations(built);
        operations::register_notification_operations(built);
        operations::register_process_operations(built);
        operations::register_positioner_operations(built);
        return built;
    }();
    return table;
}

const operations::DeferredOperationTable& deferred_operation_table()
{
    static const auto table = [] {
        operations::DeferredOperationTable built;
        operations::register_dialog_operations(built);
        operations::register_deferred_notification_operations(built);
        operations::register_deferred_store_operations(built);
        return built;
    }();
    return table;
}

// The service of a well-formed "plugin:<service>|<op>" name.
std::optional<std::string_view> service_of(std::string_view name)
{
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size() || rest.find('|', bar + 1) != std::string_view::npos)
        return std::nullopt;
    return rest.substr(0, bar);
}

bool known_service(std::string_view name)
{
    auto service = service_of(name);
    return service && std::find(SERVICES.begin(), SERVICES.end(), *service) != SERVICES.end();
}

// Why a page's call is refused before any service sees it.
std::optional<std::string> refusal(const App& app, const std::string& window_label, const std::string& name)
{
    if (!known_service(name))
        return command_not_found(name);
    if (!app.context().grants.admits(name, window_label))
        return command_not_allowed(name);
    return std::nullopt;
}

enum class AnswerLater { Allowed, Refused };

// Operations of services that live above the host (the updater's), set by
// the composition root.
std::mutex& extra_operations_lock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, ExtraOperation, std::less<>>& extra_operations()
{
    static std::map<std::string, ExtraOperation, std::less<>> table;
    return table;
}

std::optional<ExtraOperation> find_extra_operation(std::string_view name)
{
    std::lock_guard lock(extra_operations_lock());
    auto found = extra_operations().find(name);
    if (found == extra_operations().end())
        return std::nullopt;
    return found->second;
}

// An operation with both forms answers later when the caller allows it: it
// then keeps the loop free meanwhile.
void serve(App& app, const std::string& window_label, const std::string& name, const Json& args, HostAnswer answer, AnswerLater later,
    Json* owned = nullptr)
{
    if (!known_service(name))
        return answer(error(command_not_found(name)));
    auto operation = operation_table().find(name);
    auto deferred = deferred_operation_table().find(name);
    if (later == AnswerLater::Refused)
        deferred = deferred_operation_table().end();
    if (operation == operation_table().end() && deferred == deferred_operation_table().end()) {
        auto extra = later == AnswerLater::Allowed ? find_extra_operation(name) : std::nullopt;
        if (!extra)
            return answer(error(command_not_found(name)));
        if (!args.is_null() && !args.is_object())
            return answer(error(fmt::format("invalid args for command `{}`: expected an object", name)));
        return (*extra)(app, window_label, args.is_null() ? Json::object() : args, std::move(answer));
    }
    if (!args.is_null() && !args.is_object())
        return answer(error(fmt::format("invalid args for command `{}`: expected an object", name)));
    operations::Call call { app, window_label, operations::Args(name, args), args.is_null() ? nullptr : owned };
    try {
        if (deferred == deferred_operation_table().end())
            return answer(operation->second(call));
        // The call and its arguments are gone by the time a dialog answers:
        // the operation reads them before it shows anything.
        deferred->second(call, std::move(answer));
    } catch (const std::exception& exception) {
        answer(error(fmt::format("command `{}` failed: {}", name, exception.what())));
    }
}

} // namespace

void register_extra_operation(std::string name, ExtraOperation operation)
{
    std::lock_guard lock(extra_operations_lock());
    extra_operations()[std::move(name)] = std::move(operation);
}

void call_host_service(App& app, const std::string& window_label, const std::string& name, const Json& args, HostAnswer answer)
{
    serve(app, window_label, name, args, std::move(answer), AnswerLater::Allowed);
}

void call_host_command(App& app, const std::string& window_label, const std::string& name, const Json& args, HostAnswer answer)
{
    if (auto refused = refusal(app, window_label, name))
        return answer(error(*refused));
    serve(app, window_label, name, args, std::move(answer), AnswerLater::Allowed);
}

void call_host_command(App& app, const std::string& window_label, const std::string& name, Json&& args, HostAnswer answer)
{
    if (auto refused = refusal(app, window_label, name))
        return answer(error(*refused));
    serve(app, window_label, name, args, std::move(answer), AnswerLater::Allowed, &args);
}

JsonResult call_host_command(App& app, const std::string& window_label, const std::string& name, const Json& args)
{
    if (auto refused = refusal(app, window_label, name))
        return error(*refused);
    if (deferred_operation_table().contains(name) && !operation_table().contains(name))
        return error(fmt::format("command `{}` answers later: call it with an answer", name));
    std::optional<JsonResult> result;
    serve(
        app, window_label, name, args, [&result](JsonResult answered) { result = std::move(answered); }, AnswerLater::Refused);
    return std::move(*result);
}

bool starts_off_loop(std::string_view name)
{
    return service_of(name) == "store";
}

std::optional<std::string> locale_to_bcp47(std::string_view posix_locale)
{
    // language[_territory][.codeset][@modifier]
    std::string_view name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    std::string_view language = name.substr(0, name.find('_'));
    std::string_view territory = language.size() < name.size() ? name.substr(language.size() + 1) : std::string_view();
    auto all_of = [](std::string_view text, int (*test)(int)) {
        return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
    };
    if (language.size() < 2 || language.size() > 3 || !all_of(language, std::isalpha))
        return std::nullopt;
    std::string tag;
    for (char c : language)
        tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (language.size() == name.size())
        return tag;
    bool letters = territory.size() == 2 && all_of(territory, std::isalpha);
    bool digits = territory.size() == 3 && all_of(territory, std::isdigit);
    if (!letters && !digits)
        return std::nullopt;
    tag += '-';
    for (char c : territory)
        tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tag;
}

std::optional<std::string> locale_from_variables(std::string_view lc_all, std::string_view lc_messages, std::string_view lang)
{
    for (std::string_view value : { lc_all, lc_messages, lang }) {
        if (!value.empty())
            return locale_to_bcp47(value);
    }
    return std::nullopt;
}

std::optional<std::string> system_locale()
{
    return locale_from_variables(environment("LC_ALL"), environment("LC_MESSAGES"), environment("LANG"));
}

} // namespace host
