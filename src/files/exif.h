#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// What a photo's EXIF block says about how it was taken.
struct ExifSummary {
    std::optional<std::string> camera;
    std::optional<std::string> lens;
    std::optional<std::string> taken; // "YYYY-MM-DD HH:MM:SS", the camera clock, no zone
    std::optional<uint32_t> iso;
    std::optional<double> f_number;
    std::optional<std::string> exposure; // "1/250", "2.5 s"
    std::optional<double> focal_mm;
    std::optional<double> gps_lat;
    std::optional<double> gps_lon;
    bool operator==(const ExifSummary&) const = default;

    static constexpr base::Fields fields {
        "ExifSummary",
        base::field("camera", &ExifSummary::camera),
        base::field("lens", &ExifSummary::lens),
        base::field("taken", &ExifSummary::taken),
        base::field("iso", &ExifSummary::iso),
        base::field("fNumber", &ExifSummary::f_number),
        base::field("exposure", &ExifSummary::exposure),
        base::field("focalMm", &ExifSummary::focal_mm),
        base::field("gpsLat", &ExifSummary::gps_lat),
        base::field("gpsLon", &ExifSummary::gps_lon),
    };
};

enum class ByteOrder { Little, Big };

// One directory entry of TIFF data; value_pos is where its value starts.
struct IfdEntry {
    uint64_t value_pos = 0;
    uint32_t value_count = 0;
    uint16_t tag_number = 0;
    uint16_t field_type = 0;
    bool operator==(const IfdEntry&) const = default;
};

// Every reader below stays inside `tiff`: a value that would reach past its
// end reads as nothing.
std::vector<IfdEntry> read_ifd(std::string_view tiff, uint64_t offset, ByteOrder order);
std::optional<std::string> read_exif_text(std::string_view tiff, const IfdEntry& entry);
std::optional<uint32_t> read_exif_uint(std::string_view tiff, const IfdEntry& entry, ByteOrder order);
std::optional<std::pair<uint32_t, uint32_t>> read_rational(std::string_view tiff, uint64_t offset, ByteOrder order);
std::optional<double> gps_coordinate(
    std::string_view tiff, const IfdEntry& entry, ByteOrder order, const std::optional<std::string>& reference);
// "2023:05:01 10:20:30" → "2023-05-01 10:20:30".
std::optional<std::string> format_exif_datetime(std::string_view text);
// 1/250 → "1/250", 10/4 → "2.5 s"; nothing for a zero part.
std::optional<std::string> format_exposure(uint32_t numerator, uint32_t denominator);

// The TIFF data of the first "Exif" APP1 segment before the image data of a
// JPEG head (which begins FF D8).
std::optional<std::string_view> find_exif_segment(std::string_view head);
// The summary of a JPEG head; nothing when no field could be read.
std::optional<ExifSummary> read_exif_summary(std::string_view head);

} // namespace files
