#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Which bytes percent_encode escapes. Bytes below 0x20 and from 0x7F up are
// escaped in every set but Unreserved, which escapes everything outside
// RFC 3986's unreserved characters (letters, digits, "-", ".", "_", "~").
enum class EncodeSet {
    Control, // the controls only: an opaque body, an authority
    Path, // and space " # < > ? ` { }
    Query, // and space " # < >
    Fragment, // and space " < > `
    Unreserved,
};

// "%XX" in upper-case hex for every byte of the set.
std::string percent_encode(std::string_view text, EncodeSet set);

// What percent_decode does with a "%" not followed by two hex digits.
enum class MalformedEscape { Fail, Keep };

// "%XX" escapes decoded; nothing on a malformed escape, unless it is kept as it is.
std::optional<std::string> percent_decode(std::string_view text, MalformedEscape malformed = MalformedEscape::Fail);

// The parts of a URL that links need. `body` is everything between
// "scheme:" and the query, already serialized.
struct Url {
    std::string scheme;
    std::string body;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string serialize() const;
};

// A URL's text as the URL Standard reads it: C0 controls and spaces trimmed
// from both ends, tabs and line breaks dropped.
std::string url_input_cleaned(std::string_view input);

// A URL as parse_web_url (base/web_url.h) parses it without a base, cut
// into the parts links need; nothing when it does not parse.
std::optional<Url> parse_url(std::string_view input);

// One name and value of an application/x-www-form-urlencoded query.
struct FormPair {
    std::string key;
    std::string value;
    bool operator==(const FormPair&) const = default;
};

// The pairs of a query, "+" read as a space and escapes decoded; empty pieces skipped.
std::vector<FormPair> parse_form(std::string_view query);
// Letters, digits and "*-._" as they are, a space as "+", every other byte escaped.
std::string form_encode(std::string_view text);

} // namespace base
