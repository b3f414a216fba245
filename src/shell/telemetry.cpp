/*
 * Posts one JSON ping over libcurl and turns whatever happens into success or an error whose
 * prefix says what to do with the ping. telemetry_send checks the endpoint, serialises the
 * payload, sets up a single-use curl handle and blocks until the transfer ends. Failures before an
 * HTTP answer are reported as retryable on the spot; an answer goes to telemetry_outcome, which
 * judges it by status alone. The curl functions are called through the table from curl_api, which
 * the deleters also keep so they can free what it created.
 */
#include "shell/telemetry.h"

#include "base/http_status.h"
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

// The total limit covers the whole transfer, connecting included, so a connection that takes 10
// seconds leaves at most 20 for the rest.
constexpr long CONNECT_TIMEOUT_MS = 10'000;
constexpr long TOTAL_TIMEOUT_MS = 30'000;

using platform::curl_api;
using platform::CurlApi;

// Claims the whole block as consumed; any smaller number would make curl abort the transfer with a
// write error. Without a callback curl would write the body to stdout.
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
    // The range is checked before narrowing, since 65736 would otherwise wrap to 200 and be given
    // the phrase for success.
    std::string_view reason = status >= 0 && status <= 0xFFFF ? base::http_status_text(static_cast<uint16_t>(status)) : std::string_view();
    return fmt::format("{} {}", status, reason.empty() ? "<unknown status code>" : reason);
}

tl::expected<void, std::string> telemetry_outcome(long status)
{
    // For example 204 succeeds, 404 is rejected, and 302, 429 and 503 are retryable.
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
    // curl stores the list pointer without copying the list, so `headers` has to live until
    // easy_perform has returned.
    std::unique_ptr<curl_slist, ListDeleter> headers(api->slist_append(nullptr, "Content-Type: application/json"), ListDeleter { api });

    // A string_view need not end in a null byte, which curl's URL option requires.
    std::string url(endpoint);
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed, so a 3xx status reaches telemetry_outcome as it came and counts
    // as retryable.
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // other threads are running.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, TOTAL_TIMEOUT_MS);
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // This option also makes the request a POST. curl reads straight from `body`, so the string
    // must stay alive and unchanged during the transfer.
    api->easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

    CURLcode code = api->easy_perform(curl);
    // The buffer holds the more specific message but can be left empty, in which case the generic
    // text for the code is used.
    if (code != CURLE_OK) {
        std::string description = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(api->easy_strerror(code));
        return tl::unexpected("retryable: " + description);
    }

    // An HTTP error status still gives CURLE_OK here, so the status has to be asked for
    // separately.
    long status = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    host::log_debug(TELEMETRY_TARGET, "telemetry ping sent: " + http_status_text(status));
    return telemetry_outcome(status);
}

} // namespace shell
