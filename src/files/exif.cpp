#include "files/exif.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <array>
#include <cmath>
#include <fmt/format.h>

namespace files {

namespace {

constexpr size_t MAX_IFD_ENTRIES = 512;
constexpr std::array<uint64_t, 13> TIFF_TYPE_SIZES { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8 };

constexpr uint16_t TYPE_ASCII = 2;
constexpr uint16_t TYPE_SHORT = 3;
constexpr uint16_t TYPE_LONG = 4;
constexpr uint16_t TYPE_RATIONAL = 5;

bool inside(std::string_view data, uint64_t offset, uint64_t length)
{
    return offset <= data.size() && length <= data.size() - offset;
}

std::optional<uint16_t> read_u16(std::string_view data, uint64_t offset, ByteOrder order)
{
    if (!inside(data, offset, 2))
        return std::nullopt;
    auto a = static_cast<uint8_t>(data[offset]);
    auto b = static_cast<uint8_t>(data[offset + 1]);
    return static_cast<uint16_t>(order == ByteOrder::Little ? a | (b << 8) : (a << 8) | b);
}

std::optional<uint32_t> read_u32(std::string_view data, uint64_t offset, ByteOrder order)
{
    if (!inside(data, offset, 4))
        return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        int index = order == ByteOrder::Little ? 3 - i : i;
        value = (value << 8) | static_cast<uint8_t>(data[offset + index]);
    }
    return value;
}

uint64_t type_size(uint16_t field_type)
{
    return field_type < TIFF_TYPE_SIZES.size() ? TIFF_TYPE_SIZES[field_type] : 0;
}

std::optional<double> rational_value(std::string_view tiff, const IfdEntry& entry, ByteOrder order)
{
    if (entry.field_type != TYPE_RATIONAL)
        return std::nullopt;
    auto rational = read_rational(tiff, entry.value_pos, order);
    if (!rational || rational->second == 0)
        return std::nullopt;
    double value = static_cast<double>(rational->first) / static_cast<double>(rational->second);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// The shortest text that reads back as `value`, never with an exponent.
std::string shortest_decimal(double value)
{
    if (value == std::floor(value) && value < 1e15)
        return fmt::format("{}", static_cast<uint64_t>(value));
    std::string text = fmt::format("{}", value);
    if (text.find_first_of("eE") == std::string::npos)
        return text;
    text = fmt::format("{:f}", value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

std::vector<IfdEntry> read_ifd(std::string_view tiff, uint64_t offset, ByteOrder order)
{
    std::vector<IfdEntry> entries;
    if (offset >= tiff.size() || offset + 1 >= tiff.size())
        return entries;
    auto count = read_u16(tiff, offset, order);
    if (!count)
        return entries;
    size_t limit = std::min<size_t>(*count, MAX_IFD_ENTRIES);
    for (size_t i = 0; i < limit; ++i) {
        uint64_t start = offset + 2 + 12 * i;
        auto tag = read_u16(tiff, start, order);
        auto type = read_u16(tiff, start + 2, order);
        auto value_count = read_u32(tiff, start + 4, order);
        if (!tag || !type || !value_count)
            break;
        IfdEntry entry { 0, *value_count, *tag, *type };
        uint64_t size = type_size(*type) * static_cast<uint64_t>(*value_count);
        if (size <= 4) {
            entry.value_pos = start + 8;
        } else {
            auto pointer = read_u32(tiff, start + 8, order);
            if (!pointer)
                continue;
            entry.value_pos = *pointer;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::optional<std::string> read_exif_text(std::string_view tiff, const IfdEntry& entry)
{
    if (entry.field_type != TYPE_ASCII || !inside(tiff, entry.value_pos, entry.value_count))
        return std::nullopt;
    std::string text;
    for (uint64_t i = 0; i < entry.value_count; ++i) {
        auto byte = static_cast<uint8_t>(tiff[entry.value_pos + i]);
        if (byte == 0)
            break;
        base::append_utf8(text, byte);
    }
    auto trimmed = base::trim_white_space(text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<uint32_t> read_exif_uint(std::string_view tiff, const IfdEntry& entry, ByteOrder order)
{
    if (entry.field_type == TYPE_LONG)
        return read_u32(tiff, entry.value_pos, order);
    if (entry.field_type == TYPE_SHORT) {
        if (auto value = read_u16(tiff, entry.value_pos, order))
            return *value;
    }
    return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> read_rational(std::string_view tiff, uint64_t offset, ByteOrder order)
{
    auto numerator = read_u32(tiff, offset, order);
    auto denominator = read_u32(tiff, offset + 4, order);
    if (!numerator || !denominator)
        return std::nullopt;
    return std::pair { *numerator, *denominator };
}

std::optional<double> gps_coordinate(
    std::string_view tiff, const IfdEntry& entry, ByteOrder order, const std::optional<std::string>& reference)
{
    if (entry.field_type != TYPE_RATIONAL || entry.value_count < 3)
        return std::nullopt;
    std::array<double, 3> parts {};
    for (size_t i = 0; i < parts.size(); ++i) {
        auto rational = read_rational(tiff, entry.value_pos + 8 * i, order);
        if (!rational || rational->second == 0)
            return std::nullopt;
        parts[i] = static_cast<double>(rational->first) / static_cast<double>(rational->second);
    }
    double value = parts[2] * 0.0002777777777777778 + (parts[1] * 0.016666666666666666 + parts[0]);
    if (reference && (*reference == "S" || *reference == "W"))
        value = -value;
    return value;
}

std::optional<std::string> format_exif_datetime(std::string_view text)
{
    size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    auto date = text.substr(0, space);
    auto time = text.substr(space + 1);
    if (date.size() != 10 || time.size() < 8)
        return std::nullopt;
    std::string result(date);
    for (char& character : result) {
        if (character == ':')
            character = '-';
    }
    result += ' ';
    result += time;
    return result;
}

std::optional<std::string> format_exposure(uint32_t numerator, uint32_t denominator)
{
    if (numerator == 0 || denominator == 0)
        return std::nullopt;
    double seconds = static_cast<double>(numerator) / static_cast<double>(denominator);
    if (seconds >= 1)
        return shortest_decimal(std::round(seconds * 10) / 10) + " s";
    return fmt::format("1/{}", static_cast<uint64_t>(std::round(static_cast<double>(denominator) / numerator)));
}

std::optional<std::string_view> find_exif_segment(std::string_view head)
{
    auto byte = [&](size_t index) { return static_cast<uint8_t>(head[index]); };
    size_t position = 2;
    while (position + 4 <= head.size()) {
        if (byte(position) != 0xFF) {
            ++position;
            continue;
        }
        uint8_t marker = byte(position + 1);
        if (marker == 0xFF) {
            ++position;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            position += 2;
            continue;
        }
        size_t length = (static_cast<size_t>(byte(position + 2)) << 8) | byte(position + 3);
        size_t end = position + 2 + length;
        if (length < 2 || end > head.size())
            return std::nullopt;
        if (marker == 0xE1 && length - 2 > 6 && head.substr(position + 4, 6) == std::string_view("Exif\0\0", 6))
            return head.substr(position + 10, end - (position + 10));
        position = end;
    }
    return std::nullopt;
}

std::optional<ExifSummary> read_exif_summary(std::string_view head)
{
    if (head.size() < 6)
        return std::nullopt;
    auto found = find_exif_segment(head);
    if (!found || found->size() < 8)
        return std::nullopt;
    std::string_view tiff = *found;
    ByteOrder order;
    if (tiff.substr(0, 2) == "II")
        order = ByteOrder::Little;
    else if (tiff.substr(0, 2) == "MM")
        order = ByteOrder::Big;
    else
        return std::nullopt;
    if (read_u16(tiff, 2, order) != 42)
        return std::nullopt;
    auto ifd0 = read_u32(tiff, 4, order);
    if (!ifd0)
        return std::nullopt;

    ExifSummary summary;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<uint32_t> exif_offset;
    std::optional<uint32_t> gps_offset;
    for (const auto& entry : read_ifd(tiff, *ifd0, order)) {
        switch (entry.tag_number) {
        case 271:
            make = read_exif_text(tiff, entry);
            break;
        case 272:
            model = read_exif_text(tiff, entry);
            break;
        case 306: {
            auto text = read_exif_text(tiff, entry);
            summary.taken = text ? format_exif_datetime(*text) : std::nullopt;
            break;
        }
        case 34665:
            exif_offset = read_exif_uint(tiff, entry, order);
            break;
        case 34853:
            gps_offset = read_exif_uint(tiff, entry, order);
            break;
        default:
            break;
        }
    }

    // Each directory is read once, so pointers that loop back read nothing more.
    if (exif_offset) {
        for (const auto& entry : read_ifd(tiff, *exif_offset, order)) {
            switch (entry.tag_number) {
            case 33434: {
                auto rational = entry.field_type == TYPE_RATIONAL ? read_rational(tiff, entry.value_pos, order) : std::nullopt;
                summary.exposure = rational ? format_exposure(rational->first, rational->second) : std::nullopt;
                break;
            }
            case 33437:
                summary.f_number = rational_value(tiff, entry, order);
                break;
            case 34855:
                summary.iso = read_exif_uint(tiff, entry, order);
                break;
            case 36867: {
                auto text = read_exif_text(tiff, entry);
                if (auto taken = text ? format_exif_datetime(*text) : std::nullopt)
                    summary.taken = taken;
                break;
            }
            case 37386:
                summary.focal_mm = rational_value(tiff, entry, order);
                break;
            case 42036:
                summary.lens = read_exif_text(tiff, entry);
                break;
            default:
                break;
            }
        }
    }

    if (gps_offset) {
        std::optional<IfdEntry> latitude_ref, latitude, longitude_ref, longitude;
        for (const auto& entry : read_ifd(tiff, *gps_offset, order)) {
            auto take = [&](std::optional<IfdEntry>& slot) {
                if (!slot)
                    slot = entry;
            };
            switch (entry.tag_number) {
            case 1:
                take(latitude_ref);
                break;
            case 2:
                take(latitude);
                break;
            case 3:
                take(longitude_ref);
                break;
            case 4:
                take(longitude);
                break;
            default:
                break;
            }
        }
        auto text_of = [&](const std::optional<IfdEntry>& entry) { return entry ? read_exif_text(tiff, *entry) : std::nullopt; };
        auto lat = latitude ? gps_coordinate(tiff, *latitude, order, text_of(latitude_ref)) : std::nullopt;
        auto lon = longitude ? gps_coordinate(tiff, *longitude, order, text_of(longitude_ref)) : std::nullopt;
        if (lat && lon && std::isfinite(*lat) && std::isfinite(*lon)) {
            summary.gps_lat = lat;
            summary.gps_lon = lon;
        }
    }

    if (make && model) {
        summary.camera = base::unicode_lowercase(*model).starts_with(base::unicode_lowercase(*make)) ? *model : *make + " " + *model;
    } else if (make || model) {
        summary.camera = make ? make : model;
    }

    if (summary == ExifSummary {})
        return std::nullopt;
    return summary;
}

} // namespace files
