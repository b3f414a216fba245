#pragma once

#include "host/json.h"

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace shell {

inline constexpr std::string_view TELEMETRY_TARGET = "desktop_lib::telemetry";

// Posts one ping to the build's endpoint. The error's first word tells the
// page whether to keep the ping for later ("retryable:") or drop it ("rejected:").
tl::expected<void, std::string> telemetry_send(const host::Json& payload);
// The same against `endpoint`; an empty one is "not configured".
tl::expected<void, std::string> telemetry_send(const host::Json& payload, std::string_view endpoint);

// The outcome of an answered POST: null for 2xx; "rejected:" for a 4xx the
// endpoint will refuse again; "retryable:" for the rest, 408 and 429 included.
tl::expected<void, std::string> telemetry_outcome(long status);

// "404 Not Found"; a number without a standard phrase gets "<unknown status code>".
std::string http_status_text(long status);

} // namespace shell
