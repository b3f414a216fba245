#include "host/invoke.h"

#include "base/json_writer.h"

#include <fmt/format.h>

namespace host {

void Reply::send(bool ok, std::string json_text)
{
    if (m_answered.exchange(true))
        return;
    if (m_sink)
        m_sink(ok, std::move(json_text));
    if (auto after = std::move(m_after_answer))
        after();
}

void Reply::resolve(const Json& value)
{
    std::string text;
    try {
        text = base::write_json(value, -1, Json::error_handler_t::strict);
    } catch (const std::exception& exception) {
        send(false, base::write_json(exception.what()));
        return;
    }
    send(true, std::move(text));
}

void Reply::reject(std::string_view text)
{
    std::string json_text;
    base::append_json_string(json_text, text);
    send(false, std::move(json_text));
}

void Reply::answer(const JsonResult& result)
{
    if (result)
        resolve(*result);
    else
        reject(result.error());
}

std::string command_not_found(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

std::string command_not_allowed(std::string_view name)
{
    return fmt::format("Command {} not allowed by ACL", name);
}

std::string target_not_allowed(std::string_view service, std::string_view target)
{
    return fmt::format("{} `{}` not allowed by ACL", service, target);
}

} // namespace host
