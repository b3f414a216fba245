/*
 * The part of Call that looks at the message behind a command: which window sent it, what the
 * grants say about that window, and where an argument sits in the payload. required and optional
 * both read through lookup, which reports a missing key as nullptr and leaves the verdict to them.
 */
#include "commands/command.h"

#include <fmt/format.h>

namespace cmd {

std::shared_ptr<host::Window> Call::window() const
{
    return app().window(m_message.window_label);
}

bool Call::confined() const
{
    return app().context().grants.confined(window_label());
}

tl::expected<void, std::string> Call::admit_window(std::string_view target) const
{
    if (app().context().grants.admits_window(target, window_label()))
        return {};
    return tl::unexpected(host::target_not_allowed("window", target));
}

tl::expected<const Json*, std::string> Call::lookup(std::string_view key) const
{
    if (std::holds_alternative<host::Bytes>(m_message.payload))
        return tl::unexpected(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", name(), key));
    if (const auto* malformed = std::get_if<host::MalformedJson>(&m_message.payload))
        return tl::unexpected(malformed->detail);
    const auto& payload = std::get<Json>(m_message.payload);
    // A payload that is no object has no keys, so the argument counts as missing.
    if (!payload.is_object())
        return nullptr;
    auto found = payload.find(key);
    // A key present with null gives a pointer to that null, not nullptr. The pointer leads into
    // the message and must not outlive it.
    return found == payload.end() ? nullptr : &*found;
}

std::string Call::invalid_args(std::string_view key, std::string_view detail) const
{
    return base::invalid_args(name(), key, detail);
}

std::string Call::state_not_managed(std::string_view parameter) const
{
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", parameter, name());
}

} // namespace cmd
