#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace base {

// An absolute address as the URL Standard parses and serialises it. A domain
// is mapped and checked by UTS 46 with the Standard's options (ICU's, as
// browsers do) and each label that needs it written in its "xn--" form.
struct WebUrl {
    std::string scheme; // lower case, without the colon
    std::string username; // percent-encoded
    std::string password; // percent-encoded
    // Serialised: a lower-cased domain, dotted-decimal IPv4, "[compressed IPv6]",
    // or an opaque host of a non-special scheme. Absent for "data:" and the
    // like; empty for "file:///x".
    std::optional<std::string> host;
    std::optional<uint16_t> port; // explicit and not the scheme's default
    std::string path; // serialised path, or the opaque path of "mailto:x"
    std::optional<std::string> query; // without "?"
    std::optional<std::string> fragment; // without "#"

    std::string serialize() const;
    bool has_credentials() const { return !username.empty() || !password.empty(); }
};

// The default port of the special schemes: 80 http and ws, 443 https and wss, 21 ftp.
std::optional<uint16_t> default_port(std::string_view scheme);
// The explicit port, else the scheme's default.
std::optional<uint16_t> effective_port(const WebUrl& url);

// Parses an absolute address; nothing when it is not one.
std::optional<WebUrl> parse_web_url(std::string_view input);
// The same, or why the text is no address in the words of the common URL
// libraries ("relative URL without a base", "empty host", "invalid port
// number", …); a fault of the host names the host as written.
tl::expected<WebUrl, std::string> parse_web_url_or_fault(std::string_view input);
// Resolves a reference (a Location header) against the address that sent it.
std::optional<WebUrl> resolve_web_url(const WebUrl& base, std::string_view reference);

// IPv4 and IPv6 text forms of an address.
std::optional<std::array<uint8_t, 4>> parse_ipv4_dotted(std::string_view text);
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view text);

// The address with its user info and every query value replaced by "***":
// what a log line may show of an address. Text that does not parse as an
// address is given back as it is.
std::string redact_url(std::string_view text);
// Every http(s) address inside a text (an error chain, a log line) redacted.
std::string redact_urls_in(std::string_view text);

} // namespace base
