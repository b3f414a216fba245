/*
 * Exercises the pure functions behind the tray badge, with no app or window. A number and a colour
 * become a 32 by 32 RGBA buffer, and a countdown title becomes a number and colour that are then
 * drawn the same way. The 64-bit keys stand for what a badge shows, so that equal keys can mean
 * that nothing needs drawing again. The remaining tests cover metric names and the conversion to
 * Fahrenheit.
 */
#include "windows/tray_badge.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using windows::TrayMetric;

// Edges are inclusive. The starting values are inverted, so an image without opaque pixels keeps
// right and bottom at -1 and equals none of the expected boxes.
struct Box {
    int x = 32, y = 32, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};

// The bounding box of the opaque (digit) pixels.
Box digit_box(const std::vector<uint8_t>& rgba)
{
    // Alpha 255 marks a digit pixel; the halo has alpha 220 and so stays outside the box.
    Box box;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (rgba[(y * 32 + x) * 4 + 3] == 255) {
                box.x = std::min(box.x, x);
                box.y = std::min(box.y, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The boxes follow from glyphs of 5 by 7 cells. One digit at scale 3 is 15 by 21 pixels, hence (8,
// 5) to (22, 25). Two at scale 2 take 10 pixels each plus a 2-pixel gap, so x runs from 5 to 26.
TEST(TrayBadge, digits_are_drawn_at_the_scale_their_count_allows)
{
    struct Case {
        uint32_t number;
        Box box;
    };
    // One digit at scale 3 from (8, 5), two at scale 2 from (5, 9), three at
    // scale 1 from (7, 12); a "1" leaves its glyph's left column clear.
    const Case cases[] = {
        { 0, { 8, 5, 22, 25 } },
        { 7, { 8, 5, 22, 25 } },
        { 42, { 5, 9, 26, 22 } },
        { 100, { 8, 12, 23, 18 } },
        { 999, { 7, 12, 23, 18 } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.number);
        EXPECT_EQ(digit_box(windows::render_tray_badge(each.number, 0x3884ff)), each.box);
    }
}

TEST(TrayBadge, pixels_are_the_colour_a_black_halo_or_clear)
{
    auto rgba = windows::render_tray_badge(7, 0x3fb950);
    ASSERT_EQ(rgba.size(), 4096u);
    std::set<std::vector<uint8_t>> kinds;
    for (size_t at = 0; at < rgba.size(); at += 4)
        kinds.insert({ rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3] });
    // The colour is read as 0xRRGGBB: 0x3fb950 gives 63, 185, 80. Comparing whole sets also rules
    // out blended edge pixels, since a fourth kind would make them differ.
    EXPECT_EQ(kinds, (std::set<std::vector<uint8_t>> { { 63, 185, 80, 255 }, { 0, 0, 0, 220 }, { 0, 0, 0, 0 } }));
    // "7" starts with a full top bar: the row above it is halo, the corner clear.
    EXPECT_EQ(rgba[(4 * 32 + 8) * 4 + 3], 220);
    // The digit starts at (8, 5), so this pixel touches it only by a corner: the halo covers
    // diagonals too.
    EXPECT_EQ(rgba[(4 * 32 + 7) * 4 + 3], 220);
    // Two rows above the digit is already clear, which makes the halo one pixel wide.
    EXPECT_EQ(rgba[(3 * 32 + 8) * 4 + 3], 0);
    EXPECT_EQ(rgba[3], 0);
}

TEST(TrayBadge, numbers_above_999_draw_999)
{
    auto cap = windows::render_tray_badge(999, 0xeb5546);
    for (uint32_t number : { 1000u, 123456u, 4'294'967'295u })
        EXPECT_EQ(windows::render_tray_badge(number, 0xeb5546), cap) << number;
}

// Up to 99 minutes the badge shows whole minutes, and below one minute the seconds. From 100
// minutes it shows hours rounded up, so 120 gives 2 and 121 gives 3, and 6000 minutes (100 hours)
// stops at 99.
TEST(TrayBadge, countdown_titles_choose_number_and_colour)
{
    struct Case {
        const char* title;
        std::optional<windows::TitleBadge> badge;
    };
    constexpr uint32_t minutes = 0x9678eb, hours = 0xf0be3c, seconds = 0xeb5050;
    const Case cases[] = {
        { "4:07", windows::TitleBadge { 4, minutes } },
        { "0:09", windows::TitleBadge { 9, seconds } },
        { "0:00", windows::TitleBadge { 0, seconds } },
        { "99:59", windows::TitleBadge { 99, minutes } },
        { "100:00", windows::TitleBadge { 2, hours } },
        { "120:00", windows::TitleBadge { 2, hours } },
        { "121:00", windows::TitleBadge { 3, hours } },
        { "6000:00", windows::TitleBadge { 99, hours } },
        { " +4 : +07 ", windows::TitleBadge { 4, minutes } },
        { "\xc2\xa0"
          "12:30\xe2\x80\x83",
            windows::TitleBadge { 12, minutes } },
        { "4:60", std::nullopt },
        { "-1:00", std::nullopt },
        { "1:02:03", std::nullopt },
        { "abc", std::nullopt },
        { "#4:00", std::nullopt },
        { "4:", std::nullopt },
        { ":07", std::nullopt },
        { "++4:07", std::nullopt },
        { "4294967296:00", std::nullopt },
        { "", std::nullopt },
    };
    // Blanks around either part, Unicode ones included, and a single plus sign are accepted.
    // Seconds of 60, a minus sign, a missing part or minutes beyond 32 bits give no badge.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.title);
        EXPECT_EQ(windows::title_badge(each.title), each.badge);
    }
    // Colour sits in the upper 32 bits and the number in the lower, so 4 minutes and 4 seconds
    // have different keys.
    EXPECT_EQ(windows::title_badge_key({ 4, minutes }), (uint64_t { minutes } << 32) | 4);
}

TEST(TrayBadge, metric_names_match_exactly)
{
    const std::pair<const char*, TrayMetric> cases[] = { { "cpu", TrayMetric::Cpu }, { "mem", TrayMetric::Mem },
        { "vram", TrayMetric::Vram }, { "gpu", TrayMetric::Gpu }, { "gputemp", TrayMetric::GpuTemp }, { "CPU", TrayMetric::Off },
        { "cpu ", TrayMetric::Off }, { "", TrayMetric::Off }, { "off", TrayMetric::Off } };
    for (const auto& [name, metric] : cases)
        EXPECT_EQ(windows::tray_metric_from_name(name), metric) << name;
}

TEST(TrayBadge, fahrenheit_rounds_half_away_from_zero)
{
    // 37 degrees is 98.6 and becomes 99. The largest input stays at the 32-bit maximum instead of
    // wrapping round.
    const std::pair<uint32_t, uint32_t> cases[] = { { 65, 149 }, { 0, 32 }, { 37, 99 }, { 100, 212 }, { 4'294'967'295u, 4'294'967'295u } };
    for (const auto& [celsius, fahrenheit] : cases)
        EXPECT_EQ(windows::celsius_to_fahrenheit(celsius), fahrenheit) << celsius;
}

TEST(TrayBadge, metric_key_changes_with_what_is_drawn)
{
    using windows::tray_metric_key;
    const std::vector<float> cores { 10.2f, 55.0f };
    // These loads enter the key as 10 and 55, which is why 9.6 and 55.4 below give the same key.
    auto cpu = tray_metric_key(TrayMetric::Cpu, 40, cores);
    EXPECT_EQ(cpu >> 63, 0u);
    EXPECT_NE(cpu, windows::NO_BADGE_KEY);
    // The processor's key follows each core's rounded load; other kinds ignore them.
    EXPECT_EQ(tray_metric_key(TrayMetric::Cpu, 40, std::vector<float> { 9.6f, 55.4f }), cpu);
    // 55.6 rounds to 56, one more than before, so the key must differ.
    EXPECT_NE(tray_metric_key(TrayMetric::Cpu, 40, std::vector<float> { 10.2f, 55.6f }), cpu);
    EXPECT_NE(tray_metric_key(TrayMetric::Cpu, 40, std::vector<float> { 10.2f }), cpu);
    // A negative load counts as 0.
    EXPECT_EQ(tray_metric_key(TrayMetric::Cpu, 40, std::vector<float> { -5.0f, 55.0f }),
        tray_metric_key(TrayMetric::Cpu, 40, std::vector<float> { 0.0f, 55.0f }));
    EXPECT_EQ(tray_metric_key(TrayMetric::Mem, 40, cores), tray_metric_key(TrayMetric::Mem, 40, {}));
    // Six distinct keys: the metric, its value and an unknown reading must each tell drawings
    // apart, and two metrics that are both unknown still differ.
    std::set<uint64_t> keys { cpu, tray_metric_key(TrayMetric::Cpu, 41, cores), tray_metric_key(TrayMetric::Mem, 40, {}),
        tray_metric_key(TrayMetric::Gpu, 40, {}), tray_metric_key(TrayMetric::Gpu, std::nullopt, {}),
        tray_metric_key(TrayMetric::GpuTemp, std::nullopt, {}) };
    EXPECT_EQ(keys.size(), 6u);
}

} // namespace
