#include "web/response_head.h"

#include "base/text.h"

namespace web {

namespace {

std::string_view trimmed_head_line(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

} // namespace

bool ResponseHead::is_redirect() const
{
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !location.empty();
}

bool read_head_line(ResponseHead& head, std::string_view line)
{
    auto trimmed = trimmed_head_line(line);
    if (trimmed.starts_with("HTTP/")) {
        head = ResponseHead {};
        if (auto space = trimmed.find(' '); space != std::string_view::npos) {
            for (char c : trimmed.substr(space + 1, 3)) {
                if (c >= '0' && c <= '9')
                    head.status = static_cast<uint16_t>(head.status * 10 + (c - '0'));
            }
        }
        return false;
    }
    if (trimmed.empty())
        return head.status < 100 || head.status >= 200;
    auto colon = trimmed.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string name = base::ascii_lowercase(trimmed.substr(0, colon));
    auto value = trimmed_head_line(trimmed.substr(colon + 1));
    if (name == "location") {
        head.location = std::string(value);
    } else if (name == "content-type") {
        head.content_type = std::string(value);
    } else if (name == "content-length") {
        uint64_t length = 0;
        bool digits = !value.empty();
        for (char c : value) {
            if (c < '0' || c > '9' || length > (uint64_t(1) << 60)) {
                digits = false;
                break;
            }
            length = length * 10 + static_cast<uint64_t>(c - '0');
        }
        if (digits)
            head.content_length = length;
    }
    return false;
}

} // namespace web
