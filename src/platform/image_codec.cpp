#include "platform/image_codec.h"

#include "base/lazy_library.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>

namespace platform {

namespace {

base::LazyLibrary& pixbuf_library()
{
    // libgobject comes with gdk-pixbuf; dlsym on its handle finds g_object_unref too.
    static base::LazyLibrary pixbuf { "libgdk_pixbuf-2.0.so.0" };
    return pixbuf;
}

base::LazyLibrary& webp_library()
{
    static base::LazyLibrary webp { "libwebp.so.7", "libwebp.so.6" };
    return webp;
}

#define PIXBUF_FUNCTION(name) static auto* const name##_call = pixbuf_library().function<decltype(::name)>(#name)
#define WEBP_FUNCTION(name) static auto* const name##_call = webp_library().function<decltype(::name)>(#name)

uint32_t read_be16(std::string_view bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 8) | uint8_t(bytes[at + 1]);
}

uint32_t read_le16(std::string_view bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | (uint32_t(uint8_t(bytes[at + 1])) << 8);
}

uint32_t read_be32(std::string_view bytes, size_t at)
{
    return (read_be16(bytes, at) << 16) | read_be16(bytes, at + 2);
}

uint32_t read_le32(std::string_view bytes, size_t at)
{
    return read_le16(bytes, at) | (read_le16(bytes, at + 2) << 16);
}

std::optional<std::pair<uint32_t, uint32_t>> jpeg_dimensions(std::string_view bytes)
{
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (uint8_t(bytes[at]) != 0xff)
            return std::nullopt;
        uint8_t marker = uint8_t(bytes[at + 1]);
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt;
        uint32_t length = read_be16(bytes, at + 2);
        if (length < 2)
            return std::nullopt;
        bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 9 > bytes.size())
                return std::nullopt;
            return std::make_pair(read_be16(bytes, at + 7), read_be16(bytes, at + 5));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

void free_webp_pixels(guchar* pixels, gpointer)
{
    WEBP_FUNCTION(WebPFree);
    if (WebPFree_call)
        WebPFree_call(pixels);
}

} // namespace

struct DecodedImage::Pixels {
    GdkPixbuf* pixbuf = nullptr;
    ~Pixels()
    {
        PIXBUF_FUNCTION(g_object_unref);
        if (pixbuf && g_object_unref_call)
            g_object_unref_call(pixbuf);
    }
};

DecodedImage::DecodedImage(std::unique_ptr<Pixels> pixels)
    : m_pixels(std::move(pixels))
{
}
DecodedImage::DecodedImage(DecodedImage&&) noexcept = default;
DecodedImage& DecodedImage::operator=(DecodedImage&&) noexcept = default;
DecodedImage::~DecodedImage() = default;

uint32_t DecodedImage::width() const
{
    PIXBUF_FUNCTION(gdk_pixbuf_get_width);
    return static_cast<uint32_t>(gdk_pixbuf_get_width_call(m_pixels->pixbuf));
}

uint32_t DecodedImage::height() const
{
    PIXBUF_FUNCTION(gdk_pixbuf_get_height);
    return static_cast<uint32_t>(gdk_pixbuf_get_height_call(m_pixels->pixbuf));
}

tl::expected<std::string, std::string> DecodedImage::encode_png() const
{
    PIXBUF_FUNCTION(gdk_pixbuf_add_alpha);
    PIXBUF_FUNCTION(gdk_pixbuf_save_to_bufferv);
    PIXBUF_FUNCTION(g_object_unref);
    PIXBUF_FUNCTION(g_free);
    PIXBUF_FUNCTION(g_error_free);
    if (!gdk_pixbuf_add_alpha_call || !gdk_pixbuf_save_to_bufferv_call || !g_object_unref_call || !g_free_call || !g_error_free_call)
        return tl::unexpected(pixbuf_library().error());
    // add_alpha copies even an image with alpha, so the PNG is always RGBA.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha_call(m_pixels->pixbuf, FALSE, 0, 0, 0);
    if (!rgba)
        return tl::unexpected(std::string("png: no se pudo convertir la imagen a RGBA"));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    char compression_key[] = "compression";
    char compression_value[] = "6";
    char* keys[] = { compression_key, nullptr };
    char* values[] = { compression_value, nullptr };
    gboolean saved = gdk_pixbuf_save_to_bufferv_call(rgba, &buffer, &size, "png", keys, values, &error);
    g_object_unref_call(rgba);
    if (!saved) {
        std::string text = error && error->message ? error->message : "png: no se pudo codificar la imagen";
        if (error)
            g_error_free_call(error);
        return tl::unexpected(text);
    }
    std::string png(buffer, size);
    g_free_call(buffer);
    return png;
}

std::optional<std::pair<uint32_t, uint32_t>> image_dimensions(std::string_view bytes)
{
    if (bytes.size() >= 24 && bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.substr(12, 4) == "IHDR")
        return std::make_pair(read_be32(bytes, 16), read_be32(bytes, 20));
    if (bytes.size() >= 10 && bytes.starts_with("GIF8"))
        return std::make_pair(read_le16(bytes, 6), read_le16(bytes, 8));
    if (bytes.size() >= 26 && bytes.starts_with("BM")) {
        uint32_t header = read_le32(bytes, 14);
        if (header == 12)
            return std::make_pair(read_le16(bytes, 18), read_le16(bytes, 20));
        auto width = static_cast<int32_t>(read_le32(bytes, 18));
        auto height = static_cast<int32_t>(read_le32(bytes, 22));
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return std::nullopt;
        return std::make_pair(static_cast<uint32_t>(width), static_cast<uint32_t>(height < 0 ? -height : height));
    }
    if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF"))
        return jpeg_dimensions(bytes);
    if (bytes.size() >= 13 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
        WEBP_FUNCTION(WebPGetInfo);
        int width = 0;
        int height = 0;
        if (!WebPGetInfo_call || !WebPGetInfo_call(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height))
            return std::nullopt;
        return std::make_pair(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    return std::nullopt;
}

tl::expected<DecodedImage, std::string> decode_image(std::string_view bytes, uint32_t max_side, uint64_t max_bytes)
{
    auto size = image_dimensions(bytes);
    if (!size || size->first == 0 || size->second == 0)
        return tl::unexpected(std::string("imagen sin tamaño legible"));
    if (size->first > max_side || size->second > max_side || uint64_t(size->first) * size->second * 3 > max_bytes)
        return tl::unexpected(std::string("imagen demasiado grande"));

    auto pixels = std::make_unique<DecodedImage::Pixels>();
    if (bytes.substr(0, 4) == "RIFF") {
        WEBP_FUNCTION(WebPDecodeRGBA);
        PIXBUF_FUNCTION(gdk_pixbuf_new_from_data);
        if (!WebPDecodeRGBA_call)
            return tl::unexpected(webp_library().error());
        if (!gdk_pixbuf_new_from_data_call)
            return tl::unexpected(pixbuf_library().error());
        int width = 0;
        int height = 0;
        uint8_t* rgba = WebPDecodeRGBA_call(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
        if (!rgba)
            return tl::unexpected(std::string("webp: no se pudo decodificar"));
        pixels->pixbuf
            = gdk_pixbuf_new_from_data_call(rgba, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4, free_webp_pixels, nullptr);
        if (!pixels->pixbuf) {
            free_webp_pixels(rgba, nullptr);
            return tl::unexpected(std::string("webp: no se pudo decodificar"));
        }
        return DecodedImage(std::move(pixels));
    }

    // The loader of the format whose header gave the size, never one gdk-pixbuf guesses.
    const char* type = bytes.starts_with("\x89PNG") ? "png" : bytes.starts_with("GIF8") ? "gif" : bytes.starts_with("BM") ? "bmp" : "jpeg";
    PIXBUF_FUNCTION(gdk_pixbuf_loader_new_with_type);
    PIXBUF_FUNCTION(gdk_pixbuf_loader_write);
    PIXBUF_FUNCTION(gdk_pixbuf_loader_close);
    PIXBUF_FUNCTION(gdk_pixbuf_loader_get_pixbuf);
    PIXBUF_FUNCTION(g_object_ref);
    PIXBUF_FUNCTION(g_object_unref);
    PIXBUF_FUNCTION(g_error_free);
    if (!gdk_pixbuf_loader_new_with_type_call || !gdk_pixbuf_loader_write_call || !gdk_pixbuf_loader_close_call
        || !gdk_pixbuf_loader_get_pixbuf_call || !g_object_ref_call || !g_object_unref_call || !g_error_free_call)
        return tl::unexpected(pixbuf_library().error());
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type_call(type, &error);
    if (!loader) {
        std::string text = error && error->message ? error->message : "no hay decodificador para la imagen";
        if (error)
            g_error_free_call(error);
        return tl::unexpected(text);
    }
    bool written = gdk_pixbuf_loader_write_call(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // Closing is needed on every path; a failed write already set the error.
    bool closed = gdk_pixbuf_loader_close_call(loader, written ? &error : nullptr);
    std::string failure;
    if (!written || !closed) {
        failure = error && error->message ? error->message : "no se pudo decodificar la imagen";
        if (error)
            g_error_free_call(error);
    } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf_call(loader)) {
        pixels->pixbuf = static_cast<GdkPixbuf*>(g_object_ref_call(pixbuf));
    } else {
        failure = "no se pudo decodificar la imagen";
    }
    g_object_unref_call(loader);
    if (!pixels->pixbuf)
        return tl::unexpected(failure);
    // A decoder that found another size than the header's is not trusted either.
    DecodedImage image(std::move(pixels));
    if (image.width() > max_side || image.height() > max_side)
        return tl::unexpected(std::string("imagen demasiado grande"));
    return image;
}

} // namespace platform
