#include "base/text.h"
#include "host/backend.h"

#include <charconv>
#include <cmath>

namespace host {

namespace {

// Reads a number of type T at the front of `text` and drops it from there.
template<class T> std::optional<T> take_number(std::string_view& text)
{
    T value {};
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end == text.data())
        return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

bool take_char(std::string_view& text, char expected)
{
    if (text.empty() || text.front() != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

// "+12", "-12" or "+-12": the separator doubles as the sign.
std::optional<int32_t> take_coordinate(std::string_view& text)
{
    if (text.empty() || (text.front() != '+' && text.front() != '-'))
        return std::nullopt;
    bool negative = text.front() == '-';
    text.remove_prefix(1);
    if (!negative && take_char(text, '-'))
        negative = true;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    auto magnitude = take_number<uint32_t>(text);
    if (!magnitude || *magnitude > static_cast<uint32_t>(INT32_MAX))
        return std::nullopt;
    int32_t value = static_cast<int32_t>(*magnitude);
    return negative ? -value : value;
}

std::optional<Monitor> parse_monitor(std::string_view text)
{
    constexpr uint32_t max_side = 65'536;
    Monitor monitor;
    auto width = take_number<uint32_t>(text);
    if (!width || *width == 0 || *width > max_side || !take_char(text, 'x'))
        return std::nullopt;
    auto height = take_number<uint32_t>(text);
    if (!height || *height == 0 || *height > max_side || !take_char(text, '@'))
        return std::nullopt;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    auto scale = take_number<double>(text);
    if (!scale || !std::isfinite(*scale) || *scale <= 0 || *scale > 16)
        return std::nullopt;
    auto x = take_coordinate(text);
    auto y = x ? take_coordinate(text) : std::nullopt;
    if (!y || !text.empty())
        return std::nullopt;
    monitor.size = { *width, *height };
    monitor.scale_factor = *scale;
    monitor.position = { *x, *y };
    monitor.work_position = monitor.position;
    monitor.work_size = monitor.size;
    return monitor;
}

} // namespace

std::optional<std::vector<Monitor>> parse_monitors(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (size_t end; (end = text.find(';')) != std::string_view::npos; text.remove_prefix(end + 1))
        parts.push_back(base::trim_blanks(text.substr(0, end)));
    parts.push_back(base::trim_blanks(text));
    // One trailing ";" is forgiven.
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();

    std::vector<Monitor> monitors;
    for (std::string_view part : parts) {
        auto monitor = parse_monitor(part);
        if (!monitor)
            return std::nullopt;
        monitor->name = "HEADLESS-" + std::to_string(monitors.size() + 1);
        monitors.push_back(std::move(*monitor));
    }
    return monitors;
}

} // namespace host
