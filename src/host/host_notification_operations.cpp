#include "base/try.h"
#include "host/host_operations.h"

#include <future>
#include <memory>

namespace host::operations {

namespace {

// Permission is the notification server's presence: the desktop asks no one.
const char* permission_state(App& app)
{
    return app.backend().notifier().server_available() ? "granted" : "denied";
}

tl::expected<platform::DesktopNotification, std::string> notification_of(Call& call)
{
    platform::DesktopNotification notification;
    notification.app_name = call.app.context().identity.product_name;
    notification.title = TRY(call.args.required<std::string>("title"));
    notification.body = TRY(call.args.optional<std::string>("body")).value_or("");
    notification.icon = TRY(call.args.optional<std::string>("icon")).value_or("");
    return notification;
}

JsonResult answer_of(const tl::expected<uint32_t, std::string>& shown)
{
    if (!shown)
        return error(shown.error());
    return Json(*shown);
}

// A page's call: answered when the desktop answers.
void show_later(Call& call, Answer answer)
{
    auto notification = notification_of(call);
    if (!notification)
        return answer(error(notification.error()));
    call.app.backend().notifier().show(*notification, [answer](tl::expected<uint32_t, std::string> shown) { answer(answer_of(shown)); });
}

// A caller that cannot be answered later waits for the desktop.
JsonResult show(Call& call)
{
    auto notification = TRY(notification_of(call));
    auto outcome = std::make_shared<std::promise<tl::expected<uint32_t, std::string>>>();
    auto answered = outcome->get_future();
    call.app.backend().notifier().show(notification, [outcome](tl::expected<uint32_t, std::string> shown) { outcome->set_value(shown); });
    return answer_of(answered.get());
}

JsonResult close(Call& call)
{
    auto id = TRY(call.args.required<uint32_t>("id"));
    TRY(call.app.backend().notifier().close(id));
    return nullptr;
}

} // namespace

void register_deferred_notification_operations(DeferredOperationTable& table)
{
    table["plugin:notification|notify"] = show_later;
    table["plugin:notification|show"] = show_later;
}

void register_notification_operations(OperationTable& table)
{
    table["plugin:notification|is_permission_granted"]
        = [](Call& call) -> JsonResult { return call.app.backend().notifier().server_available(); };
    for (const char* op : { "request_permission", "permission_state", "check_permissions" })
        table[std::string("plugin:notification|") + op] = [](Call& call) -> JsonResult { return permission_state(call.app); };
    table["plugin:notification|notify"] = show;
    table["plugin:notification|show"] = show;
    table["plugin:notification|cancel"] = close;
    table["plugin:notification|remove_active"] = close;

    // Channels, action types, listeners and batches have no desktop form here.
    for (const char* op : { "create_channel", "delete_channel", "register_action_types", "remove_listener", "batch" })
        table[std::string("plugin:notification|") + op] = [](Call&) -> JsonResult { return nullptr; };
    for (const char* op : { "list_channels", "get_active", "get_pending" })
        table[std::string("plugin:notification|") + op] = [](Call&) -> JsonResult { return Json::array(); };
    table["plugin:notification|register_listener"] = [](Call&) -> JsonResult { return 0; };
}

} // namespace host::operations
