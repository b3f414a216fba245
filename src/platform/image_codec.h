#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace platform {

// The width and height an image's header declares (PNG, JPEG, GIF, BMP,
// WebP), read without decoding; nothing when it cannot be read.
std::optional<std::pair<uint32_t, uint32_t>> image_dimensions(std::string_view bytes);

// A decoded image (gdk-pixbuf, opened at its first use; WebP through libwebp).
class DecodedImage {
public:
    struct Pixels;
    explicit DecodedImage(std::unique_ptr<Pixels> pixels);
    DecodedImage(DecodedImage&&) noexcept;
    DecodedImage& operator=(DecodedImage&&) noexcept;
    ~DecodedImage();

    uint32_t width() const;
    uint32_t height() const;
    // The image as 8-bit RGBA (opaque where it has no alpha), encoded as PNG.
    tl::expected<std::string, std::string> encode_png() const;

private:
    std::unique_ptr<Pixels> m_pixels;
};

// Decodes the format the content shows. The declared size is checked
// against `max_side` and `max_bytes` (its RGBA pixels) before any pixel is
// allocated; an image without a readable size is refused.
tl::expected<DecodedImage, std::string> decode_image(std::string_view bytes, uint32_t max_side, uint64_t max_bytes);

} // namespace platform
