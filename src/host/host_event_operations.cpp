#include "base/try.h"
#include "host/host_operations.h"

namespace host::operations {

namespace {

constexpr std::string_view INVALID_EVENT_NAME = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

tl::expected<std::string, std::string> event_name(const Args& args)
{
    auto event = TRY(args.required<std::string>("event"));
    if (!is_valid_event_name(event))
        return error(std::string(INVALID_EVENT_NAME));
    return event;
}

} // namespace

void register_event_operations(OperationTable& table)
{
    table["plugin:event|listen"] = [](Call& call) -> JsonResult {
        auto event = TRY(event_name(call.args));
        EventTarget target = EventTarget::any();
        if (const Json* value = call.args.find("target")) {
            auto parsed = EventTarget::from_json(*value);
            if (!parsed)
                return error(call.args.invalid("target", parsed.error()));
            target = std::move(*parsed);
        }
        return call.app.events().listen(call.window_label, event, std::move(target));
    };
    table["plugin:event|unlisten"] = [](Call& call) -> JsonResult {
        auto event = TRY(event_name(call.args));
        const Json* id = call.args.find("eventId");
        if (!id || !id->is_number_unsigned())
            return error(call.args.invalid("eventId", "expected a listener id"));
        call.app.events().unlisten(call.window_label, event, id->get<uint64_t>());
        return nullptr;
    };
    table["plugin:event|emit"] = [](Call& call) -> JsonResult {
        auto event = TRY(event_name(call.args));
        const Json* payload = call.args.find("payload");
        call.app.events().emit(event, payload ? *payload : Json(nullptr));
        return nullptr;
    };
    table["plugin:event|emit_to"] = [](Call& call) -> JsonResult {
        auto event = TRY(event_name(call.args));
        const Json* value = call.args.find("target");
        if (!value)
            return error(call.args.invalid("target", "command plugin:event|emit_to missing required key target"));
        auto target = EventTarget::from_json(*value);
        if (!target)
            return error(call.args.invalid("target", target.error()));
        const Json* payload = call.args.find("payload");
        Json body = payload ? *payload : Json(nullptr);
        if (target->kind == EventTarget::Kind::Any)
            call.app.events().emit(event, body);
        else
            call.app.events().emit_to(target->label, event, body);
        return nullptr;
    };
}

} // namespace host::operations
