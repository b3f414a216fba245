// The bridge's schemes and embedded assets over HTTP: the window's token checked, the handler's or the table's response.
#include "base/json_text.h"
#include "base/text.h"
#include "base/url.h"
#include "host/bridge_http.h"
#include "host/bridge_http_session.h"
#include "host/log.h"

#include <fmt/format.h>

namespace host::bridge_detail {

void HttpSession::handle_scheme(const std::string& name, const Request& request, std::string_view encoded_path, std::string_view query)
{
    // Like every other route, the schemes serve windows only: by the
    // header, the query, or the cookie a page sets for media elements
    // and relative loads, which carry neither.
    std::optional<std::string> label;
    if (request.count(token_header) != 0)
        label = m_core->label_for_token(std::string(request[token_header]));
    if (auto token = bridge_http::query_parameter(query, "token"); token && !label)
        label = m_core->label_for_token(*token);
    // The cookies of windows gone are expired, so that they do not pile
    // up in the header as windows come and go.
    std::vector<std::string> expired;
    for (auto cookie : bridge_http::cookies_named(request[http::field::cookie], scheme_cookie_prefix)) {
        auto owner = m_core->label_for_token(std::string(cookie.value));
        if (!owner)
            expired.push_back(fmt::format("{}=; Path=/{}/; Max-Age=0; SameSite=Strict", cookie.name, name));
        else if (!label)
            label = std::move(owner);
    }
    auto expire = [&](Response& response) {
        for (const auto& cookie : expired)
            response.insert(http::field::set_cookie, cookie);
    };
    if (!label) {
        Response refused = make_response(http::status::unauthorized, "application/json", json_text("unknown token"));
        expire(refused);
        return respond(std::move(refused));
    }
    showed_token();
    auto handler = m_core->scheme(name);
    if (!handler)
        return respond_text(http::status::not_found, "not found");
    auto path = base::percent_decode(encoded_path);
    if (!path)
        return respond_text(http::status::bad_request, "malformed path");

    UriRequest uri_request;
    uri_request.method = std::string(request.method_string());
    uri_request.path = std::move(*path);
    uri_request.raw_path = std::string(encoded_path);
    uri_request.query = std::string(query);
    uri_request.headers = header_map(request);
    uri_request.window_label = std::move(*label);

    UriResponse uri_response;
    try {
        uri_response = handler(uri_request);
    } catch (const std::exception& exception) {
        log_warn(log_target, fmt::format("{} scheme handler failed: {}", name, exception.what()));
        return respond_text(http::status::internal_server_error, "internal error");
    }
    if (uri_response.status < 200 || uri_response.status > 599)
        return respond_text(http::status::internal_server_error, "internal error");

    Response response { static_cast<http::status>(uri_response.status), m_exchange.version };
    for (const auto& [field, value] : uri_response.headers) {
        // Framing is ours, and the bridge never opens itself to other origins.
        if (beast::iequals(field, "Content-Length") || beast::iequals(field, "Transfer-Encoding") || beast::iequals(field, "Connection")
            || beast::iequals(field, "Access-Control-Allow-Origin"))
            continue;
        response.insert(field, value);
    }
    if (response.result() != http::status::no_content && response.result() != http::status::not_modified)
        response.body() = std::move(uri_response.body);
    expire(response);
    respond(std::move(response));
}

void HttpSession::handle_asset(const Request& request, std::string_view path)
{
    auto key = base::percent_decode(path);
    const AssetTables* tables = m_core->handlers().assets;
    if (!key || !tables)
        return respond_text(http::status::not_found, "not found");
    if (*key == "/")
        *key = "/index.html";
    const Asset* asset = tables->find(*key);
    if (!asset)
        return respond_text(http::status::not_found, "not found");

    std::string_view content_type = bridge_http::content_type_for(*key);
    bool brotli = bridge_http::accepts_brotli(request[http::field::accept_encoding]);
    std::string body;
    if (brotli) {
        body.assign(reinterpret_cast<const char*>(asset->brotli.data()), asset->brotli.size());
    } else {
        auto plain = bridge_http::brotli_decompress(asset->brotli, asset->size);
        if (!plain) {
            log_warn(log_target, fmt::format("embedded asset {} does not decompress", *key));
            return respond_text(http::status::internal_server_error, "internal error");
        }
        body = std::move(*plain);
    }

    Response response = make_response(http::status::ok, content_type, std::move(body));
    if (brotli)
        response.set(http::field::content_encoding, "br");
    response.set(http::field::vary, "Accept-Encoding");
    response.set(http::field::cache_control, key->starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    if (content_type.starts_with("text/html")) {
        if (const auto& page_policy = m_core->handlers().page_policy) {
            std::string policy;
            try {
                policy = page_policy(*key, m_core->port());
            } catch (const std::exception& exception) {
                log_warn(log_target, fmt::format("page policy failed: {}", exception.what()));
                return respond_text(http::status::internal_server_error, "internal error");
            }
            if (!policy.empty())
                response.set("Content-Security-Policy", policy);
        }
    }
    respond(std::move(response));
}

} // namespace host::bridge_detail
