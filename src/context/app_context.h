#pragma once

#include "base/version.h"
#include "host/context.h"

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace ctx {

inline constexpr std::string_view PRODUCT_NAME = "Quorvantel Trovane";
inline const std::string_view& VERSION = base::VERSION;
inline constexpr std::string_view BUNDLE_IDENTIFIER = "com.quorvantel.trovane";
inline constexpr std::string_view PACKAGE_NAME = "desktop";
inline constexpr std::string_view DESCRIPTION = "Quorvantel Trovane \u2014 menu-bar hub for Quorvantel tools";
inline constexpr std::string_view DEV_URL = "http://localhost:1420/";
inline constexpr std::string_view FRONTEND_DIST = "../dist";

// Window-label patterns of the host-command grants.
extern const std::vector<std::string> ALL_WINDOWS;
extern const std::vector<std::string> CONTROL_WINDOWS;

struct SemanticVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// "MAJOR.MINOR.PATCH": decimal numbers without leading zeros.
tl::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// An absolute URL "scheme://host[:port][/path][?query][#fragment]".
tl::expected<void, std::string> check_url(std::string_view text);

// The grant table: every host command the pages may call, by window.
host::GrantTable build_grant_table();

// The constant record the host starts from; the asset tables are moved in.
// A built-in constant that fails to parse is fatal (exit code 101).
host::AppContext build_app_context(host::AssetTables assets);

} // namespace ctx
