#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace desktop {

// Whether system voice typing can be used: "enabled", "disabled", "unknown"
// or "unsupported". This desktop has no system-wide voice typing, so the
// answer is always "unsupported" and the pages hide their dictation buttons.
std::string_view dictation_status();

// The text the two actions fail with while there is no voice typing.
inline constexpr std::string_view DICTATION_UNAVAILABLE = "El dictado por voz no está disponible en este escritorio.";

tl::expected<void, std::string> start_dictation();
tl::expected<void, std::string> open_speech_settings();

} // namespace desktop
