#include "platform/png.h"

#include <array>

namespace platform {

std::optional<std::pair<uint32_t, uint32_t>> png_dimensions(std::string_view png)
{
    // Signature, then the IHDR chunk: length, type, width, height (big-endian).
    static constexpr std::array<unsigned char, 8> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (png.size() < 33)
        return std::nullopt;
    for (size_t index = 0; index < signature.size(); ++index) {
        if (static_cast<unsigned char>(png[index]) != signature[index])
            return std::nullopt;
    }
    if (png.substr(12, 4) != "IHDR")
        return std::nullopt;
    auto read32 = [&](size_t at) {
        uint32_t value = 0;
        for (size_t index = 0; index < 4; ++index)
            value = (value << 8) | static_cast<unsigned char>(png[at + index]);
        return value;
    };
    uint32_t width = read32(16);
    uint32_t height = read32(20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return std::nullopt;
    return std::pair { width, height };
}

} // namespace platform
