#include "base/url.h"

#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace base {

namespace {

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

int hex_value(char c)
{
    if (is_ascii_digit(c))
        return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void append_escape(std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

bool needs_encoding(unsigned char c, EncodeSet set)
{
    if (set == EncodeSet::Unreserved)
        return !(
            is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~');
    if (c < 0x20 || c >= 0x7f)
        return true;
    switch (set) {
    case EncodeSet::Control:
    case EncodeSet::Unreserved:
        return false;
    case EncodeSet::Path:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    }
    return false;
}

bool is_forbidden_host_byte(char c)
{
    static constexpr std::string_view forbidden { "\0\t\n\r #/:<>?@[\\]^|", 17 };
    return forbidden.find(c) != std::string_view::npos;
}

bool valid_authority(std::string_view authority)
{
    auto at = authority.rfind('@');
    auto host_and_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string_view host = host_and_port;
    std::string_view port;
    if (!host_and_port.empty() && host_and_port.front() == '[') {
        auto close = host_and_port.find(']');
        if (close == std::string_view::npos)
            return false;
        host = host_and_port.substr(0, close + 1);
        auto after = host_and_port.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
        }
        auto inside = host.substr(1, host.size() - 2);
        if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) { return hex_value(c) >= 0 || c == ':' || c == '.'; }))
            return false;
    } else if (auto colon = host_and_port.find(':'); colon != std::string_view::npos) {
        host = host_and_port.substr(0, colon);
        port = host_and_port.substr(colon + 1);
        if (std::any_of(host.begin(), host.end(), is_forbidden_host_byte))
            return false;
    } else if (std::any_of(host.begin(), host.end(), is_forbidden_host_byte)) {
        return false;
    }
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit))
        return false;
    uint64_t number = 0;
    for (char c : port) {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > 65535)
            return false;
    }
    return true;
}

} // namespace

std::string percent_encode(std::string_view text, EncodeSet set)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (needs_encoding(c, set))
            append_escape(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::optional<std::string> percent_decode(std::string_view text, MalformedEscape malformed)
{
    std::string out;
    out.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            out += text[index];
            continue;
        }
        if (index + 2 < text.size() && hex_value(text[index + 1]) >= 0 && hex_value(text[index + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[index + 1]) * 16 + hex_value(text[index + 2]));
            index += 2;
        } else if (malformed == MalformedEscape::Keep) {
            out += text[index];
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string Url::serialize() const
{
    std::string text = scheme + ":" + body;
    if (query)
        text += "?" + *query;
    if (fragment)
        text += "#" + *fragment;
    return text;
}

std::string url_input_cleaned(std::string_view input)
{
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string text;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    }
    return text;
}

size_t url_scheme_length(std::string_view text)
{
    if (text.empty() || !is_ascii_alpha(text.front()))
        return 0;
    size_t colon = 1;
    while (colon < text.size()
        && (is_ascii_alpha(text[colon]) || is_ascii_digit(text[colon]) || text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
        ++colon;
    return colon < text.size() && text[colon] == ':' ? colon : 0;
}

std::optional<Url> parse_url(std::string_view input)
{
    std::string text = url_input_cleaned(input);
    size_t colon = url_scheme_length(text);
    if (colon == 0)
        return std::nullopt;

    Url url;
    url.scheme = ascii_lowercase(std::string_view(text).substr(0, colon));
    std::string_view rest = std::string_view(text).substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = percent_encode(rest.substr(question + 1), EncodeSet::Query);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        auto authority_end = rest.find('/', 2);
        auto authority = rest.substr(2, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - 2);
        if (!valid_authority(authority))
            return std::nullopt;
        url.body = "//" + percent_encode(authority, EncodeSet::Control);
        if (authority_end != std::string_view::npos)
            url.body += percent_encode(rest.substr(authority_end), EncodeSet::Path);
    } else if (rest.starts_with("/")) {
        url.body = percent_encode(rest, EncodeSet::Path);
    } else {
        url.body = percent_encode(rest, EncodeSet::Control);
    }
    return url;
}

std::vector<FormPair> parse_form(std::string_view query)
{
    std::vector<FormPair> pairs;
    while (true) {
        auto end = query.find('&');
        auto piece = query.substr(0, end);
        if (!piece.empty()) {
            auto equals = piece.find('=');
            std::string key(piece.substr(0, equals));
            std::string value(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
            std::replace(key.begin(), key.end(), '+', ' ');
            std::replace(value.begin(), value.end(), '+', ' ');
            pairs.push_back({ *percent_decode(key, MalformedEscape::Keep), *percent_decode(value, MalformedEscape::Keep) });
        }
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return pairs;
}

std::string form_encode(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            append_escape(out, c);
    }
    return out;
}

} // namespace base
