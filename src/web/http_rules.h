#pragma once

#include "base/web_url.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace web {

inline constexpr size_t MAX_REDIRECTS = 5;

using HeaderPair = std::pair<std::string, std::string>;

bool is_loopback_url(const base::WebUrl& url);
bool is_internal_url(const base::WebUrl& url);
bool is_internal_ipv4(const std::array<uint8_t, 4>& address);
// An address as the socket reports it ("10.0.0.1", "::1"): local or private.
bool is_internal_address(std::string_view address);

// Two addresses' scheme, host and effective port are all equal.
bool same_origin(const base::WebUrl& left, const base::WebUrl& right);

// The first header that would carry a credential across a redirect the
// client does not already strip; its name trimmed, in the case given.
std::optional<std::string> find_sensitive_header(const std::vector<HeaderPair>& headers);

// What the client hands a rule before it follows a redirect: the next
// address and those already requested, the starting one first.
struct RedirectAttempt {
    base::WebUrl target;
    std::vector<base::WebUrl> requested;
};

// Empty to follow, else the refusal text.
using RedirectVerdict = std::optional<std::string>;
using RedirectRule = std::function<RedirectVerdict(const RedirectAttempt&)>;

// The rule of the program's own downloads: https, or http on a loopback host.
RedirectVerdict redirect_https_or_loopback(const RedirectAttempt& attempt);
// The rule of addresses from the user or a widget, for one request.
RedirectRule redirect_guarded(std::optional<std::string> sensitive_header);

// The headers a redirect to another host or port leaves behind.
bool is_stripped_on_new_host(std::string_view header_name);

} // namespace web
