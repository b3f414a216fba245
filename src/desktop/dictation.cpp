#include "desktop/dictation.h"

#include "host/log.h"

namespace desktop {

namespace {

constexpr std::string_view DICTATION_TARGET = "desktop_lib::dictation";

} // namespace

std::string_view dictation_status()
{
    return "unsupported";
}

tl::expected<void, std::string> start_dictation()
{
    host::log_info(DICTATION_TARGET, "dictation: start pedido sin dictado del sistema");
    return tl::unexpected(std::string(DICTATION_UNAVAILABLE));
}

tl::expected<void, std::string> open_speech_settings()
{
    return tl::unexpected(std::string(DICTATION_UNAVAILABLE));
}

} // namespace desktop
