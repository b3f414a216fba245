// Helpers the keep-awake files share: its log target, the exit seal, threads and texts.
#pragma once

#include "base/build_flags.h"
#include "host/log.h"
#include "platform/power_source.h"
#include "power/keepawake.h"

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace power::keepawake_detail {

inline void log_info(const std::string& text)
{
    host::log_info(KEEPAWAKE_TARGET, text);
}

inline void log_warn(const std::string& text)
{
    host::log_warn(KEEPAWAKE_TARGET, text);
}

inline bool exit_sealed()
{
    return base::EXIT_SEALED.load();
}

inline bool line_offline(const KeepAwakeEnv& env)
{
    return env.line_status && env.line_status() == platform::LineStatus::Offline;
}

inline bool spawn(const KeepAwakeEnv& env, std::function<void()> body)
{
    if (env.spawn)
        return env.spawn(std::move(body));
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

inline std::string replace_all(std::string text, std::string_view placeholder, std::string_view value)
{
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

} // namespace power::keepawake_detail

namespace power {

using keepawake_detail::exit_sealed;
using keepawake_detail::line_offline;
using keepawake_detail::log_info;
using keepawake_detail::log_warn;
using keepawake_detail::replace_all;
using keepawake_detail::spawn;

} // namespace power
