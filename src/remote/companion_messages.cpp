#include "remote/companion_messages.h"

#include "base/try.h"
#include "host/log.h"

#include <fmt/format.h>

namespace remote {

namespace {

constexpr std::string_view COMPANION_TARGET = "desktop_lib::remote::companion";

CompanionError pairing_error(const TlvItems& items, const std::string& error)
{
    if (!error.empty()) {
        auto code = static_cast<uint8_t>(error[0]);
        if (code == 2)
            return CompanionError::of(CompanionError::Kind::WrongPin);
        if (code == 3 || code == 7)
            return CompanionError::of(CompanionError::Kind::Busy);
    }
    if (tlv_find(items, TLV_RETRY_DELAY))
        return CompanionError::of(CompanionError::Kind::Busy);
    if (error.empty())
        return CompanionError::refused("error de emparejamiento");
    return CompanionError::refused(fmt::format("error de emparejamiento {}", static_cast<unsigned>(static_cast<uint8_t>(error[0]))));
}

const OpackValue* first_entry(const OpackValue& message, std::string_view key)
{
    return opack_dict_get(message, key);
}

} // namespace

CompanionResult<TlvItems> pairing_exchange(
    CompanionConnection& connection, uint8_t frame_type, const std::vector<TlvInput>& items, const OpackPairs& extras)
{
    OpackDict envelope;
    envelope.push_back({ OpackValue::string("_pd"), OpackValue::data(tlv8_encode(items)) });
    opack_append_pairs(envelope, extras);
    envelope.push_back({ OpackValue::string("_x"), OpackValue::integer(static_cast<int64_t>(connection.take_xid())) });
    TRY(write_companion_frame(connection, frame_type, opack_encode(OpackValue::dict(std::move(envelope)))));
    Deadline deadline = deadline_after(connection.answer_timeout);
    while (true) {
        auto frame = TRY(read_companion_frame(connection, deadline));
        if (frame.frame_type != FRAME_PAIR_SETUP_NEXT && frame.frame_type != FRAME_PAIR_VERIFY_NEXT)
            continue;
        auto answer = opack_decode(frame.body);
        if (!answer)
            return tl::unexpected(CompanionError::protocol("mensaje mal formado"));
        const OpackValue* data = first_entry(*answer, "_pd");
        if (!data || !data->as_data())
            return tl::unexpected(CompanionError::protocol("sin datos de emparejamiento"));
        auto answer_items = tlv8_decode(data->as_data()->bytes);
        if (!answer_items)
            return tl::unexpected(CompanionError::protocol("datos de emparejamiento mal formados"));
        if (const std::string* error = tlv_find(*answer_items, TLV_ERROR))
            return tl::unexpected(pairing_error(*answer_items, *error));
        return std::move(*answer_items);
    }
}

namespace {

std::string message_bytes(CompanionConnection& connection, std::string_view name, int64_t type, OpackValue content)
{
    OpackDict message;
    message.push_back({ OpackValue::string("_i"), OpackValue::string(std::string(name)) });
    message.push_back({ OpackValue::string("_t"), OpackValue::integer(type) });
    message.push_back({ OpackValue::string("_c"), std::move(content) });
    message.push_back({ OpackValue::string("_x"), OpackValue::integer(static_cast<int64_t>(connection.take_xid())) });
    return opack_encode(OpackValue::dict(std::move(message)));
}

} // namespace

CompanionResult<OpackValue> send_companion_request(
    CompanionConnection& connection, std::string_view name, OpackValue content, bool* written)
{
    if (written)
        *written = false;
    int64_t xid = static_cast<int64_t>(connection.next_xid);
    TRY(write_companion_frame(connection, FRAME_OPACK, message_bytes(connection, name, 2, std::move(content))));
    if (written)
        *written = true;
    Deadline deadline = deadline_after(connection.answer_timeout);
    while (true) {
        auto message = parse_companion_message(connection, deadline);
        if (!message) {
            // The TV reset the connection: it had ended it without reading the request.
            if (written && message.error().kind == CompanionError::Kind::Io
                && message.error().io_kind == platform::StreamError::Kind::Reset)
                *written = false;
            return tl::unexpected(message.error());
        }
        if (!*message)
            continue;
        const OpackValue* type = first_entry(**message, "_t");
        const OpackValue* number = first_entry(**message, "_x");
        if (!type || !type->as_integer() || *type->as_integer() != 3 || !number || !number->as_integer() || *number->as_integer() != xid)
            continue;
        if (const OpackValue* reason = first_entry(**message, "_em"); reason && reason->as_string())
            return tl::unexpected(CompanionError::refused(escape_tv_text(*reason->as_string())));
        return std::move(**message);
    }
}

CompanionResult<void> send_companion_event(CompanionConnection& connection, std::string_view name, OpackValue content)
{
    return write_companion_frame(connection, FRAME_OPACK, message_bytes(connection, name, 1, std::move(content)));
}

std::optional<std::optional<int64_t>> reported_attention_state(const OpackValue& message)
{
    const OpackValue* content = opack_dict_get(message, "_c");
    if (!content || !content->as_dict() || content->as_dict()->empty())
        return std::nullopt;
    const OpackValue* state = opack_dict_get(*content, "state");
    if (!state)
        return std::nullopt;
    if (const int64_t* number = state->as_integer())
        return std::optional<int64_t>(*number);
    return std::optional<int64_t>();
}

CompanionResult<std::optional<OpackValue>> parse_companion_message(CompanionConnection& connection, Deadline deadline)
{
    auto frame = TRY(read_companion_frame(connection, deadline));
    if (frame.frame_type != FRAME_OPACK || frame.body.empty())
        return std::optional<OpackValue>();
    auto message = opack_decode(frame.body);
    if (!message)
        return tl::unexpected(CompanionError::protocol("mensaje mal formado"));
    if (const auto* entries = message->as_dict()) {
        const OpackValue* name = nullptr;
        for (const auto& entry : *entries) {
            if (const auto* key = entry.key.as_string(); key && *key == "_i") {
                name = &entry.value;
                break;
            }
        }
        const std::string* text = name ? name->as_string() : nullptr;
        if (text && (*text == "SystemStatus" || *text == "TVSystemStatus")) {
            const OpackValue* content = opack_dict_get(*message, "_c");
            const OpackValue* state = content ? opack_dict_get(*content, "state") : nullptr;
            if (state) {
                const int64_t* number = state->as_integer();
                connection.attention_state = number ? std::optional<int64_t>(*number) : std::nullopt;
                host::log_info(COMPANION_TARGET,
                    fmt::format("remote: estado del sistema {}",
                        connection.attention_state ? fmt::format("Some({})", *connection.attention_state) : std::string("None")));
            }
        }
    }
    return std::optional<OpackValue>(std::move(*message));
}

} // namespace remote
