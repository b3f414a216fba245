#include "files/exif.h"

#include "targets.h"

#include <cstdint>

namespace fuzz {

namespace {

// The input read as TIFF data itself: byte order, first directory, then
// every reader on every entry of it.
void read_tiff(std::string_view tiff)
{
    if (tiff.size() < 8)
        return;
    auto order = tiff[0] == 'M' ? files::ByteOrder::Big : files::ByteOrder::Little;
    uint64_t offset = 0;
    for (size_t index = 0; index < 4; ++index) {
        auto byte = static_cast<uint8_t>(tiff[4 + (order == files::ByteOrder::Big ? index : 3 - index)]);
        offset = offset << 8 | byte;
    }
    for (const auto& entry : files::read_ifd(tiff, offset, order)) {
        (void)files::read_exif_text(tiff, entry);
        (void)files::read_exif_uint(tiff, entry, order);
        (void)files::read_rational(tiff, entry.value_pos, order);
        (void)files::gps_coordinate(tiff, entry, order, std::string("S"));
    }
}

} // namespace

void exif(std::string_view bytes)
{
    (void)files::read_exif_summary(bytes);
    if (auto segment = files::find_exif_segment(bytes))
        read_tiff(*segment);
    read_tiff(bytes);
    (void)files::format_exif_datetime(bytes);
    if (bytes.size() >= 8) {
        auto word = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24
                | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16
                | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 | static_cast<uint8_t>(bytes[at + 3]);
        };
        (void)files::format_exposure(word(0), word(4));
    }
}

} // namespace fuzz
