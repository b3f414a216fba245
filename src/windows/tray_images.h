#pragma once

#include <string_view>

namespace windows {

// The tray icon's image built into the program, as PNG bytes.
std::string_view tray_image_png(bool development_build);
// The ringing bell shown while notifications are unread or an alarm has fired.
std::string_view tray_attention_png();

} // namespace windows
