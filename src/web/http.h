#pragma once

#include "base/record.h"
#include "web/http_rules.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace web {

inline constexpr size_t REQUEST_BODY_LIMIT = 10'485'760;
inline constexpr std::string_view REQUEST_BODY_LIMIT_TEXT = "La respuesta supera el límite de 10 MB.";
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT { 30'000 };
inline constexpr std::chrono::milliseconds PROBE_TIMEOUT { 15'000 };

// How the client reaches the network. The program uses the defaults (the
// system's certificate store, the system resolver); tests map their own host
// names to loopback and trust their own certificate authority.
struct ClientSettings {
    std::chrono::milliseconds timeout = REQUEST_TIMEOUT;
    std::vector<std::string> resolve; // "host:port:address" entries
    std::string ca_file; // in place of the system store when set
};

// An error of the client with its causes, nearest first.
struct ClientError {
    std::string description;
    std::vector<std::string> causes;
};

// The description, then each cause not already contained in the text, joined by ": ".
std::string error_chain_text(const ClientError& error);

struct HttpResponse {
    uint16_t status = 0;
    bool ok = false;
    std::string statusText;
    std::string body;
    std::string contentType;
    uint64_t elapsedMs = 0;

    static constexpr base::Fields fields {
        "HttpResponse",
        base::field("status", &HttpResponse::status),
        base::field("ok", &HttpResponse::ok),
        base::field("statusText", &HttpResponse::statusText),
        base::field("body", &HttpResponse::body),
        base::field("contentType", &HttpResponse::contentType),
        base::field("elapsedMs", &HttpResponse::elapsedMs),
    };
};

// The response as http_request answers it; the body is moved into the
// record, not copied.
base::Json response_record(HttpResponse response);

struct UrlCheck {
    bool reachable = false;
    uint16_t status = 0;
    bool ok = false;
    uint64_t elapsedMs = 0;
    std::string error;

    static constexpr base::Fields fields {
        "UrlCheck",
        base::field("reachable", &UrlCheck::reachable),
        base::field("status", &UrlCheck::status),
        base::field("ok", &UrlCheck::ok),
        base::field("elapsedMs", &UrlCheck::elapsedMs),
        base::field("error", &UrlCheck::error),
    };
};

// The method trimmed and upper-cased when it is an HTTP token.
std::optional<std::string> http_method(std::string_view method);

// One guarded request: its own client, each redirect judged by
// redirect_guarded on the target's host text alone (a name is never looked
// up for it), the body read under the 10 MiB cap.
tl::expected<HttpResponse, std::string> send_request(std::string_view method, std::string_view url, const std::vector<HeaderPair>& headers,
    const std::optional<std::string>& body, const ClientSettings& settings = {});

// Whether an address answers, and how; only an empty address or a client that
// cannot be built is an error. Stops at the final response's head.
tl::expected<UrlCheck, std::string> probe_url(std::string_view url, const ClientSettings& settings = { PROBE_TIMEOUT, {}, {} });

} // namespace web
