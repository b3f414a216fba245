#include "base/url.h"

#include "base/text.h"
#include "base/web_url.h"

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
    // The runs between escapes are copied whole.
    for (size_t index = 0; index < text.size(); ++index) {
        size_t escape = std::min(text.find('%', index), text.size());
        out.append(text.substr(index, escape - index));
        index = escape;
        if (index == text.size())
            break;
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

std::optional<Url> parse_url(std::string_view input)
{
    auto parsed = parse_web_url(input);
    if (!parsed)
        return std::nullopt;
    Url url { parsed->scheme, {}, std::move(parsed->query), std::move(parsed->fragment) };
    parsed->query.reset();
    parsed->fragment.reset();
    url.body = parsed->serialize().substr(url.scheme.size() + 1);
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
