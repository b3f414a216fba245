#pragma once

#include "commands/command.h"

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cmd::testing {

struct Answer {
    bool ok = false;
    // The answer's JSON value: the result, or the error string.
    Json value;

    bool operator==(const Answer&) const = default;
};

inline Answer ok(Json value)
{
    return { true, std::move(value) };
}
inline Answer failed(std::string text)
{
    return { false, Json(std::move(text)) };
}

// An argument error as Call words it.
inline std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

inline std::string missing_key(std::string_view key, std::string_view command)
{
    return invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

inline void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << (answer.ok ? "ok " : "failed ") << answer.value.dump();
}

// One call with a reply that records its answer and how often it was sent.
struct RecordedCall {
    host::InvokeMessage message;
    std::shared_ptr<std::optional<Answer>> answer = std::make_shared<std::optional<Answer>>();
    std::shared_ptr<int> answers = std::make_shared<int>(0);
    std::shared_ptr<std::promise<Answer>> settled = std::make_shared<std::promise<Answer>>();
    std::future<Answer> settled_future = settled->get_future();
    // Stays with the test when the message moves into a task.
    std::shared_ptr<host::Reply> reply;

    RecordedCall(std::string command, host::Payload payload, host::App* app = nullptr)
    {
        message.command = std::move(command);
        message.payload = std::move(payload);
        message.window_label = "main";
        message.app = app;
        message.reply
            = std::make_shared<host::Reply>([answer = answer, answers = answers, settled = settled](bool is_ok, std::string json_text) {
                  Answer recorded { is_ok, Json::parse(json_text) };
                  *answer = recorded;
                  ++*answers;
                  settled->set_value(recorded);
              });
        reply = message.reply;
    }

    // Waits for an answer sent from another thread.
    Answer wait() { return settled_future.get(); }
};

} // namespace cmd::testing
