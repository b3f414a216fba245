#pragma once

// The text rules of deep links: the build's scheme, what a link's scheme is,
// and how a link is written into the log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view DEEP_LINK_TARGET = "desktop_lib::deeplink";
inline constexpr std::string_view RELEASE_SCHEME = "qv-trovane";
inline constexpr std::string_view DEVELOPMENT_SCHEME = "qv-trovane-dev";

// The build's scheme, by IS_DEV_BUILD.
std::string_view app_scheme();

// The scheme of `link` lowercased, when it parses as a URL with something
// after the scheme; nothing otherwise.
std::optional<std::string> url_scheme(std::string_view link);
// The link as a URL serializes: surrounding blanks and controls trimmed, tabs
// and line breaks dropped, the scheme lowercased; nothing when url_scheme has none.
std::optional<std::string> url_serialization(std::string_view link);

bool is_app_scheme(std::string_view link, std::string_view scheme);
bool is_app_scheme(std::string_view link);
// "claim" in any letter case, percent escapes decoded first ("%63laim").
bool is_claim_key(std::string_view key);
// The link with every "claim" query value replaced by "REDACTED", for log lines.
std::string redact_link(std::string_view link);
// redact_link, cut after 300 characters.
std::string link_for_log(std::string_view link);

} // namespace shell
