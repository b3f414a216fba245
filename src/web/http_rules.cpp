#include "web/http_rules.h"

#include "base/text.h"
#include "base/unicode.h"

namespace web {

namespace {

constexpr std::string_view TOO_MANY = "demasiados redirects";

std::string_view host_inside_brackets(std::string_view host)
{
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);
    return host;
}

bool is_localhost(std::string_view host)
{
    return base::equals_ignoring_ascii_case(host, "localhost");
}

bool is_internal_ipv6(const std::array<uint16_t, 8>& pieces)
{
    bool leading_zero = pieces[0] == 0 && pieces[1] == 0 && pieces[2] == 0 && pieces[3] == 0 && pieces[4] == 0;
    if (leading_zero && pieces[5] == 0 && pieces[6] == 0 && (pieces[7] == 0 || pieces[7] == 1))
        return true;
    if (pieces[0] >= 0xfe80 && pieces[0] <= 0xfebf)
        return true;
    if (pieces[0] >= 0xff00)
        return true;
    if ((pieces[0] & 0xfe00) == 0xfc00)
        return true;
    if (leading_zero && (pieces[5] == 0 || pieces[5] == 0xffff)) {
        return is_internal_ipv4({ static_cast<uint8_t>(pieces[6] >> 8), static_cast<uint8_t>(pieces[6] & 0xff),
            static_cast<uint8_t>(pieces[7] >> 8), static_cast<uint8_t>(pieces[7] & 0xff) });
    }
    return false;
}

bool host_is_internal(std::string_view host)
{
    if (is_localhost(host))
        return true;
    std::string lowered = base::ascii_lowercase(host);
    if (lowered.size() >= 10 && lowered.ends_with(".localhost"))
        return true;
    return is_internal_address(host_inside_brackets(host));
}

} // namespace

bool is_internal_ipv4(const std::array<uint8_t, 4>& address)
{
    auto [a, b, c, d] = address;
    return a == 0 || a == 10 || (a == 100 && b >= 64 && b <= 127) || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31)
        || (a == 192 && b == 168) || (a == 198 && (b == 18 || b == 19)) || (a >= 224 && a <= 239)
        || (a == 255 && b == 255 && c == 255 && d == 255);
}

bool is_internal_address(std::string_view address)
{
    if (auto v4 = base::parse_ipv4_dotted(address))
        return is_internal_ipv4(*v4);
    if (auto v6 = base::parse_ipv6(address))
        return is_internal_ipv6(*v6);
    return false;
}

bool is_loopback_url(const base::WebUrl& url)
{
    if (!url.host || url.host->empty())
        return false;
    if (is_localhost(*url.host))
        return true;
    auto inside = host_inside_brackets(*url.host);
    if (auto v4 = base::parse_ipv4_dotted(inside))
        return (*v4)[0] == 127;
    if (auto v6 = base::parse_ipv6(inside))
        return *v6 == std::array<uint16_t, 8> { 0, 0, 0, 0, 0, 0, 0, 1 };
    return false;
}

bool is_internal_url(const base::WebUrl& url)
{
    if (!url.host || url.host->empty())
        return true;
    return host_is_internal(*url.host);
}

bool same_origin(const base::WebUrl& left, const base::WebUrl& right)
{
    return left.host == right.host && base::effective_port(left) == base::effective_port(right) && left.scheme == right.scheme;
}

bool is_stripped_on_new_host(std::string_view header_name)
{
    std::string name = base::ascii_lowercase(base::trim_white_space(header_name));
    return name == "cookie" || name == "cookie2" || name == "authorization" || name == "www-authenticate" || name == "proxy-authorization";
}

std::optional<std::string> find_sensitive_header(const std::vector<HeaderPair>& headers)
{
    for (const auto& [name, value] : headers) {
        if (base::trim_white_space(value).empty())
            continue;
        auto trimmed = base::trim_white_space(name);
        if (is_stripped_on_new_host(trimmed))
            continue;
        std::string lowered = base::ascii_lowercase(trimmed);
        for (std::string_view word : { "token", "secret", "key", "auth", "password", "session", "signature" }) {
            if (lowered.find(word) != std::string::npos)
                return std::string(trimmed);
        }
    }
    return std::nullopt;
}

RedirectVerdict redirect_https_or_loopback(const RedirectAttempt& attempt)
{
    if (attempt.requested.size() > MAX_REDIRECTS)
        return std::string(TOO_MANY);
    if (attempt.target.scheme == "https")
        return std::nullopt;
    if (attempt.target.scheme == "http" && is_loopback_url(attempt.target))
        return std::nullopt;
    return std::string("el redirect viola la política de URL (https, o http solo loopback)");
}

RedirectRule redirect_guarded(std::optional<std::string> sensitive_header)
{
    return [sensitive_header = std::move(sensitive_header)](const RedirectAttempt& attempt) -> RedirectVerdict {
        if (attempt.requested.size() > MAX_REDIRECTS)
            return std::string(TOO_MANY);
        if (!attempt.requested.empty()) {
            const auto& start = attempt.requested.front();
            if (sensitive_header && !same_origin(attempt.target, attempt.requested.back()))
                return "el redirect va a otro host (" + attempt.target.serialize() + ") y se llevaría el header " + *sensitive_header
                    + ": no lo sigo";
            if (start.scheme == "https" && attempt.target.scheme != "https")
                return std::string("el redirect degrada https a http");
            if (is_internal_url(start))
                return std::nullopt;
        }
        if (is_internal_url(attempt.target))
            return std::string("el redirect apunta a una dirección interna");
        return std::nullopt;
    };
}

} // namespace web
