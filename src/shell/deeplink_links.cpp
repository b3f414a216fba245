/*
 * Reads the scheme of a deep link and prepares links for log lines. The scheme functions go
 * through parse_link, which also demands "//" after the colon; redact_link parses without that
 * demand and turns to a textual pass when parsing fails. link_for_log redacts first and cuts
 * afterwards, so its limit counts the redacted text. No state is kept between calls.
 */
#include "shell/deeplink_links.h"

#include "base/build_flags.h"
#include "base/text.h"
#include "base/url.h"
#include "base/utf8.h"

#include <algorithm>
#include <fmt/format.h>

namespace shell {

namespace {

constexpr size_t LOG_CHARACTERS = 300;

// Works on the raw text, since there is no parsed query to rebuild from: "x?a=1&%63laim=9#t"
// splits into head "x", pieces "a=1" and "%63laim=9" and tail "#t", and comes back as
// "x?a=1&%63laim=REDACTED#t". Other pieces keep their exact bytes.
std::string redact_unparsed(std::string_view link)
{
    auto question = link.find('?');
    if (question == std::string_view::npos)
        return std::string(link);
    auto head = link.substr(0, question);
    auto rest = link.substr(question + 1);
    std::string_view tail;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        tail = rest.substr(hash);
        rest = rest.substr(0, hash);
    }
    std::string query;
    bool first = true;
    while (true) {
        auto end = rest.find('&');
        auto piece = rest.substr(0, end);
        // A flag rather than a test for an empty `query`: the first piece may itself be empty, and
        // "?&a=1" must keep its leading "&".
        if (!first)
            query += '&';
        first = false;
        auto equals = piece.find('=');
        if (equals != std::string_view::npos && is_claim_key(piece.substr(0, equals)))
            query += std::string(piece.substr(0, equals)) + "=REDACTED";
        else
            query += piece;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::string(head) + "?" + query + std::string(tail);
}

// A link names its route by a host, "<scheme>://<host>[/path]": one with
// nothing after its scheme ("qv-trovane:"), or with a bare path
// ("qv-trovane:x", "qv-trovane:/"), is as malformed as one that does not parse.
std::optional<base::Url> parse_link(std::string_view link)
{
    auto url = base::parse_url(link);
    if (!url || !url->body.starts_with("//"))
        return std::nullopt;
    return url;
}

} // namespace

std::string_view app_scheme()
{
    return base::IS_DEV_BUILD.load() ? DEVELOPMENT_SCHEME : RELEASE_SCHEME;
}

std::optional<std::string> url_scheme(std::string_view link)
{
    auto url = parse_link(link);
    if (!url)
        return std::nullopt;
    return url->scheme;
}

std::optional<std::string> url_serialization(std::string_view link)
{
    auto url = parse_link(link);
    if (!url)
        return std::nullopt;
    return url->serialize();
}

// The comparison is exact and the parsed scheme is already lowercased, so `scheme` has to be
// passed in lower case to match.
bool is_app_scheme(std::string_view link, std::string_view scheme)
{
    auto parsed = url_scheme(link);
    return parsed && *parsed == scheme;
}

bool is_app_scheme(std::string_view link)
{
    return is_app_scheme(link, app_scheme());
}

bool is_claim_key(std::string_view key)
{
    // The result is dereferenced unchecked, which relies on Keep leaving a malformed escape in the
    // text instead of failing.
    std::string decoded = *base::percent_decode(key, base::MalformedEscape::Keep);
    return decoded.size() == 5 && base::ascii_lowercase(decoded) == "claim";
}

std::string redact_link(std::string_view link)
{
    auto url = base::parse_url(link);
    if (!url)
        return redact_unparsed(link);
    auto pairs = base::parse_form(url->query.value_or(""));
    // Without a claim key the link goes back byte for byte; only a redacted one is re-encoded and
    // serialized anew.
    if (std::none_of(pairs.begin(), pairs.end(), [](const base::FormPair& pair) { return is_claim_key(pair.key); }))
        return std::string(link);
    std::string query;
    for (auto& pair : pairs) {
        // Testing for an empty `query` is enough here, because even a pair with empty key and
        // value adds "=".
        if (!query.empty())
            query += '&';
        query += base::form_encode(pair.key) + "=" + base::form_encode(is_claim_key(pair.key) ? std::string("REDACTED") : pair.value);
    }
    url->query = query;
    return url->serialize();
}

std::string link_for_log(std::string_view link)
{
    auto redacted = redact_link(link);
    size_t characters = base::utf8_character_count(redacted);
    if (characters <= LOG_CHARACTERS)
        return redacted;
    // Counted in characters, not bytes, so no UTF-8 sequence is split: 350 characters give the
    // first 300 and "… (+50 caracteres)".
    return fmt::format("{}… (+{} caracteres)", base::utf8_first_characters(redacted, LOG_CHARACTERS), characters - LOG_CHARACTERS);
}

} // namespace shell
