#include "base/web_url.h"

#include "base/text.h"
#include "base/unicode.h"
#include "base/url.h"
#include "base/utf8.h"

#include <algorithm>
#include <vector>

namespace base {

namespace {

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

int hex_digit(char c)
{
    if (is_digit(c))
        return c - '0';
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, Set set)
{
    if (c < 0x20 || c >= 0x7f)
        return true;
    if (set == Set::C0)
        return false;
    bool fragment = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (set == Set::Fragment)
        return fragment;
    bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == Set::Query)
        return query;
    if (set == Set::SpecialQuery)
        return query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == Set::Path)
        return path;
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '|';
}

std::string encode(std::string_view text, Set set)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (in_set(c, set)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool is_special(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
}

bool forbidden_host_byte(unsigned char c)
{
    static constexpr std::string_view forbidden { "\0\t\n\r #/:<>?@[\\]^|", 17 };
    return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool forbidden_domain_byte(unsigned char c)
{
    return forbidden_host_byte(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

std::string decode_percent(std::string_view text)
{
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && hex_digit(text[at + 1]) >= 0 && hex_digit(text[at + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[at + 1]) * 16 + hex_digit(text[at + 2]));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// One part of an IPv4 host: decimal, 0x hex or 0 octal.
std::optional<uint64_t> ipv4_number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : part) {
        int digit = hex_digit(c);
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull * 256)
            value = 0xFFFFFFFFull * 256; // stays too large without overflowing
    }
    return value;
}

bool ends_in_number(std::string_view host)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit))
        return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return std::all_of(last.begin() + 2, last.end(), [](char c) { return hex_digit(c) >= 0; });
    return false;
}

std::optional<uint32_t> parse_ipv4_host(std::string_view host)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (size_t index = 0; index + 1 < numbers.size(); ++index) {
        if (numbers[index] > 255)
            return std::nullopt;
    }
    uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    uint64_t address = numbers.back();
    for (size_t index = 0; index + 1 < numbers.size(); ++index)
        address += numbers[index] << (8 * (3 - index));
    return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "."
        + std::to_string(address & 0xFF);
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& pieces)
{
    // The longest run of two or more zero pieces, the first of equals, becomes "::".
    int best_start = -1;
    int best_length = 1;
    for (int index = 0; index < 8;) {
        if (pieces[static_cast<size_t>(index)] != 0) {
            ++index;
            continue;
        }
        int end = index;
        while (end < 8 && pieces[static_cast<size_t>(end)] == 0)
            ++end;
        if (end - index > best_length) {
            best_start = index;
            best_length = end - index;
        }
        index = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (int index = 0; index < 8; ++index) {
        if (index == best_start) {
            out += index == 0 ? "::" : ":";
            index += best_length - 1;
            continue;
        }
        uint16_t piece = pieces[static_cast<size_t>(index)];
        std::string hex;
        do {
            hex.insert(hex.begin(), digits[piece & 0xF]);
            piece = static_cast<uint16_t>(piece >> 4);
        } while (piece);
        out += hex;
        if (index < 7)
            out += ':';
    }
    return out + "]";
}

// RFC 3492's encoding of one label's code points.
std::string punycode(const std::u32string& input)
{
    constexpr uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    auto adapt = [&](uint32_t delta, uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::string output;
    for (char32_t c : input) {
        if (c < 0x80)
            output += static_cast<char>(c);
    }
    uint32_t basic = static_cast<uint32_t>(output.size());
    uint32_t handled = basic;
    if (basic > 0)
        output += '-';
    uint32_t n = 0x80, delta = 0, bias = 72;
    while (handled < input.size()) {
        uint32_t m = UINT32_MAX;
        for (char32_t c : input) {
            if (c >= n && c < m)
                m = c;
        }
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n)
                ++delta;
            if (c != n)
                continue;
            uint32_t q = delta;
            for (uint32_t k = base;; k += base) {
                uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
                if (q < t)
                    break;
                output += digit(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            output += digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

// A domain with non-ASCII letters, lower-cased and written label by label
// in its "xn--" form; nothing when it is not UTF-8. The full UTS 46 mapping
// (compatibility forms, NFC) is not applied: a name typed in composed form,
// as keyboards write it, comes out as browsers write it.
std::optional<std::string> domain_to_ascii(std::string_view domain)
{
    if (!is_valid_utf8(domain))
        return std::nullopt;
    std::string lowered = unicode_lowercase(domain);
    std::string out;
    size_t start = 0;
    while (true) {
        size_t dot = lowered.find('.', start);
        std::string_view label = std::string_view(lowered).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        bool ascii = std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            out += label;
        } else {
            std::u32string points;
            for (size_t at = 0; at < label.size();) {
                auto step = read_utf8(label, at);
                points += *step.code_point;
                at += step.length;
            }
            out += "xn--" + punycode(points);
        }
        if (dot == std::string::npos)
            break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

// The host of a special scheme's address; nothing when it is not a host.
std::optional<std::string> parse_special_host(std::string_view input, bool file)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']')
            return std::nullopt;
        auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
        if (!pieces)
            return std::nullopt;
        return serialize_ipv6(*pieces);
    }
    std::string domain = ascii_lowercase(decode_percent(input));
    if (std::any_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        auto ascii = domain_to_ascii(domain);
        if (!ascii)
            return std::nullopt;
        domain = std::move(*ascii);
    }
    if (std::any_of(domain.begin(), domain.end(), [](char c) { return forbidden_domain_byte(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    if (domain.empty())
        return file ? std::optional<std::string>("") : std::nullopt;
    if (ends_in_number(domain)) {
        auto address = parse_ipv4_host(domain);
        if (!address)
            return std::nullopt;
        return serialize_ipv4(*address);
    }
    if (file && domain == "localhost")
        return std::string();
    return domain;
}

std::optional<std::string> parse_opaque_host(std::string_view input)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']')
            return std::nullopt;
        auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
        if (!pieces)
            return std::nullopt;
        return serialize_ipv6(*pieces);
    }
    if (std::any_of(input.begin(), input.end(), [](char c) { return forbidden_host_byte(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return encode(input, Set::C0);
}

bool single_dot(std::string_view segment)
{
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool double_dot(std::string_view segment)
{
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.")
        || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// A path that begins with a slash, its dot segments applied.
std::string parse_path(std::string_view input, bool special)
{
    std::vector<std::string> segments;
    // The first byte is the slash that opens the path.
    input.remove_prefix(1);
    while (true) {
        size_t end = special ? input.find_first_of("/\\") : input.find('/');
        auto segment = input.substr(0, end);
        bool last = end == std::string_view::npos;
        if (double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(encode(segment, Set::Path));
        }
        if (last)
            break;
        input.remove_prefix(end + 1);
    }
    std::string path;
    for (const auto& segment : segments)
        path += "/" + segment;
    return path;
}

} // namespace

std::optional<uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::optional<uint16_t> effective_port(const WebUrl& url)
{
    return url.port ? url.port : default_port(url.scheme);
}

std::optional<std::array<uint8_t, 4>> parse_ipv4_dotted(std::string_view text)
{
    std::array<uint8_t, 4> octets {};
    size_t index = 0;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (index >= 4 || part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)
            || (part.size() > 1 && part[0] == '0'))
            return std::nullopt;
        int value = std::stoi(std::string(part));
        if (value > 255)
            return std::nullopt;
        octets[index++] = static_cast<uint8_t>(value);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (index != 4)
        return std::nullopt;
    return octets;
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view text)
{
    std::array<uint16_t, 8> pieces {};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t at = 0;
    auto peek = [&](size_t offset = 0) -> char { return at + offset < text.size() ? text[at + offset] : '\0'; };
    if (peek() == ':') {
        if (peek(1) != ':')
            return std::nullopt;
        at += 2;
        compress = ++piece;
    }
    while (at < text.size()) {
        if (piece == 8)
            return std::nullopt;
        if (peek() == ':') {
            if (compress)
                return std::nullopt;
            ++at;
            compress = ++piece;
            continue;
        }
        uint32_t value = 0;
        size_t length = 0;
        while (length < 4 && hex_digit(peek()) >= 0) {
            value = value * 16 + static_cast<uint32_t>(hex_digit(peek()));
            ++at;
            ++length;
        }
        if (peek() == '.') {
            if (length == 0)
                return std::nullopt;
            at -= length;
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at < text.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (peek() == '.' && numbers_seen < 4)
                        ++at;
                    else
                        return std::nullopt;
                }
                if (!is_digit(peek()))
                    return std::nullopt;
                while (is_digit(peek())) {
                    int number = peek() - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++at;
                }
                pieces[piece] = static_cast<uint16_t>(pieces[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (peek() == ':') {
            ++at;
            if (at >= text.size())
                return std::nullopt;
        } else if (at < text.size()) {
            return std::nullopt;
        }
        pieces[piece++] = static_cast<uint16_t>(value);
    }
    if (compress) {
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return pieces;
}

std::string WebUrl::serialize() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (has_credentials()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    } else if (path.starts_with("//")) {
        out += "/.";
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::optional<WebUrl> parse_web_url(std::string_view input)
{
    std::string text = url_input_cleaned(input);
    size_t colon = url_scheme_length(text);
    if (colon == 0)
        return std::nullopt;

    WebUrl url;
    url.scheme = ascii_lowercase(std::string_view(text).substr(0, colon));
    bool special = is_special(url.scheme);
    bool file = url.scheme == "file";
    std::string_view rest = std::string_view(text).substr(colon + 1);

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode(rest.substr(hash + 1), Set::Fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = encode(rest.substr(question + 1), special ? Set::SpecialQuery : Set::Query);
        rest = rest.substr(0, question);
    }

    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    bool has_authority;
    if (file) {
        has_authority = rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
        if (has_authority)
            rest.remove_prefix(2);
    } else if (special) {
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
        has_authority = true;
    } else {
        has_authority = rest.starts_with("//");
        if (has_authority)
            rest.remove_prefix(2);
    }

    if (has_authority) {
        size_t end = special ? rest.find_first_of("/\\") : rest.find('/');
        auto authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (file)
                return std::nullopt;
            auto userinfo = authority.substr(0, at);
            auto split = userinfo.find(':');
            url.username = encode(userinfo.substr(0, split), Set::Userinfo);
            if (split != std::string_view::npos)
                url.password = encode(userinfo.substr(split + 1), Set::Userinfo);
            authority = authority.substr(at + 1);
            if (authority.empty())
                return std::nullopt;
        }
        std::string_view host_text = authority;
        std::optional<std::string_view> port_text;
        if (!authority.empty() && authority.front() == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            host_text = authority.substr(0, close + 1);
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return std::nullopt;
                port_text = after.substr(1);
            }
        } else if (auto split = authority.find(':'); split != std::string_view::npos) {
            host_text = authority.substr(0, split);
            port_text = authority.substr(split + 1);
        }
        if (port_text) {
            if (file || !std::all_of(port_text->begin(), port_text->end(), is_digit))
                return std::nullopt;
            if (!port_text->empty()) {
                uint64_t number = 0;
                for (char c : *port_text) {
                    number = number * 10 + static_cast<uint64_t>(c - '0');
                    if (number > 65535)
                        return std::nullopt;
                }
                if (default_port(url.scheme) != number)
                    url.port = static_cast<uint16_t>(number);
            }
        }
        if (special) {
            if (host_text.empty() && (url.port || url.has_credentials()))
                return std::nullopt;
            url.host = parse_special_host(host_text, file);
        } else {
            if (host_text.empty() && (url.port || url.has_credentials()))
                return std::nullopt;
            url.host = parse_opaque_host(host_text);
        }
        if (!url.host)
            return std::nullopt;
    } else if (file) {
        url.host.emplace();
    }

    if (special) {
        if (rest.empty())
            url.path.assign(1, '/');
        else if (is_slash(rest.front()))
            url.path = parse_path(rest, true);
        else {
            std::string rooted(1, '/');
            rooted.append(rest);
            url.path = parse_path(rooted, true);
        }
    } else if (!rest.empty() && rest.front() == '/') {
        url.path = parse_path(rest, false);
    } else if (has_authority) {
        url.path = std::string();
    } else {
        url.path = encode(rest, Set::C0);
    }
    return url;
}

std::optional<WebUrl> resolve_web_url(const WebUrl& base, std::string_view reference)
{
    while (!reference.empty() && static_cast<unsigned char>(reference.front()) <= 0x20)
        reference.remove_prefix(1);
    while (!reference.empty() && static_cast<unsigned char>(reference.back()) <= 0x20)
        reference.remove_suffix(1);
    // An absolute reference: a scheme and its colon.
    size_t colon = 0;
    if (!reference.empty() && is_alpha(reference.front())) {
        colon = 1;
        while (colon < reference.size()
            && (is_alpha(reference[colon]) || is_digit(reference[colon]) || reference[colon] == '+' || reference[colon] == '-'
                || reference[colon] == '.'))
            ++colon;
        if (colon < reference.size() && reference[colon] == ':') {
            // "http:path" against an http base is relative in the standard; a
            // redirect has no use for that form, so it is read as absolute.
            return parse_web_url(reference);
        }
    }
    bool special = is_special(base.scheme);
    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    WebUrl prefix = base;
    prefix.query.reset();
    prefix.fragment.reset();
    if (reference.size() >= 2 && is_slash(reference[0]) && is_slash(reference[1]))
        return parse_web_url(base.scheme + ":" + std::string(reference));
    if (!base.host)
        return std::nullopt;
    prefix.path.clear();
    std::string origin = prefix.serialize();
    if (!reference.empty() && is_slash(reference.front()))
        return parse_web_url(origin + std::string(reference));
    if (reference.empty())
        return parse_web_url(origin + base.path + (base.query ? "?" + *base.query : ""));
    if (reference.front() == '?')
        return parse_web_url(origin + base.path + std::string(reference));
    if (reference.front() == '#')
        return parse_web_url(origin + base.path + (base.query ? "?" + *base.query : "") + std::string(reference));
    auto directory = base.path.substr(0, base.path.rfind('/') + 1);
    if (directory.empty())
        directory = "/";
    return parse_web_url(origin + directory + std::string(reference));
}

std::string redact_url(std::string_view text)
{
    auto url = parse_web_url(text);
    if (!url)
        return std::string(text);
    if (!url->username.empty())
        url->username = "***";
    if (!url->password.empty())
        url->password = "***";
    if (url->query) {
        std::string query;
        std::string_view rest = *url->query;
        for (bool first = true;; first = false) {
            auto end = rest.find('&');
            auto piece = rest.substr(0, end);
            if (!first)
                query += '&';
            auto equals = piece.find('=');
            query += equals == std::string_view::npos ? std::string(piece) : std::string(piece.substr(0, equals)) + "=***";
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        url->query = query;
    }
    return url->serialize();
}

std::string redact_urls_in(std::string_view text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t found = std::string_view::npos;
        for (auto scheme : { "http://", "https://" }) {
            for (size_t from = at; from < text.size();) {
                size_t hit = text.find(scheme, from);
                if (hit == std::string_view::npos)
                    break;
                // Only at a word start, so "xhttp://" is no address.
                if (hit == 0 || !is_alpha(text[hit - 1])) {
                    found = std::min(found, hit);
                    break;
                }
                from = hit + 1;
            }
        }
        if (found == std::string_view::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, found - at);
        size_t end = found;
        while (end < text.size() && static_cast<unsigned char>(text[end]) > 0x20 && text[end] != ')' && text[end] != '"' && text[end] != '>'
            && text[end] != '<')
            ++end;
        out += redact_url(text.substr(found, end - found));
        at = end;
    }
    return out;
}

} // namespace base
