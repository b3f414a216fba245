#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace platform {

// The width and height a PNG's header declares; nothing when the bytes do
// not start as a PNG.
std::optional<std::pair<uint32_t, uint32_t>> png_dimensions(std::string_view png);

} // namespace platform
