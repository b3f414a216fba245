#pragma once

#include "host/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

namespace updater {

// A semantic version (SemVer 2.0). Build metadata is kept for display but
// never ranks: 0.309.0+1 and 0.309.0 are the same release.
struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::string build;

    std::string text() const;
};

tl::expected<SemVer, std::string> parse_semver(std::string_view text);
// Negative, zero or positive as `left` ranks below, with or above `right`.
int compare_semver(const SemVer& left, const SemVer& right);
// Leading lower-case "v" characters removed.
std::string_view strip_v(std::string_view text);

// The platform keys this build looks for in a manifest's "platforms".
inline constexpr std::string_view UPDATE_TARGET = "linux";
inline constexpr std::string_view UPDATE_ARCH = "x86_64";
// The form the program installs from: a signed tarball of the installed tree.
inline constexpr std::string_view UPDATE_BUNDLE_TYPE = "tarball";

// What the check found and the install roads need.
struct OfferedUpdate {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string download_url;
    std::string signature;
    host::Json raw_json;
};

struct NoUpdate { };
struct CheckFailed {
    std::string text;
};
using CheckOutcome = std::variant<OfferedUpdate, NoUpdate, CheckFailed>;

// The release manifest as read, before the version comparison.
struct UpdateManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Platform key to (url, signature); empty without "platforms".
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> platforms;
    bool has_platforms = false;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

tl::expected<UpdateManifest, std::string> read_manifest(const host::Json& json);

// The endpoint with its {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}} filled in (the version percent-encoded).
std::string substitute_endpoint(std::string_view url, std::string_view current_version);

// Whether the URL's host is exactly localhost, 127.0.0.1 or ::1.
bool url_host_is_local(std::string_view url);
// Every configured endpoint is a text with a local host (an empty list is not).
bool endpoints_are_local(const host::Json& endpoints);

// One GET of an endpoint: the status and the body, or the client's error.
struct EndpointAnswer {
    uint16_t status = 0;
    std::string body;
};
using FetchEndpoint = std::function<tl::expected<EndpointAnswer, std::string>(const std::string& url)>;
using CheckLog = std::function<void(std::string_view level, const std::string& line)>;

// The check over the endpoints in order, as the release manifest rules say.
CheckOutcome check_endpoints(
    const std::vector<std::string>& endpoints, std::string_view current_version, const FetchEndpoint& fetch, const CheckLog& log = {});

// What the page receives for an offer, under its id.
host::Json offered_update_json(const OfferedUpdate& update, uint32_t rid);

} // namespace updater
