// Kept as one file because the URL Standard's parser is one state machine whose states share the
// buffer, the base and the host rules; splitting it would split that machine.

#include "base/web_url.h"

#include "base/lazy_library.h"
#include "base/text.h"
#include "base/try.h"
#include "base/url.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstddef>
#include <unicode/uidna.h>
#include <vector>

namespace base {

namespace {

// The failures in the words of the common URL libraries.
constexpr std::string_view RELATIVE_WITHOUT_BASE = "relative URL without a base";
constexpr std::string_view EMPTY_HOST = "empty host";
constexpr std::string_view INVALID_PORT = "invalid port number";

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
    bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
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

// The host's parts between its dots, empty ones kept.
std::vector<std::string_view> host_parts(std::string_view host)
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
    return parts;
}

bool ends_in_number(std::string_view host)
{
    std::vector<std::string_view> parts = host_parts(host);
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
    std::vector<std::string_view> parts = host_parts(host);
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

#define TROVANE_ICU_TEXT(name) #name
#define TROVANE_ICU_NAME(name) TROVANE_ICU_TEXT(name)

// ICU's common library is opened with the first domain that needs mapping,
// not by the loader at every start; its entry points carry the version
// suffix of the headers built against.
struct Uts46 {
    const UIDNA* idna = nullptr;
    decltype(uidna_nameToASCII_UTF8)* name_to_ascii = nullptr;
};

const Uts46* uts46()
{
    static const Uts46* api = []() -> const Uts46* {
        static LazyLibrary library { "libicuuc.so." TROVANE_ICU_NAME(U_ICU_VERSION_MAJOR_NUM) };
        auto open = library.function<decltype(uidna_openUTS46)>(TROVANE_ICU_NAME(uidna_openUTS46));
        static Uts46 loaded { nullptr, library.function<decltype(uidna_nameToASCII_UTF8)>(TROVANE_ICU_NAME(uidna_nameToASCII_UTF8)) };
        if (!open || !loaded.name_to_ascii)
            return nullptr;
        // The URL Standard's domain to ASCII: non-transitional, CheckBidi and
        // CheckJoiners on; UseSTD3ASCIIRules off (no option set).
        UErrorCode status = U_ZERO_ERROR;
        loaded.idna
            = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
        return U_SUCCESS(status) && loaded.idna ? &loaded : nullptr;
    }();
    return api;
}

// What ICU reports that the URL Standard does not check: CheckHyphens and
// VerifyDnsLength are off there.
constexpr uint32_t UNCHECKED_IDNA_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG
    | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The whole domain through UTS 46, with "xn--" labels decoded and checked;
// nothing when it is not valid there (or ICU cannot be opened).
std::optional<std::string> uts46_to_ascii(const std::string& domain)
{
    const Uts46* api = uts46();
    if (!api || domain.size() > static_cast<size_t>(INT32_MAX / 4))
        return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = api->name_to_ascii(
        api->idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(length), '\0');
        info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        length = api->name_to_ascii(
            api->idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(), static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status) || (info.errors & ~UNCHECKED_IDNA_ERRORS) != 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

bool has_a_label(std::string_view domain)
{
    for (auto label : host_parts(domain)) {
        if (label.size() >= 4 && equals_ignoring_ascii_case(label.substr(0, 4), "xn--"))
            return true;
    }
    return false;
}

// Why a host does not parse, naming it as it was written.
std::string host_fault(std::string_view reason, std::string_view host)
{
    return std::string(reason) + " (" + escape_controls(host) + ")";
}

// The URL Standard's domain to ASCII: an ASCII domain without an "xn--"
// label is only lower-cased; any other goes through UTS 46 whole, so that the
// Bidi rule sees every label.
tl::expected<std::string, std::string> domain_to_ascii(std::string_view domain, std::string_view written)
{
    if (!is_valid_utf8(domain))
        return tl::unexpected(host_fault("invalid international domain name", written));
    if (domain.find('\0') != std::string_view::npos)
        return tl::unexpected(host_fault("invalid domain character", written));
    bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string out;
    if (ascii && !has_a_label(domain)) {
        out = ascii_lowercase(domain);
    } else {
        auto mapped = uts46_to_ascii(std::string(domain));
        if (!mapped)
            return tl::unexpected(host_fault("invalid international domain name", written));
        out = std::move(*mapped);
    }
    if (out.empty())
        return tl::unexpected(host_fault("empty host", written));
    if (std::any_of(out.begin(), out.end(), [](char c) { return forbidden_domain_byte(static_cast<unsigned char>(c)); }))
        return tl::unexpected(host_fault("invalid domain character", written));
    return out;
}

// The host parser: an IPv6 address in brackets, an opaque host of a
// non-special scheme, else a domain or an IPv4 address.
tl::expected<std::string, std::string> parse_host(std::string_view input, bool opaque)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']')
            return tl::unexpected(host_fault("invalid IPv6 address", input));
        auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
        if (!pieces)
            return tl::unexpected(host_fault("invalid IPv6 address", input));
        return serialize_ipv6(*pieces);
    }
    if (opaque) {
        if (std::any_of(input.begin(), input.end(), [](char c) { return forbidden_host_byte(static_cast<unsigned char>(c)); }))
            return tl::unexpected(host_fault("invalid domain character", input));
        return encode(input, Set::C0);
    }
    auto domain = domain_to_ascii(decode_percent(input), input);
    if (!domain)
        return domain;
    if (ends_in_number(*domain)) {
        auto address = parse_ipv4_host(*domain);
        if (!address)
            return tl::unexpected(host_fault("invalid IPv4 address", input));
        return serialize_ipv4(*address);
    }
    return domain;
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

bool windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool normalized_drive_letter(std::string_view text)
{
    return windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_drive_letter(std::string_view text)
{
    return text.size() >= 2 && windows_drive_letter(text.substr(0, 2))
        && (text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#');
}

// An address while it is parsed: its path as segments, or opaque.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    std::vector<std::string> path;
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static Record from(const WebUrl& url)
    {
        Record record { url.scheme, url.username, url.password, url.host, url.port, {}, std::nullopt, url.query, url.fragment };
        if (!url.host && !url.path.starts_with('/')) {
            record.opaque_path = url.path;
        } else if (!url.path.empty()) {
            std::string_view rest = std::string_view(url.path).substr(1);
            while (true) {
                size_t slash = rest.find('/');
                record.path.emplace_back(rest.substr(0, slash));
                if (slash == std::string_view::npos)
                    break;
                rest.remove_prefix(slash + 1);
            }
        }
        return record;
    }

    WebUrl url() &&
    {
        WebUrl out { std::move(scheme), std::move(username), std::move(password), std::move(host), port, {}, std::move(query),
            std::move(fragment) };
        if (opaque_path) {
            out.path = std::move(*opaque_path);
        } else {
            for (const auto& segment : path)
                out.path += "/" + segment;
        }
        return out;
    }

    void shorten_path()
    {
        if (scheme == "file" && path.size() == 1 && normalized_drive_letter(path[0]))
            return;
        if (!path.empty())
            path.pop_back();
    }
};

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The URL Standard's basic URL parser, without a state override.
tl::expected<WebUrl, std::string> basic_parse(std::string_view input, const WebUrl* base_url)
{
    const std::string text = url_input_cleaned(input);
    std::optional<Record> base;
    if (base_url)
        base = Record::from(*base_url);
    Record url;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    bool special = false;
    constexpr int eof = -1;
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    auto remaining = [&](std::ptrdiff_t pointer) {
        return pointer + 1 < size ? std::string_view(text).substr(static_cast<size_t>(pointer + 1)) : std::string_view();
    };
    auto from_here = [&](std::ptrdiff_t pointer) {
        return pointer < size ? std::string_view(text).substr(static_cast<size_t>(pointer)) : std::string_view();
    };
    State state = State::SchemeStart;
    auto open_query = [&] {
        url.query.emplace();
        state = State::Query;
    };
    auto open_fragment = [&] {
        url.fragment.emplace();
        state = State::Fragment;
    };
    auto take_authority = [&] {
        url.username = base->username;
        url.password = base->password;
        url.host = base->host;
        url.port = base->port;
    };
    // The base's path and query, then a "?" or "#" opens its part; true when
    // c begins a path of the reference's own instead.
    auto take_path_and_query = [&](int c) {
        url.path = base->path;
        url.query = base->query;
        if (c == '?') {
            open_query();
        } else if (c == '#') {
            open_fragment();
        } else if (c != eof) {
            url.query.reset();
            state = State::Path;
            return true;
        }
        return false;
    };

    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        const int c = pointer < size ? static_cast<unsigned char>(text[static_cast<size_t>(pointer)]) : eof;
        const bool slash = c == '/' || (special && c == '\\');
        const bool end_of_authority = c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
        switch (state) {
        case State::SchemeStart:
            if (c != eof && is_alpha(static_cast<char>(c))) {
                buffer += ascii_lower(static_cast<char>(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --pointer;
            }
            break;
        case State::Scheme:
            if (c != eof && (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
                buffer += ascii_lower(static_cast<char>(c));
            } else if (c == ':') {
                url.scheme = std::move(buffer);
                buffer.clear();
                special = is_special(url.scheme);
                if (url.scheme == "file") {
                    state = State::File;
                } else if (special && base && base->scheme == url.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (special) {
                    state = State::SpecialAuthoritySlashes;
                } else if (remaining(pointer).starts_with('/')) {
                    state = State::PathOrAuthority;
                    ++pointer;
                } else {
                    url.opaque_path.emplace();
                    state = State::OpaquePath;
                }
            } else {
                buffer.clear();
                state = State::NoScheme;
                pointer = -1;
            }
            break;
        case State::NoScheme:
            if (!base || (base->opaque_path && c != '#'))
                return tl::unexpected(std::string(RELATIVE_WITHOUT_BASE));
            if (base->opaque_path) {
                url.scheme = base->scheme;
                url.opaque_path = base->opaque_path;
                url.query = base->query;
                open_fragment();
            } else {
                state = base->scheme == "file" ? State::File : State::Relative;
                --pointer;
            }
            break;
        case State::SpecialRelativeOrAuthority:
            if (c == '/' && remaining(pointer).starts_with('/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                state = State::Relative;
                --pointer;
            }
            break;
        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --pointer;
            }
            break;
        case State::Relative:
            url.scheme = base->scheme;
            special = is_special(url.scheme);
            if (c == '/' || (special && c == '\\')) {
                state = State::RelativeSlash;
                break;
            }
            take_authority();
            if (take_path_and_query(c)) {
                url.shorten_path();
                --pointer;
            }
            break;
        case State::RelativeSlash:
            if (special && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                take_authority();
                state = State::Path;
                --pointer;
            }
            break;
        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining(pointer).starts_with('/'))
                ++pointer;
            else
                --pointer;
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --pointer;
            }
            break;
        case State::Authority:
            if (c == '@') {
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                for (char byte : buffer) {
                    if (byte == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    (password_token_seen ? url.password : url.username) += encode(std::string_view(&byte, 1), Set::Userinfo);
                }
                buffer.clear();
            } else if (end_of_authority) {
                if (at_sign_seen && buffer.empty())
                    return tl::unexpected(std::string(EMPTY_HOST));
                pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer += static_cast<char>(c);
            }
            break;
        case State::Host:
            if (c == ':' && !inside_brackets) {
                if (buffer.empty())
                    return tl::unexpected(std::string(EMPTY_HOST));
                url.host = TRY(parse_host(buffer, !special));
                buffer.clear();
                state = State::Port;
            } else if (end_of_authority) {
                --pointer;
                if (special && buffer.empty())
                    return tl::unexpected(std::string(EMPTY_HOST));
                url.host = TRY(parse_host(buffer, !special));
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                buffer += static_cast<char>(c);
            }
            break;
        case State::Port:
            if (c != eof && is_digit(static_cast<char>(c))) {
                buffer += static_cast<char>(c);
            } else if (end_of_authority) {
                if (!buffer.empty()) {
                    uint32_t number = 0;
                    for (char digit : buffer) {
                        number = number * 10 + static_cast<uint32_t>(digit - '0');
                        if (number > 65535)
                            return tl::unexpected(std::string(INVALID_PORT));
                    }
                    url.port = default_port(url.scheme) == number ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(number));
                    buffer.clear();
                }
                state = State::PathStart;
                --pointer;
            } else {
                return tl::unexpected(std::string(INVALID_PORT));
            }
            break;
        case State::File:
            url.scheme = "file";
            special = true;
            url.host.emplace();
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && base->scheme == "file") {
                url.host = base->host;
                if (take_path_and_query(c)) {
                    if (!starts_with_drive_letter(from_here(pointer)))
                        url.shorten_path();
                    else
                        url.path.clear();
                    --pointer;
                }
            } else {
                state = State::Path;
                --pointer;
            }
            break;
        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_drive_letter(from_here(pointer)) && !base->path.empty() && normalized_drive_letter(base->path[0]))
                        url.path.push_back(base->path[0]);
                }
                state = State::Path;
                --pointer;
            }
            break;
        case State::FileHost:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (windows_drive_letter(buffer)) {
                    state = State::Path;
                } else if (buffer.empty()) {
                    url.host.emplace();
                    state = State::PathStart;
                } else {
                    url.host = TRY(parse_host(buffer, false));
                    if (url.host == "localhost")
                        url.host.emplace();
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;
        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (c == '?') {
                open_query();
            } else if (c == '#') {
                open_fragment();
            } else if (c != eof) {
                state = State::Path;
                if (c != '/')
                    --pointer;
            }
            break;
        case State::Path:
            if (c == eof || slash || c == '?' || c == '#') {
                if (double_dot(buffer)) {
                    url.shorten_path();
                    if (!slash)
                        url.path.emplace_back();
                } else if (single_dot(buffer)) {
                    if (!slash)
                        url.path.emplace_back();
                } else {
                    if (url.scheme == "file" && url.path.empty() && windows_drive_letter(buffer))
                        buffer[1] = ':';
                    url.path.push_back(std::move(buffer));
                }
                buffer.clear();
                if (c == '?') {
                    open_query();
                } else if (c == '#') {
                    open_fragment();
                }
            } else {
                buffer += encode(std::string_view(&text[static_cast<size_t>(pointer)], 1), Set::Path);
            }
            break;
        case State::OpaquePath:
            if (c == '?') {
                open_query();
            } else if (c == '#') {
                open_fragment();
            } else if (c == ' ' && (remaining(pointer).starts_with('?') || remaining(pointer).starts_with('#'))) {
                // A space before the query or fragment is escaped, so the path keeps it when they go.
                *url.opaque_path += "%20";
            } else if (c != eof) {
                *url.opaque_path += encode(std::string_view(&text[static_cast<size_t>(pointer)], 1), Set::C0);
            }
            break;
        case State::Query:
            if (c == '#' || c == eof) {
                *url.query += encode(buffer, special ? Set::SpecialQuery : Set::Query);
                buffer.clear();
                if (c == '#') {
                    open_fragment();
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;
        case State::Fragment:
            if (c != eof)
                *url.fragment += encode(std::string_view(&text[static_cast<size_t>(pointer)], 1), Set::Fragment);
            break;
        }
        if (pointer >= size)
            break;
    }
    return std::move(url).url();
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

tl::expected<WebUrl, std::string> parse_web_url_or_fault(std::string_view input)
{
    return basic_parse(input, nullptr);
}

std::optional<WebUrl> parse_web_url(std::string_view input)
{
    auto url = basic_parse(input, nullptr);
    return url ? std::optional<WebUrl>(std::move(*url)) : std::nullopt;
}

std::optional<WebUrl> resolve_web_url(const WebUrl& base, std::string_view reference)
{
    auto url = basic_parse(reference, &base);
    return url ? std::optional<WebUrl>(std::move(*url)) : std::nullopt;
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
