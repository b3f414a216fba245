#include "windows/tray_images.h"

extern "C" const char trovane_tray_release_png[];
extern "C" const char trovane_tray_release_png_end[];
extern "C" const char trovane_tray_development_png[];
extern "C" const char trovane_tray_development_png_end[];
extern "C" const char trovane_tray_attention_png[];
extern "C" const char trovane_tray_attention_png_end[];

namespace windows {

std::string_view tray_image_png(bool development_build)
{
    if (development_build)
        return { trovane_tray_development_png, static_cast<size_t>(trovane_tray_development_png_end - trovane_tray_development_png) };
    return { trovane_tray_release_png, static_cast<size_t>(trovane_tray_release_png_end - trovane_tray_release_png) };
}

std::string_view tray_attention_png()
{
    return { trovane_tray_attention_png, static_cast<size_t>(trovane_tray_attention_png_end - trovane_tray_attention_png) };
}

} // namespace windows
