#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace windows {

inline constexpr uint32_t BADGE_SIZE = 32;
inline constexpr uint64_t NO_BADGE_KEY = ~uint64_t { 0 };
inline constexpr uint32_t METRIC_UNAVAILABLE = 0xffff'ffff;

// A 24-bit 0xRRGGBB colour.
using BadgeColour = uint32_t;

// The number, capped at 999, as 32 × 32 RGBA pixels (rows top to bottom):
// the digits in the colour, a black halo around them, the rest transparent.
std::vector<uint8_t> render_tray_badge(uint32_t number, BadgeColour colour);

struct TitleBadge {
    uint32_t number = 0;
    BadgeColour colour = 0;
    bool operator==(const TitleBadge&) const = default;
};

// The badge a countdown title "m:ss" draws; nothing for any other text.
std::optional<TitleBadge> title_badge(std::string_view title);
// The change key of a title badge: colour in bits 32 to 55, number below.
uint64_t title_badge_key(const TitleBadge& badge);

enum class TrayMetric : uint8_t { Off = 0, Cpu = 1, Mem = 2, Vram = 3, Gpu = 4, GpuTemp = 5 };

// The metric a name selects, matched exactly; any other name is off.
TrayMetric tray_metric_from_name(std::string_view name);
BadgeColour tray_metric_colour(TrayMetric metric);
// A Celsius figure in Fahrenheit, rounded half away from zero.
uint32_t celsius_to_fahrenheit(uint32_t celsius);
// The digest of what a metric badge shows (never NO_BADGE_KEY); the core
// loads count only for the processor.
uint64_t tray_metric_key(TrayMetric metric, std::optional<uint32_t> figure, std::span<const float> core_loads);

} // namespace windows
