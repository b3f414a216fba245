/*
 * Sends button presses to a TV over a companion connection and follows the attention state it
 * reports. A press normally goes out as two requests, and a power press then also waits for the
 * state to reach its target. The connection's attention_state is what ties the functions together:
 * fetching may store it, waiting watches it, and a press returns it.
 */
#include "remote/remote_buttons.h"

#include "base/try.h"
#include "remote/companion_messages.h"
#include "remote/opack.h"

namespace remote {

namespace {

CompanionResult<OpackValue> button_request(CompanionConnection& connection, uint8_t code, int64_t button_state, bool& written)
{
    return send_companion_request(connection, "_hidC",
        opack_dict_from_pairs({ { "_hBtS", OpackValue::integer(button_state) }, { "_hidC", OpackValue::integer(code) } }), &written);
}

} // namespace

tl::expected<void, PressFailure> hid_button_press(CompanionConnection& connection, uint8_t code)
{
    bool written = false;
    if (code != 12 && code != 13) {
        if (auto pressed = button_request(connection, code, 1, written); !pressed)
            return tl::unexpected(PressFailure { pressed.error(), written });
    }
    bool released_written = false;
    // A press that went out counts even if the release did not: with written true and
    // released_written false the failure still says written, so the caller won't repeat the
    // button.
    if (auto released = button_request(connection, code, 2, released_written); !released)
        return tl::unexpected(PressFailure { released.error(), written || released_written });
    return {};
}

CompanionResult<std::optional<int64_t>> fetch_attention_state(CompanionConnection& connection)
{
    auto answer = send_companion_request(connection, "FetchAttentionState", OpackValue::dict({}));
    if (!answer) {
        if (answer.error().timed_out() || answer.error().kind == CompanionError::Kind::Refused)
            return connection.attention_state;
        return tl::unexpected(answer.error());
    }
    // An answer that carries no state leaves the held one in place, so the result can be older
    // than this request.
    if (auto state = reported_attention_state(*answer))
        connection.attention_state = *state;
    return connection.attention_state;
}

CompanionResult<bool> wait_for_attention_state(CompanionConnection& connection, bool on, std::chrono::milliseconds limit)
{
    const int64_t target = on ? 3 : 1;
    Deadline deadline = deadline_after(limit);
    // The state is checked before reading, so a target already reached returns at once. One
    // deadline covers all the messages, so unrelated ones cannot stretch the wait.
    while (connection.attention_state != target) {
        auto message = parse_companion_message(connection, deadline);
        if (!message) {
            if (message.error().timed_out())
                return false;
            return tl::unexpected(message.error());
        }
    }
    return true;
}

tl::expected<std::optional<int64_t>, PressFailure> press_remote_button(CompanionConnection& connection, RemoteCommand command)
{
    auto code = static_cast<uint8_t>(command);
    bool power = command == RemoteCommand::PowerOff || command == RemoteCommand::PowerOn;
    if (auto pressed = hid_button_press(connection, code); !pressed) {
        auto failure = pressed.error();
        failure.sets_state = power;
        return tl::unexpected(failure);
    }
    // Running out of time makes the wait return false, which is not a failure here: the state held
    // at that moment is returned.
    if (power) {
        // The press is out: whatever happens to the wait, it was sent.
        if (auto waited = wait_for_attention_state(connection, command == RemoteCommand::PowerOn, POWER_WAIT_LIMIT); !waited)
            return tl::unexpected(PressFailure { waited.error(), true, true });
    }
    return connection.attention_state;
}

} // namespace remote
