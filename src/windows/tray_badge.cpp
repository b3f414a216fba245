/*
 * Turns numbers and countdown titles into badge pixels, and badges into 64-bit keys by which a
 * caller can tell that a redraw would change nothing. A title goes through title_badge, which
 * picks the number and colour that render_tray_badge then draws; a metric gets its colour and key
 * from the tray_metric functions. The results depend on the arguments alone, so the calls need no
 * order and no lock.
 */
#include "windows/tray_badge.h"

#include "base/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace windows {

namespace {

// Five columns by seven rows per digit; bit 4 is the left column.
constexpr std::array<std::array<uint8_t, 7>, 10> BADGE_FONT { {
    { 0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110 },
    { 0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110 },
    { 0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111 },
    { 0b01110, 0b10001, 0b00001, 0b00110, 0b00001, 0b10001, 0b01110 },
    { 0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010 },
    { 0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110 },
    { 0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110 },
    { 0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000 },
    { 0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110 },
    { 0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100 },
} };

// The 64-bit FNV offset basis and prime. tray_metric_key mixes whole words instead of bytes, so
// its digests differ from the standard FNV-1a of the same data.
constexpr uint64_t FNV_OFFSET = 0xcbf2'9ce4'8422'2325;
constexpr uint64_t FNV_PRIME = 0x0000'0100'0000'01b3;

// An unsigned 32-bit decimal with an optional "+", after trimming.
std::optional<uint32_t> parse_part(std::string_view text)
{
    auto trimmed = base::trim_white_space(text);
    if (trimmed.starts_with('+'))
        trimmed.remove_prefix(1);
    // from_chars would stop quietly at a stray character, so everything but digits is refused
    // first: " +05 " gives 5, while "++5", "-5" and "" give nothing.
    if (trimmed.empty() || !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // Reached by digits that overflow 32 bits, such as "4294967296".
    if (error != std::errc() || end != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<uint8_t> render_tray_badge(uint32_t number, BadgeColour colour)
{
    std::string digits = std::to_string(std::min<uint32_t>(number, 999));
    int count = static_cast<int>(digits.size());
    // Five columns per digit and a gap of one between digits: 5, 11 or 17 columns for one, two or
    // three digits.
    int width = 6 * count - 1;
    // Gives scale 3 for one digit (26 / 5 is 5, clamped), 2 for two and 1 for three. One digit is
    // then 15 × 21 pixels, starting at x 8 and y 5.
    int scale = std::clamp(26 / width, 1, 3);
    int x0 = (32 - width * scale) / 2;
    int y0 = (32 - 7 * scale) / 2;

    constexpr int size = BADGE_SIZE;
    std::array<bool, size * size> mask {};
    for (int j = 0; j < count; ++j) {
        const auto& glyph = BADGE_FONT[digits[j] - '0'];
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (!(glyph[row] & (0b10000 >> column)))
                    continue;
                // Each font dot becomes a square of scale × scale pixels. In "42" the scale is 2
                // and x0 is 5, so the second digit starts at x = 5 + 6 * 2 = 17.
                for (int y = y0 + row * scale; y < y0 + (row + 1) * scale; ++y)
                    for (int x = x0 + (6 * j + column) * scale; x < x0 + (6 * j + column + 1) * scale; ++x)
                        if (x >= 0 && x < size && y >= 0 && y < size)
                            mask[y * size + x] = true;
            }
        }
    }
    // Answers false outside the image, so the halo test can look past the edges. It needs the
    // finished mask, as it also looks at pixels to the right and below.
    auto lit = [&](int x, int y) { return x >= 0 && x < size && y >= 0 && y < size && mask[y * size + x]; };

    std::vector<uint8_t> pixels(size * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* pixel = &pixels[(y * size + x) * 4];
            if (lit(x, y)) {
                pixel[0] = static_cast<uint8_t>(colour >> 16);
                pixel[1] = static_cast<uint8_t>(colour >> 8);
                pixel[2] = static_cast<uint8_t>(colour);
                pixel[3] = 255;
                continue;
            }
            bool halo = false;
            for (int dy = -1; dy <= 1 && !halo; ++dy)
                for (int dx = -1; dx <= 1 && !halo; ++dx)
                    halo = (dx || dy) && lit(x + dx, y + dy);
            if (halo)
                pixel[3] = 220;
        }
    }
    return pixels;
}

// The title is split at its first colon, so "1:02:03" fails on its second part "02:03". The
// seconds may have one digit, and above 59 they give no badge.
std::optional<TitleBadge> title_badge(std::string_view title)
{
    auto colon = title.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto minutes = parse_part(title.substr(0, colon));
    auto seconds = parse_part(title.substr(colon + 1));
    if (!minutes || !seconds || *seconds > 59)
        return std::nullopt;
    if (*minutes == 0)
        return TitleBadge { *seconds, 0xeb5050 };
    // The seconds are dropped here: "5:59" shows 5.
    if (*minutes < 100)
        return TitleBadge { *minutes, 0x9678eb };
    // Rounds up to whole hours: 100 and 120 minutes give 2, 121 gives 3. Adding the remainder's
    // test after the division cannot overflow, as adding 59 before it could.
    uint32_t hours = *minutes / 60 + (*minutes % 60 ? 1 : 0);
    return TitleBadge { std::min<uint32_t>(hours, 99), 0xf0be3c };
}

uint64_t title_badge_key(const TitleBadge& badge)
{
    // With the colour cut to 24 bits the top byte is zero, so the key cannot equal NO_BADGE_KEY.
    return (uint64_t { badge.colour & 0xff'ffff } << 32) | badge.number;
}

TrayMetric tray_metric_from_name(std::string_view name)
{
    if (name == "cpu")
        return TrayMetric::Cpu;
    if (name == "mem")
        return TrayMetric::Mem;
    if (name == "vram")
        return TrayMetric::Vram;
    if (name == "gpu")
        return TrayMetric::Gpu;
    if (name == "gputemp")
        return TrayMetric::GpuTemp;
    return TrayMetric::Off;
}

BadgeColour tray_metric_colour(TrayMetric metric)
{
    switch (metric) {
    case TrayMetric::Cpu:
        return 0x3884ff;
    case TrayMetric::Mem:
        return 0x3fb950;
    case TrayMetric::Vram:
        return 0xf08c32;
    case TrayMetric::Gpu:
        return 0xaa6ef5;
    case TrayMetric::GpuTemp:
        return 0xeb5546;
    case TrayMetric::Off:
        break;
    }
    return 0;
}

uint32_t celsius_to_fahrenheit(uint32_t celsius)
{
    double fahrenheit = std::round(static_cast<double>(celsius) * 9.0 / 5.0 + 32.0);
    // The clamp keeps the conversion defined for figures whose Fahrenheit value exceeds 32 bits.
    // An ordinary 37 becomes 98.6 and then 99.
    return static_cast<uint32_t>(std::clamp(fahrenheit, 0.0, 4'294'967'295.0));
}

uint64_t tray_metric_key(TrayMetric metric, std::optional<uint32_t> figure, std::span<const float> core_loads)
{
    uint64_t hash = FNV_OFFSET;
    auto mix = [&](uint64_t word) { hash = (hash ^ word) * FNV_PRIME; };
    mix(static_cast<uint64_t>(metric));
    mix(figure.value_or(METRIC_UNAVAILABLE));
    if (metric == TrayMetric::Cpu)
        for (float load : core_loads)
            mix(static_cast<uint64_t>(std::round(std::clamp(load, 0.0f, 100.0f))));
    // Clearing the top bit keeps the digest apart from NO_BADGE_KEY, which has every bit set.
    return hash & ~(uint64_t { 1 } << 63);
}

} // namespace windows
