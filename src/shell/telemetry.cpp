#include "shell/telemetry.h"

#include "host/log.h"
#include "platform/curl_library.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace shell {

namespace {

// Where the daily anonymous ping is posted: the build setting
// TROVANE_TELEMETRY_URL, empty in the standard build.
constexpr std::string_view TELEMETRY_ENDPOINT = TROVANE_TELEMETRY_URL;

constexpr long CONNECT_TIMEOUT_MS = 10'000;
constexpr long TOTAL_TIMEOUT_MS = 30'000;

std::string_view reason_phrase(long status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 102:
        return "Processing";
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 207:
        return "Multi-Status";
    case 208:
        return "Already Reported";
    case 226:
        return "IM Used";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 418:
        return "I'm a teapot";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 423:
        return "Locked";
    case 424:
        return "Failed Dependency";
    case 425:
        return "Too Early";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 451:
        return "Unavailable For Legal Reasons";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    case 506:
        return "Variant Also Negotiates";
    case 507:
        return "Insufficient Storage";
    case 508:
        return "Loop Detected";
    case 510:
        return "Not Extended";
    case 511:
        return "Network Authentication Required";
    default:
        return "<unknown status code>";
    }
}

using platform::curl_api;
using platform::CurlApi;

size_t discard_body(char*, size_t size, size_t count, void*)
{
    return size * count;
}

struct EasyDeleter {
    const CurlApi* api;
    void operator()(CURL* handle) const { api->easy_cleanup(handle); }
};
struct ListDeleter {
    const CurlApi* api;
    void operator()(curl_slist* list) const { api->slist_free_all(list); }
};

} // namespace

std::string http_status_text(long status)
{
    return fmt::format("{} {}", status, reason_phrase(status));
}

tl::expected<void, std::string> telemetry_outcome(long status)
{
    if (status >= 200 && status <= 299)
        return {};
    // A timed-out request and a rate limit are the endpoint asking for a later attempt, not a refusal.
    if (status >= 400 && status <= 499 && status != 408 && status != 429)
        return tl::unexpected("rejected: telemetry POST " + http_status_text(status));
    return tl::unexpected("retryable: telemetry POST " + http_status_text(status));
}

tl::expected<void, std::string> telemetry_send(const host::Json& payload)
{
    return telemetry_send(payload, TELEMETRY_ENDPOINT);
}

tl::expected<void, std::string> telemetry_send(const host::Json& payload, std::string_view endpoint)
{
    if (endpoint.empty())
        return tl::unexpected<std::string>("retryable: telemetry URL not configured");

    // The page's JSON was parsed as UTF-8, so nothing is replaced in practice; replacing keeps dump from throwing.
    std::string body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    const CurlApi* api = curl_api();
    if (!api)
        return tl::unexpected<std::string>("retryable: the HTTP client could not start");
    std::unique_ptr<CURL, EasyDeleter> handle(api->easy_init(), EasyDeleter { api });
    if (!handle)
        return tl::unexpected<std::string>("retryable: the HTTP client could not start");
    std::unique_ptr<curl_slist, ListDeleter> headers(api->slist_append(nullptr, "Content-Type: application/json"), ListDeleter { api });

    std::string url(endpoint);
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, TOTAL_TIMEOUT_MS);
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    api->easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

    CURLcode code = api->easy_perform(curl);
    if (code != CURLE_OK) {
        std::string description = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(api->easy_strerror(code));
        return tl::unexpected("retryable: " + description);
    }

    long status = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    host::log_debug(TELEMETRY_TARGET, "telemetry ping sent: " + http_status_text(status));
    return telemetry_outcome(status);
}

} // namespace shell
