#pragma once

#include "base/json_text.h"
#include "host/json.h"
#include "host/request_headers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace host {

class App;

// The one-shot answer of one call. Usable from any thread; the first answer
// wins and later ones are ignored.
class Reply {
public:
    // ok: the JSON text of the result; otherwise the JSON text of the error value.
    using Sink = std::function<void(bool ok, std::string json_text)>;
    explicit Reply(Sink sink)
        : m_sink(std::move(sink))
    {
    }

    void resolve(const Json& value);
    void reject(std::string_view text);
    // The result of a command: a value, or one error text.
    void answer(const JsonResult& result);
    bool answered() const { return m_answered.load(); }
    // Runs `work` once the answer has gone to the sink, on the answering
    // thread. Set before the reply is handed on.
    void after_answer(std::function<void()> work) { m_after_answer = std::move(work); }

private:
    void send(bool ok, std::string json_text);
    Sink m_sink;
    std::function<void()> m_after_answer;
    std::atomic<bool> m_answered { false };
};

using Bytes = std::vector<uint8_t>;

// A body that did not parse as JSON; the first argument a command reads fails
// with this detail, so commands without arguments still run.
struct MalformedJson {
    std::string detail;
};

using Payload = std::variant<Json, Bytes, MalformedJson>;

// One call of a page, as the host hands it to the command handler.
struct InvokeMessage {
    std::string command;
    Payload payload = Json::object();
    std::string window_label;
    RequestHeaders headers;
    App* app = nullptr;
    std::shared_ptr<Reply> reply;
    // The digits of the payload's integers too long for 64 bits, and the
    // keys its objects gave twice; declared after the payload, so they go first.
    std::shared_ptr<const base::LongIntegers> long_integers;
    std::shared_ptr<const base::RepeatedKeys> repeated_keys;

    bool has_bytes_payload() const { return std::holds_alternative<Bytes>(payload); }
};

// Answers true when it took the call (it then answers it, now or later);
// false declines it and the host answers "Command <name> not found".
using InvokeHandler = std::function<bool(InvokeMessage&)>;

std::string command_not_found(std::string_view name);
std::string command_not_allowed(std::string_view name);
// A granted command refused for what it would touch: "store `<path>` not
// allowed by ACL", "window `<label>` …".
std::string target_not_allowed(std::string_view service, std::string_view target);

} // namespace host
